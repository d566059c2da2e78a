// The UART programming panel in the engineering edition's main window,
// worked through its own controls (file dialog, port box, action buttons,
// "Program" and the mode 9 reminder) with the real lpc21isp against the
// simulated LPC1114 of ombrix-sim; every result is read from the chip's
// flash file. The Vantrel interface on the same port gives it up for the
// run and has it back afterwards; leaving the panel waits for a run.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <signal.h>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/programming.hpp"
#include "platform/process.hpp"
#include "tests/gui_uart/uart_support.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/program/uart.hpp"

using namespace ombrix;
using namespace gui_uart;
using namespace std::chrono_literals;

namespace {

bool have_lpc21isp() { return platform::run_process({"lpc21isp"}).started; }

class UartPanelTest : public ProgrammingBench {
 protected:
  void SetUp() override {
    if (!have_lpc21isp()) GTEST_SKIP() << "lpc21isp is not installed (Debian package lpc21isp, scripts/setup.sh)";
    // The erase image as shipped, from the checkout.
    configure("uart_programming",
              {{"erase_bin", (fs::path(OMBRIX_SOURCE_DIR) / "resources" / "extras" / "blank.bin").string()},
               {UartTool::TOOL_PATH_SETTING, ""}});
    pane_ = dynamic_cast<UartPane*>(open_panel(MENU_ITEM_INFO::get().ID_PRO_UART));
    ASSERT_NE(pane_, nullptr);
  }
  UartPane& pane() { return *pane_; }
  std::string port() const { return isp_port().link.string(); }
  // The user brings the port list up to date and picks the chip's port.
  void pick_chip_port() {
    click(pane().refresh_button());
    pick(pane().port_box(), port());
  }
  // "Program", the reminder answered with Proceed, the run to its end.
  void run(std::chrono::seconds limit = 60s) {
    answer_reminder(true);
    program(pane(), limit);
  }

  UartPane* pane_ = nullptr;
};

}  // namespace

// A .bin programmed from the controls with the Vantrel interface active on
// the chip's port: the interface gives the port up and has it back, the
// chip's flash holds the image byte for byte, the user is told it worked and
// the log view shows what the tool said.
TEST_F(UartPanelTest, ProgramsTheChipAndGivesThePortBack) {
  EXPECT_EQ(pane().title(), "Programming Device via UART");
  EXPECT_EQ(pane().file_selector(0).label()->GetLabel(), "Firmware (.bin/.hex) file:");
  EXPECT_TRUE(pane().program_choice()->GetValue());
  EXPECT_FALSE(pane().erase_choice()->GetValue());

  const fs::path flash = folder() / "flash.bin";
  auto chip = start_chip(flash);
  ASSERT_FALSE(chip->port.empty());
  select_vantrel();
  auto vantrel = network();
  ASSERT_TRUE(vantrel && vantrel->is_vantrel());
  ASSERT_FALSE(vantrel->interface().is_terminated());

  const Bytes image = firmware(12000, 1);
  write_bytes(folder() / "Vantrel fw 'v2' $x.bin", image);
  choose_file(pane().file_selector(0), folder() / "Vantrel fw 'v2' $x.bin");
  pick_chip_port();
  presenter_->forget();
  run();

  EXPECT_EQ(reminders_shown_, 1);
  EXPECT_EQ(presenter_->boxes(), (std::vector<std::string>{"Info: Programming Successfully."}));
  const Bytes kept = read_bytes(flash);
  ASSERT_EQ(kept.size(), 32u * 1024);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), kept.begin())) << "the chip holds the image";
  EXPECT_FALSE(vantrel->interface().is_terminated()) << "the interface has its port again";
  EXPECT_EQ(network(), vantrel);
  const std::string log = log_view();
  EXPECT_NE(log.find("Releasing COM port: " + port()), std::string::npos) << log;
  EXPECT_NE(log.find("Download Finished and Verified correct"), std::string::npos) << log;
  EXPECT_NE(log.find("Now launching the brand new code"), std::string::npos) << log;
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "uart_panel.png");
}

// "Erase" fixes the selectors on the erase image and "Program" gives the
// user's file back; an erase leaves the chip's flash blank. A reminder
// closed without Proceed runs nothing, and an erase image that is not there
// is refused before the tool runs.
TEST_F(UartPanelTest, EraseFromTheControls) {
  const fs::path flash = folder() / "flash.bin";
  write_bytes(flash, firmware(32 * 1024, 2));
  auto chip = start_chip(flash);
  ASSERT_FALSE(chip->port.empty());
  write_bytes(folder() / "app.hex", Bytes{1});
  choose_file(pane().file_selector(0), folder() / "app.hex");
  pick_chip_port();

  click(pane().erase_choice());
  ASSERT_TRUE(pane().erase_choice()->GetValue());
  settle(100ms);
  EXPECT_FALSE(pane().file_selector(0).button()->IsEnabled());
  EXPECT_NE(pane().file_selector(0).get_selection().find("blank.bin"), std::string::npos);
  click(pane().program_choice());
  settle(100ms);
  EXPECT_TRUE(pane().file_selector(0).button()->IsEnabled());
  EXPECT_EQ(pane().file_selector(0).get_selection(), (folder() / "app.hex").string());
  click(pane().erase_choice());

  presenter_->forget();
  answer_reminder(false);
  ombrix::test::wx::send_command(pane().program_button(), wxEVT_BUTTON);
  settle(200ms);
  EXPECT_EQ(reminders_shown_, 1);
  EXPECT_TRUE(idle(pane())) << "closing the reminder ends there";
  EXPECT_TRUE(presenter_->boxes().empty());
  EXPECT_FALSE(all_blank(read_bytes(flash)));

  run();
  EXPECT_EQ(presenter_->boxes(), (std::vector<std::string>{"Info: Erasing Successfully."}));
  EXPECT_TRUE(all_blank(read_bytes(flash)));
  settle(100ms);
  EXPECT_FALSE(pane().file_selector(0).button()->IsEnabled()) << "still erasing: the selectors stay off";

  configure("uart_programming", {{"erase_bin", "no-such-blank.bin"}});
  presenter_->forget();
  run();
  EXPECT_EQ(presenter_->boxes(), (std::vector<std::string>{"Error: Couldn't locate the erase bin file."}));
}

// The chip not answering, the port gone, the tool missing: each run ends in
// its message and the panel is ready again.
TEST_F(UartPanelTest, FaultsEndInTheirMessages) {
  const fs::path flash = folder() / "flash.bin";
  write_bytes(folder() / "fw.bin", firmware(800, 3));
  choose_file(pane().file_selector(0), folder() / "fw.bin");
  {
    auto silent = start_chip(flash, {"--isp-silent"});
    ASSERT_FALSE(silent->port.empty());
    pick_chip_port();
    presenter_->forget();
    run();
    EXPECT_EQ(presenter_->boxes(),
              (std::vector<std::string>{"Error: No Response.\nNote: If Vantrel, ensure it is set to mode 9."}));
  }
  // The chip's port went away with it; the box still lists it.
  presenter_->forget();
  run();
  EXPECT_EQ(presenter_->boxes(),
            (std::vector<std::string>{"Error: Can't open COM-Port. Please check the connection. Make sure no other "
                                      "program is using the " +
                                      port() + "."}));

  configure("uart_programming", {{UartTool::TOOL_PATH_SETTING, (folder() / "no-lpc21isp").string()}});
  presenter_->forget();
  run();
  ASSERT_EQ(presenter_->boxes().size(), 1u);
  EXPECT_EQ(presenter_->boxes()[0].rfind("Error: Error: cannot run '" + (folder() / "no-lpc21isp").string() + "'", 0),
            0u)
      << presenter_->boxes()[0];
  EXPECT_TRUE(idle(pane()));
}

// Leaving the panel while the tool writes asks first; once the user says
// yes, the switch waits for the write: the chip is programmed whole.
TEST_F(UartPanelTest, LeavingWaitsForTheWrite) {
  const fs::path flash = folder() / "flash.bin";
  auto chip = start_chip(flash);
  ASSERT_FALSE(chip->port.empty());
  // The tool as a slow one: it starts a while after it is run.
  const fs::path marker = folder() / "tool started";
  const fs::path slow = folder() / "slow-lpc21isp";
  {
    std::ofstream script(slow);
    script << "#!/bin/sh\ntouch \"$OMBRIX_TEST_MARKER\"\nsleep 1.5\nexec lpc21isp \"$@\"\n";
  }
  fs::permissions(slow, fs::perms::owner_all);
  ::setenv("OMBRIX_TEST_MARKER", marker.c_str(), 1);
  configure("uart_programming", {{UartTool::TOOL_PATH_SETTING, slow.string()}});

  const Bytes image = firmware(6000, 4);
  write_bytes(folder() / "fw.bin", image);
  choose_file(pane().file_selector(0), folder() / "fw.bin");
  pick_chip_port();
  presenter_->forget();
  answer_reminder(true);
  ombrix::test::wx::send_command(pane().program_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return fs::exists(marker); }, 20s));

  const int other = MENU_ITEM_INFO::get().ID_OMB_CFG;
  ASSERT_TRUE(frame()->ProcessCommand(other));
  auto* main_pane = frame()->main_pane();
  ASSERT_TRUE(pump_all_until([&] { return main_pane->current_panel() == main_pane->cached_panel(other); }, 60s));
  const auto boxes = presenter_->boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front(), std::string("question ") + ProgramPanel::LEAVE_TITLE + ": " + ProgramPanel::LEAVE_QUESTION);
  const Bytes kept = read_bytes(flash);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), kept.begin())) << "the write was finished, not cut";
  ::unsetenv("OMBRIX_TEST_MARKER");
}
