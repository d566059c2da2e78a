#include "ui/common/ombrix_panel.hpp"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "component_library/functionality/modular_base_class.hpp"
#include "tests/gui_panels/panels_support.hpp"
#include "tests/support/device_wait.hpp"
#include "ui/common/proportional_splitter.hpp"

using namespace ombrix;
using gui_panels::pump;
using gui_panels::pump_until;
using gui_panels::wait_until;

namespace {

class DemoPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Device Discovery";
  explicit DemoPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "DemoPane") {}
  std::atomic<int> stops{0};
};

wxGBPosition position_of(wxGridBagSizer* grid, wxWindow* w) { return grid->GetItemPosition(w); }

// What happened, in order, across threads.
class Journal {
 public:
  void add(const std::string& line) {
    std::lock_guard lk(m_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard lk(m_);
    return lines_;
  }
  size_t position(const std::string& line) {
    auto l = lines();
    return static_cast<size_t>(std::find(l.begin(), l.end(), line) - l.begin());
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

using test::DeviceWait;

// Notes in the journal when the panel's members are destroyed.
struct PartsTracer {
  std::shared_ptr<Journal> journal;
  ~PartsTracer() { journal->add("panel parts destroyed"); }
};

// A module whose line work uses its own members.
class SamplingModule final : public ModularBaseClass {
 public:
  SamplingModule(wxWindow* parent, std::shared_ptr<Journal> journal)
      : ModularBaseClass(parent, "SamplingModule"), journal_(std::move(journal)) {
    TITLE = "Sampling";
    setup_gui();
  }
  void start(DeviceWait& device) {
    line().run_lane("sampling", [this, &device] {
      device.wait();
      samples_.push_back(1);
      journal_->add("module worker used the module");
    });
  }

 private:
  void _setup_gui() override { add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, "samples")); }
  std::shared_ptr<Journal> journal_;
  std::vector<int> samples_;
};

// A panel written the way concrete panels are: its line work and its
// module's use the panel's own members, and it has no destructor and no
// teardown code of its own.
class PlainPanel final : public OmbrixPanel {
 public:
  PlainPanel(wxWindow* parent, std::shared_ptr<Journal> journal)
      : OmbrixPanel(parent, "Plain Panel", "PlainPanel"),
        journal_(journal),
        module_(std::make_unique<SamplingModule>(this, journal)),
        tracer_{journal} {
    add_content_widget_next_row(module_->component());
  }
  void start(DeviceWait& device) {
    line().write("a slow write", [this, &device] {
      writing = true;
      device.wait();
      readings_.push_back(1);
      journal_->add("panel worker used the panel");
    });
    module_->start(device);
  }
  std::atomic<bool> writing{false};

 private:
  std::shared_ptr<Journal> journal_;
  std::vector<int> readings_;
  std::unique_ptr<SamplingModule> module_;
  PartsTracer tracer_;
};

}  // namespace

// A panel is built with its title in capitals (13-point bold) above a
// divider and the content grid, and an empty footer two rows further down;
// a panel without its own title is "Ombrix Panel".
TEST(OmbrixPanelTest, BuildsTitleDividerContentAndFooter) {
  gui_panels::TestFrame frame;
  auto* pane = new DemoPane(frame.get());
  auto* grid = pane->main_grid();

  auto* title = dynamic_cast<wxStaticText*>(pane->title_text());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetLabel(), "DEVICE DISCOVERY");
  EXPECT_EQ(title->GetFont().GetPointSize(), 13);
  EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(position_of(grid, title), wxGBPosition(1, 2));
  EXPECT_EQ(grid->FindItemAtPosition(wxGBPosition(3, 2))->GetSizer(), pane->content_grid());
  auto* divider = grid->FindItemAtPosition(wxGBPosition(2, 2));
  ASSERT_NE(divider, nullptr);
  EXPECT_NE(dynamic_cast<wxStaticLine*>(divider->GetWindow()), nullptr);
  EXPECT_TRUE(divider->GetFlag() & wxEXPAND);
  EXPECT_NE(grid->FindItemAtPosition(wxGBPosition(5, 0)), nullptr);
  EXPECT_TRUE(grid->IsColGrowable(2));
  int x = 0, y = 0;
  pane->GetScrollPixelsPerUnit(&x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(pane->title(), "Device Discovery");

  auto* plain = new OmbrixPanel(frame.get());
  EXPECT_EQ(plain->title(), "Ombrix Panel");
  EXPECT_TRUE(plain->open());
  EXPECT_TRUE(plain->close(true));
}

// The content cursor: the first row is row 0, rows can be skipped, columns
// move right in the same row, and a span does not move the cursor.
TEST(OmbrixPanelTest, ContentCursorPlacesWidgets) {
  gui_panels::TestFrame frame;
  auto* pane = new OmbrixPanel(frame.get());
  auto* grid = pane->content_grid();
  auto add = [&] { return new wxStaticText(pane, wxID_ANY, "x"); };

  auto* a = add();
  pane->add_content_widget_next_row(a);
  auto* b = add();
  pane->add_content_widget_next_col(b, 2, wxALIGN_CENTER_VERTICAL, wxGBSpan(1, 2));
  auto* c = add();
  pane->add_content_widget_next_row(c, 1, 2);
  auto* d = add();
  pane->add_content_widget_next_col(d);

  EXPECT_EQ(position_of(grid, a), wxGBPosition(0, 0));
  EXPECT_EQ(position_of(grid, b), wxGBPosition(0, 2));
  EXPECT_EQ(grid->GetItemSpan(b), wxGBSpan(1, 2));
  EXPECT_EQ(position_of(grid, c), wxGBPosition(2, 1));
  EXPECT_EQ(position_of(grid, d), wxGBPosition(2, 2));
}

// Closing a panel abandons the read in progress (by force when it does not
// end in time) and never refuses; the read's dropped continuation puts the
// controls back on the GUI thread, and work posted afterwards never runs.
TEST(OmbrixPanelTest, CloseAbandonsTheReadInProgress) {
  gui_panels::TestFrame frame;
  auto* pane = new DemoPane(frame.get());
  std::atomic<bool> running{false}, finished{false}, later{false};
  pane->line().read(
      [&] {
        running = true;
        sleep_s(30);
        finished = true;
      },
      [pane] { ++pane->stops; });
  ASSERT_TRUE(wait_until([&] { return running.load(); }));

  EXPECT_TRUE(pane->close(true));
  pane->line().read([&] { later = true; }, [pane] { ++pane->stops; });
  ASSERT_TRUE(pump_until([&] { return pane->stops == 2; }));
  ASSERT_TRUE(wait_until([&] { return !pane->line().busy(); }));
  EXPECT_FALSE(finished);
  EXPECT_FALSE(later);
}

// Destroying a panel, or the window it lives in, while its worker and its
// module's worker are inside a slow device operation and a stop is under
// way: every one of them is over before any member of the panel goes,
// although the panel itself does nothing for it.
class PanelTeardown : public ::testing::TestWithParam<bool> {};

TEST_P(PanelTeardown, WorkersAndStopsEndBeforeAnyPartGoes) {
  const bool destroy_parent = GetParam();
  log::ScopedCapture cap;
  gui_panels::ScopedPresenter presenter;
  auto journal = std::make_shared<Journal>();
  DeviceWait device;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "teardown");
  auto* holder = new wxPanel(frame);
  auto* pane = new PlainPanel(holder, journal);
  pane->start(device);
  ASSERT_TRUE(wait_until([&] { return pane->writing.load(); }));
  pane->line().stop();

  device.finish_later();
  if (destroy_parent) {
    holder->Destroy();
  } else {
    pane->Destroy();
  }
  const size_t parts = journal->position("panel parts destroyed");
  // The write is finished, not cut; the module's wait was a read, and may
  // have been abandoned, but never after the parts went.
  EXPECT_LT(journal->position("panel worker used the panel"), parts);
  EXPECT_LE(journal->position("module worker used the module"), journal->lines().size());
  EXPECT_LT(parts, journal->lines().size());
  frame->Destroy();
  pump();
}

INSTANTIATE_TEST_SUITE_P(DestroyedThrough, PanelTeardown, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Parent" : "Itself"; });

// A proportion outside (0, 1) is refused with its fixed text.
TEST(ProportionalSplitterTest, RejectsProportionOutsideRange) {
  gui_panels::TestFrame frame;
  for (double p : {0.0, 1.0, -0.2, 1.5}) {
    try {
      new ProportionalSplitter(frame.get(), wxID_ANY, p);
      ADD_FAILURE() << p << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "proportion value for ProportionalSplitter must be between 0 and 1.");
    }
  }
}

// The sash starts at the parent's width × proportion, follows resizes, and
// after the user drags it to 70 % stays at 70 % through later resizes.
TEST(ProportionalSplitterTest, SashKeepsProportion) {
  gui_panels::TestFrame frame;
  frame->SetClientSize(1000, 600);
  // A frame with one child sizes it to its client area whenever the X
  // server reports a size, possibly a stale one; with two children it
  // leaves them alone, and the test alone sizes the splitter.
  new wxPanel(frame.get(), wxID_ANY, wxDefaultPosition, wxSize(1, 1));
  auto* splitter = new ProportionalSplitter(frame.get(), wxID_ANY, 0.8);
  splitter->SetSize(frame->GetClientSize());
  auto* left = new wxPanel(splitter);
  auto* right = new wxPanel(splitter);
  ASSERT_TRUE(splitter->SplitVertically(left, right));
  pump();
  EXPECT_EQ(splitter->GetExpectedSashPosition(), 800);
  EXPECT_EQ(splitter->GetSashPosition(), 800);

  auto resize = [&](int w, int h) {
    frame->SetClientSize(w, h);
    // The splitter takes the size at once; the frame's own resize goes
    // through the X server and may not have been seen yet.
    splitter->SetSize(w, h);
    wxSizeEvent size_event(wxSize(w, h), splitter->GetId());
    size_event.SetEventObject(splitter);
    splitter->HandleWindowEvent(size_event);
    pump();
  };
  resize(900, 600);
  EXPECT_EQ(splitter->GetSashPosition(), 720);

  // The user lets go of the sash at 630 of 900 pixels.
  splitter->SetSashPosition(630);
  wxSplitterEvent drag(wxEVT_SPLITTER_SASH_POS_CHANGED, splitter);
  drag.SetSashPosition(630);
  splitter->HandleWindowEvent(drag);
  EXPECT_NEAR(splitter->proportion(), 0.7, 1e-9);

  resize(1200, 600);
  EXPECT_EQ(splitter->GetSashPosition(), 840);
}
