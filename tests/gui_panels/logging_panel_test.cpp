#include "ui/common/logging_panel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "tests/gui_panels/panels_support.hpp"

using namespace ombrix;
using gui_panels::pump;
using gui_panels::pump_until;

namespace {

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = new LoggingPanel(frame_.get());
    handler_ = panel_->attach_handler();
  }
  void TearDown() override { log::remove_sink(handler_); }

  std::string view() { return panel_->TextCtrl->GetValue().utf8_string(); }

  // Colour of the first character of the view's line that reads `line`.
  wxColour colour_of(const std::string& line) {
    auto pos = view().find(line + "\n");
    EXPECT_NE(pos, std::string::npos) << line;
    wxTextAttr attr;
    EXPECT_TRUE(panel_->TextCtrl->GetStyle(static_cast<long>(pos), attr));
    return attr.GetTextColour();
  }

  gui_panels::TestFrame frame_;
  LoggingPanel* panel_ = nullptr;
  std::shared_ptr<WxTextCtrlHandler> handler_;
  log::Logger logger_ = log::get("LogViewTest");
};

}  // namespace

// The view shows INFO and above as the message text alone, ERROR in red,
// WARNING in blue and the rest in black; DEBUG lines do not reach it.
TEST_F(LogViewTest, ShowsMessagesInLevelColours) {
  logger_->debug("debug line");
  logger_->info("info line");
  logger_->warn("warning line");
  logger_->error("error line");
  logger_->critical("critical line");
  ASSERT_TRUE(pump_until([&] { return view().find("critical line") != std::string::npos; }));

  EXPECT_EQ(view(), "info line\nwarning line\nerror line\ncritical line\n");
  EXPECT_EQ(colour_of("info line"), *wxBLACK);
  EXPECT_EQ(colour_of("warning line"), *wxBLUE);
  EXPECT_EQ(colour_of("error line"), *wxRED);
  EXPECT_EQ(colour_of("critical line"), *wxRED);
}

// A message about a panel switch or a clear empties the view, including
// itself; lines after it stay. At DEBUG such a message does not reach the
// view and clears nothing.
TEST_F(LogViewTest, ClearsOnPanelMessages) {
  struct Case {
    std::string message;
    bool info;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Switching panel to Device Discovery", true, "after\n"},
      {"Clearing panel", true, "after\n"},
      {"Clearing panel", false, "before\nafter\n"},
      {"Panel switching soon", true, "before\nPanel switching soon\nafter\n"},
  };
  for (const auto& c : cases) {
    panel_->TextCtrl->Clear();
    logger_->info("before");
    if (c.info) {
      logger_->info("{}", c.message);
    } else {
      logger_->debug("{}", c.message);
    }
    logger_->info("after");
    ASSERT_TRUE(pump_until([&] { return view().find("after") != std::string::npos; }));
    EXPECT_EQ(view(), c.expected) << c.message;
  }
}

// Lines logged on worker threads and on the GUI thread appear in the order
// they were logged: each thread's lines in its own order, and a GUI line
// logged after the workers have finished never overtakes theirs, even before
// the GUI thread has had a chance to show the workers' lines.
TEST_F(LogViewTest, KeepsOrderAcrossThreads) {
  logger_->info("first");
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([w] {
      auto logger = log::get("LogViewWorker");
      for (int i = 0; i < 50; ++i) logger->info("w{} {}", w, i);
    });
  }
  for (auto& t : workers) t.join();
  logger_->info("last");
  ASSERT_TRUE(pump_until([&] { return view().find("last") != std::string::npos; }));

  std::vector<std::string> lines;
  std::string text = view();
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 202u);
  EXPECT_EQ(lines.front(), "first");
  EXPECT_EQ(lines.back(), "last");
  std::vector<int> next(4, 0);
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    int w = lines[i][1] - '0';
    ASSERT_GE(w, 0);
    ASSERT_LT(w, 4);
    EXPECT_EQ(lines[i], "w" + std::to_string(w) + " " + std::to_string(next[w]));
    ++next[w];
  }
}

// Once the view is gone, records still arriving only write a console line.
TEST_F(LogViewTest, ViewGoneWritesConsoleLine) {
  panel_->Destroy();
  pump();
  testing::internal::CaptureStderr();
  logger_->info("late line");
  pump();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("==== Error in logging : "), std::string::npos) << err;
}
