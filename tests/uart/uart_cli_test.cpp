// ombrix-cli uart-program and uart-erase for production scripts, against
// ombrix-sim --device lpc-isp as a separate program whose chip keeps its
// flash in a file: the image lands in the flash, a chip that already runs
// its application does not answer, and after a replug the erase leaves the
// flash blank.

#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "tests/support/sim_process.hpp"
#include "tests/uart/isp_board.hpp"

using namespace uart_test;
using nlohmann::json;
using ombrix::test::BIN;

namespace {

struct Run {
  int code;
  std::string out;
};

Run cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv{(BIN / "ombrix-cli").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = ombrix::platform::run_process(argv, {.timeout = std::chrono::seconds(60), .merge_stderr = true});
  return {r.exit_code, r.output};
}

bool wait_for(const fs::path& p, bool present) {
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    if (fs::exists(p, ec) == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(UartCli, ProgramThenEraseThroughTheSimulatedChip) {
  REQUIRE_LPC21ISP();
  ASSERT_TRUE(fs::exists(BIN / "ombrix-sim") && fs::exists(BIN / "ombrix-cli")) << "build ombrix-sim ombrix-cli";
  ASSERT_TRUE(fs::exists(BIN / "extras" / "blank.bin")) << "the build copies the extras folder beside the programs";
  const auto dir = temp_folder("ombrix_uart_cli");
  const auto link = dir / "isp";
  const auto flash_file = dir / "flash.bin";
  ombrix::test::SimProcess sim({"--device", "lpc-isp", "--part", "LPC1114", "--flash-file", flash_file.string(),
                                "--link", link.string()});
  ASSERT_FALSE(sim.port.empty());
  const Bytes image = firmware_image(9000, 7);
  write_file(dir / "fw 1.bin", image);

  auto p = cli({"--json", "uart-program", "--port", link.string(), (dir / "fw 1.bin").string()});
  ASSERT_EQ(p.code, 0) << p.out;
  auto j = json::parse(p.out);
  EXPECT_EQ(j["message"], "Programming Successfully.");
  EXPECT_EQ(j["operation"], "program");
  Bytes flash = read_file(flash_file);
  ASSERT_EQ(flash.size(), 32u * 1024);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

  // The chip runs the new code now: no boot loader answers.
  auto busy = cli({"--port", link.string(), "uart-erase"});
  EXPECT_EQ(busy.code, 1);
  EXPECT_NE(busy.out.find("No Response.\nNote: If Vantrel, ensure it is set to mode 9."), std::string::npos) << busy.out;

  // Plugged in again, it is in its boot loader with the same flash.
  ::kill(sim.child.pid(), SIGUSR1);
  ASSERT_TRUE(wait_for(link, false) && wait_for(link, true));
  auto e = cli({"uart-erase", "--port", link.string()});
  ASSERT_EQ(e.code, 0) << e.out;
  EXPECT_EQ(e.out, "Erasing Successfully.\n");
  flash = read_file(flash_file);
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; }));

  struct Bad {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const Bad bad[] = {
      {{"uart-program", (dir / "fw 1.bin").string()}, 2, "--port"},
      {{"uart-program", "--port", link.string(), (dir / "none.bin").string()}, 2, "No file found"},
      {{"uart-program", "--port", "-term", (dir / "fw 1.bin").string()}, 2, ""},
      {{"uart-program", "--port", "/dev/ombrix-no-such-port", (dir / "fw 1.bin").string()}, 1,
       "Can't open COM-Port. Please check the connection. Make sure no other program is using the "
       "/dev/ombrix-no-such-port."},
      {{"uart-erase", "--port", link.string(), "--lpc21isp", (dir / "none").string()}, 1, "Error: cannot run"},
  };
  for (const auto& b : bad) {
    auto r = cli(b.args);
    EXPECT_EQ(r.code, b.code) << b.args.back() << "\n" << r.out;
    EXPECT_NE(r.out.find(b.says), std::string::npos) << r.out;
  }
  fs::remove_all(dir);
}
