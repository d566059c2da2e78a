// The LPCXpresso tools as the LPC panel runs them: the boot and flash
// command lines for each controller, the tools found (or not) in the
// configured folder, and the build's stand-in for NXP's tools writing an
// image into the simulated chip on the probe, refusing a wrong part.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "OmbrixLib/programming.hpp"
#include "tests/uart/isp_board.hpp"

using namespace ombrix;
using namespace uart_test;

namespace {

fs::path standin() { return fs::path(OMBRIX_BINARY_DIR) / "lpcxpresso_standin"; }

// The chip on the simulated probe, for the length of a test.
struct ProbeTarget {
  ProbeTarget(const std::string& part, const fs::path& flash) {
    ::setenv("OMBRIX_LPC_LINK_TARGET", flash.c_str(), 1);
    ::setenv("OMBRIX_LPC_LINK_PART", part.c_str(), 1);
  }
  ~ProbeTarget() {
    ::unsetenv("OMBRIX_LPC_LINK_TARGET");
    ::unsetenv("OMBRIX_LPC_LINK_PART");
  }
};

}  // namespace

// Each controller choice gives crt_emu its part and flash driver; the boot
// script takes the "hid" wire.
TEST(LpcLinkTools, CommandLinesPerController) {
  const LpcLinkTools tools{"/opt/lpcxpresso/bin"};
  struct Case {
    const char* choice;
    const char* part;
    const char* driver;
  };
  const Case cases[] = {{"LPC1114", "LPC1114/333", "LPC11_12_13_56K_8K.cfx"},
                        {"LPC1112", "LPC1112FD/102", "LPC11_12_13_16K_2K.cfx"},
                        {"LPC1768", "LPC1768", "LPC175x_6x_512.cfx"}};
  ASSERT_EQ(lpc_controllers().size(), 3u);
  EXPECT_EQ(lpc_controllers().front().choice, "LPC1114") << "preselected";
  for (const auto& c : cases) {
    auto controller = lpc_controller(c.choice);
    ASSERT_TRUE(controller) << c.choice;
    auto cmd = tools.program_command("/srv/fw.bin", *controller, "lpc.log");
    EXPECT_EQ(cmd.text, std::string("/opt/lpcxpresso/bin/crt_emu_lpc11_13_nxp -flash-load-exec \"/srv/fw.bin\" -g -2 "
                                    "-vendor=NXP -p") +
                            c.part + " -wire=hid -s250 -flash-driver=" + c.driver + " --debug 4 > lpc.log 2>&1");
    EXPECT_EQ(cmd.argv, (std::vector<std::string>{"/opt/lpcxpresso/bin/crt_emu_lpc11_13_nxp", "-flash-load-exec",
                                                  "/srv/fw.bin", "-g", "-2", "-vendor=NXP",
                                                  std::string("-p") + c.part, "-wire=hid", "-s250",
                                                  std::string("-flash-driver=") + c.driver, "--debug", "4"}));
  }
  EXPECT_FALSE(lpc_controller("LPC1115"));
  auto boot = tools.boot_command();
  EXPECT_EQ(boot.text, "\"/opt/lpcxpresso/bin/Scripts/bootLPCXpresso.cmd\" hid");
  EXPECT_EQ(boot.argv, (std::vector<std::string>{"/opt/lpcxpresso/bin/Scripts/bootLPCXpresso.cmd", "hid"}));
  EXPECT_EQ(tools.missing(), fs::path("/opt/lpcxpresso/bin/Scripts/bootLPCXpresso.cmd"));
}

// With the stand-in tools in the folder, booting the probe and flashing the
// chosen controller writes the image into the chip's flash; the wrong
// controller for the chip on the probe is refused and its flash untouched.
TEST(LpcLinkTools, StandInToolsFlashTheChipOnTheProbe) {
  const LpcLinkTools tools{standin()};
  ASSERT_FALSE(tools.missing()) << "build crt_emu_lpc11_13_nxp (the stand-in tools): " << tools.missing()->string();
  const auto dir = temp_folder("ombrix_lpc_link");
  const auto flash = dir / "flash.bin";
  const Bytes image = firmware_image(6000, 8);
  write_file(dir / "fw.bin", image);

  auto no_probe = run_tool(tools.boot_command(), LpcLinkTools::RUN_LIMIT);
  EXPECT_NE(no_probe.output.find("not found"), std::string::npos) << no_probe.output;

  ProbeTarget target("LPC1112FD/102", flash);
  auto boot = run_tool(tools.boot_command(), LpcLinkTools::RUN_LIMIT);
  ASSERT_TRUE(boot.started) << boot.error;
  EXPECT_EQ(boot.exit_code, 0) << boot.output;

  auto wrong = run_tool(tools.program_command((dir / "fw.bin").string(), *lpc_controller("LPC1114"), ""),
                        LpcLinkTools::RUN_LIMIT);
  EXPECT_NE(wrong.output.find("Wrong part"), std::string::npos) << wrong.output;
  EXPECT_FALSE(fs::exists(flash));

  auto right = run_tool(tools.program_command((dir / "fw.bin").string(), *lpc_controller("LPC1112"), ""),
                        LpcLinkTools::RUN_LIMIT);
  EXPECT_EQ(right.exit_code, 0) << right.output;
  const Bytes kept = read_file(flash);
  ASSERT_EQ(kept.size(), 16u * 1024);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), kept.begin()));
  EXPECT_TRUE(std::all_of(kept.begin() + 8192, kept.end(), [](std::uint8_t b) { return b == 0xFF; }));
  fs::remove_all(dir);
}
