// The LPC programming panel in the engineering edition's main window, worked
// through its own controls, with the build's stand-in LPCXpresso tools and
// the simulated LPC-Link probe in the configured folder: the chosen
// controller's part and flash driver reach the tool, the chip on the probe
// holds the image afterwards, a controller that is not the chip on the
// probe leaves it untouched, and a folder without the tools is refused.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "tests/gui_uart/uart_support.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/program/lpc.hpp"

using namespace ombrix;
using namespace gui_uart;
using namespace std::chrono_literals;

namespace {

fs::path standin_tools() { return fs::path(OMBRIX_BINARY_DIR) / "lpcxpresso_standin"; }

class LpcPanelTest : public ProgrammingBench {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(standin_tools() / "crt_emu_lpc11_13_nxp")) << "build crt_emu_lpc11_13_nxp";
    flash_ = folder() / "probe flash.bin";
    ::setenv("OMBRIX_LPC_LINK_TARGET", flash_.c_str(), 1);
    ::setenv("OMBRIX_LPC_LINK_PART", "LPC1112FD/102", 1);
  }
  void TearDown() override {
    ::unsetenv("OMBRIX_LPC_LINK_TARGET");
    ::unsetenv("OMBRIX_LPC_LINK_PART");
  }
  LpcPane& open() {
    pane_ = dynamic_cast<LpcPane*>(open_panel(MENU_ITEM_INFO::get().ID_PRO_LPC));
    EXPECT_NE(pane_, nullptr);
    return *pane_;
  }

  fs::path flash_;
  LpcPane* pane_ = nullptr;
};

}  // namespace

// The tools folder of the settings is shown; LPC1114 comes preselected. With
// LPC1112 picked, the probe's LPC1112 takes the image; with LPC1114 the
// stand-in refuses the part and the flash stays as it was. The panel does
// not judge the tool's words: both runs end without a box, the log view
// holds the command and what the tool said.
TEST_F(LpcPanelTest, FlashesTheChosenControllerThroughTheProbe) {
  configure("lpc_programming", {{"custom_path", standin_tools().string()}, {"log_file", "lpc.log"}});
  auto& pane = open();
  EXPECT_EQ(pane.title(), "Programming Device via LPC");
  EXPECT_EQ(pane.folder_field()->GetValue().utf8_string(), standin_tools().string());
  EXPECT_EQ(pane.controller_box()->GetStringSelection(), "LPC1114");
  EXPECT_EQ(pane.controller_box()->GetCount(), 3u);

  const Bytes image = firmware(9000, 5);
  write_bytes(folder() / "Lüfter $(id) ;v3.bin", image);
  choose_file(pane.file_selector(0), folder() / "Lüfter $(id) ;v3.bin");
  pick(pane.controller_box(), "LPC1112");
  presenter_->forget();
  program(pane);
  EXPECT_TRUE(presenter_->boxes().empty()) << presenter_->boxes().front();
  const Bytes kept = read_bytes(flash_);
  ASSERT_EQ(kept.size(), 16u * 1024) << "the LPC1112's flash";
  EXPECT_TRUE(std::equal(image.begin(), image.end(), kept.begin()));
  std::string log = log_view();
  EXPECT_NE(log.find("LPC Link Program Command: "), std::string::npos) << log;
  EXPECT_NE(log.find("-pLPC1112FD/102 -wire=hid -s250 -flash-driver=LPC11_12_13_16K_2K.cfx --debug 4 > lpc.log 2>&1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("LPC-Link booted for the hid wire"), std::string::npos) << log;
  EXPECT_NE(log.find("Wrote and verified 9000 bytes"), std::string::npos) << log;
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "lpc_panel.png");

  write_bytes(folder() / "other.bin", firmware(3000, 6));
  choose_file(pane.file_selector(0), folder() / "other.bin");
  pick(pane.controller_box(), "LPC1114");
  program(pane);
  EXPECT_TRUE(presenter_->boxes().empty());
  EXPECT_EQ(read_bytes(flash_), kept) << "a wrong part leaves the chip as it was";
  log = log_view();
  EXPECT_NE(log.find("Wrong part: LPC1114/333 given, LPC1112FD/102 on the probe"), std::string::npos) << log;
}

// A tools folder without the LPCXpresso tools: the user is told which file
// is missing and where to set the folder; nothing runs.
TEST_F(LpcPanelTest, MissingToolsAreNamed) {
  configure("lpc_programming", {{"custom_path", (folder() / "LPCXpresso_7.8.0" / "bin").string()}});
  auto& pane = open();
  write_bytes(folder() / "fw.bin", firmware(500, 7));
  choose_file(pane.file_selector(0), folder() / "fw.bin");
  presenter_->forget();
  program(pane);
  const std::string script = (folder() / "LPCXpresso_7.8.0" / "bin" / "Scripts" / "bootLPCXpresso.cmd").string();
  EXPECT_EQ(presenter_->boxes(),
            (std::vector<std::string>{"Error: The LPCXpresso tools were not found: '" + script +
                                      "' is missing. Set \"custom_path\" of the LPC programming settings to the "
                                      "tools folder of an LPCXpresso installation."}));
  EXPECT_FALSE(fs::exists(flash_));
}
