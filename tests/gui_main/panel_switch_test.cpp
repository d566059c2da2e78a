#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "tests/gui_main/gui_main_support.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/device_wait.hpp"
#include "ui/common/logging_panel.hpp"
#include "ui/common/proportional_splitter.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/main/panel_map.hpp"

using namespace ombrix;
using gui_main::FrameUnderTest;
using gui_main::ProbePanel;
using gui_main::pump;
using gui_main::pump_until;

namespace {

// An engineering window with probe panels behind three Application items.
class PanelSwitch : public ::testing::Test {
 protected:
  const MENU_ITEM_INFO& ids = MENU_ITEM_INFO::get();
  log::ScopedCapture cap;
  FrameUnderTest frame{BuildType::ENGINEERING};
  MainPane* pane = frame->main_pane();
  std::map<int, std::vector<ProbePanel*>> built;  // every panel each factory made

  void SetUp() override {
    add_probe(ids.ID_APP_FIXLIST, "Device Discovery");
    add_probe(ids.ID_APP_DMXUTILITY, "DMX Utility");
    add_probe(ids.ID_APP_RDMUTILITY, "RDM Utility");
  }

  void add_probe(int id, const std::string& title) {
    pane->register_panel(id, {"ProbePanel", [this, id, title](wxWindow* parent) -> OmbrixPanel* {
                                auto* p = new ProbePanel(parent, title);
                                built[id].push_back(p);
                                return p;
                              }});
  }

  ProbePanel* probe(int id) { return static_cast<ProbePanel*>(pane->cached_panel(id)); }

  // Chooses the item through the menu bar, as a click on it does.
  bool choose(int id) { return frame->ProcessCommand(id); }

  // Chooses the item and waits until its panel is the one shown.
  void choose_and_wait(int id) {
    ASSERT_TRUE(choose(id));
    ASSERT_TRUE(pump_until([&] {
      auto* p = probe(id);
      return p && pane->current_panel() == p && p->IsShown() && pane->GetSizer()->GetItem(p) != nullptr;
    })) << "the switch did not finish";
    pump();
  }

  bool switch_done() {
    auto t = pane->last_switch_thread();
    return !t || !t->is_alive();
  }

  int count(const std::string& text) {
    auto m = cap.messages();
    return static_cast<int>(std::count(m.begin(), m.end(), text));
  }

  // Content panels in the pane's layout (the backend strip is the other item).
  size_t panels_in_layout() { return pane->GetSizer()->GetItemCount() - 1; }
};

}  // namespace

// Choosing a menu item builds its panel, closes nothing the first time,
// logs the switch, clears the log view and shows the panel below the strip.
TEST_F(PanelSwitch, FirstChoiceOpensThePanelAndClearsTheLogView) {
  log::get("PanelSwitchTest")->info("a line from before the switch");
  ASSERT_NE(gui_main::log_view_text(frame.get()).find("a line from before the switch"), std::string::npos);

  choose_and_wait(ids.ID_APP_FIXLIST);
  ProbePanel* list = probe(ids.ID_APP_FIXLIST);
  EXPECT_EQ(list->opens, 1);
  EXPECT_EQ(list->closes, 0);
  EXPECT_EQ(pane->current_panel_id(), ids.ID_APP_FIXLIST);
  EXPECT_EQ(count("Switching panel to Device Discovery"), 1);
  EXPECT_EQ(panels_in_layout(), 1u);
  EXPECT_GT(list->GetSize().GetHeight(), 0);
  EXPECT_EQ(list->GetParent(), pane);

  const std::string view = gui_main::log_view_text(frame.get());
  EXPECT_EQ(view.find("a line from before the switch"), std::string::npos) << view;
  EXPECT_EQ(view.find("Switching panel"), std::string::npos) << view;
  log::get("PanelSwitchTest")->info("a line after the switch");
  EXPECT_NE(gui_main::log_view_text(frame.get()).find("a line after the switch"), std::string::npos);
}

// Switching closes the shown panel on a worker thread (disabled while it
// closes, with block true), hides it, and going back reuses the same panel
// instance with what its controls held.
TEST_F(PanelSwitch, SecondVisitReusesTheCachedPanel) {
  choose_and_wait(ids.ID_APP_FIXLIST);
  ProbePanel* list = probe(ids.ID_APP_FIXLIST);
  list->field->ChangeValue("typed before leaving");

  choose_and_wait(ids.ID_APP_DMXUTILITY);
  ProbePanel* dmx = probe(ids.ID_APP_DMXUTILITY);
  EXPECT_EQ(list->closes, 1);
  EXPECT_FALSE(list->closed_on_gui_thread) << "close must run on the switch worker";
  EXPECT_TRUE(list->block_given);
  EXPECT_FALSE(list->enabled_during_close) << "the panel is disabled while it closes";
  EXPECT_FALSE(list->IsShown());
  EXPECT_TRUE(list->IsThisEnabled());
  EXPECT_EQ(panels_in_layout(), 1u);

  choose_and_wait(ids.ID_APP_FIXLIST);
  EXPECT_EQ(built[ids.ID_APP_FIXLIST].size(), 1u) << "a panel is built once";
  EXPECT_EQ(probe(ids.ID_APP_FIXLIST), list);
  EXPECT_EQ(list->field->GetValue(), "typed before leaving");
  EXPECT_EQ(list->opens, 2);
  EXPECT_EQ(dmx->closes, 1);
  EXPECT_FALSE(dmx->IsShown());
  EXPECT_EQ(panels_in_layout(), 1u);
  EXPECT_EQ(count("Switching panel to Device Discovery"), 2);
  EXPECT_EQ(count("Switching panel to DMX Utility"), 1);
}

// Choosing the item of the panel that is shown does nothing: no close, no
// switch line, and the log view keeps its lines.
TEST_F(PanelSwitch, ChoosingTheShownPanelDoesNothing) {
  choose_and_wait(ids.ID_APP_FIXLIST);
  log::get("PanelSwitchTest")->info("still in the view");
  ASSERT_NE(gui_main::log_view_text(frame.get()).find("still in the view"), std::string::npos);
  auto before = pane->last_switch_thread();

  ASSERT_TRUE(choose(ids.ID_APP_FIXLIST));
  pump();
  EXPECT_TRUE(pane->last_switch_thread() == before) << "no switch worker may start";
  EXPECT_EQ(probe(ids.ID_APP_FIXLIST)->closes, 0);
  EXPECT_EQ(count("Switching panel to Device Discovery"), 1);
  EXPECT_NE(gui_main::log_view_text(frame.get()).find("still in the view"), std::string::npos);
}

// A panel that refuses to close stays current, shown and enabled; the
// chosen panel is built and cached but not opened, and the switch works once
// the panel lets go.
TEST_F(PanelSwitch, PanelThatRefusesToCloseKeepsTheSwitchFromHappening) {
  choose_and_wait(ids.ID_APP_FIXLIST);
  ProbePanel* list = probe(ids.ID_APP_FIXLIST);
  list->close_result = false;

  ASSERT_TRUE(choose(ids.ID_APP_RDMUTILITY));
  ASSERT_TRUE(pump_until([&] { return cap.contains("Unable to close current panel") && switch_done(); }));
  pump();
  ProbePanel* rdm = probe(ids.ID_APP_RDMUTILITY);
  ASSERT_NE(rdm, nullptr) << "the chosen panel is built and cached";
  EXPECT_EQ(rdm->opens, 0);
  EXPECT_FALSE(rdm->IsShown());
  EXPECT_EQ(pane->current_panel(), list);
  EXPECT_EQ(pane->current_panel_id(), ids.ID_APP_FIXLIST);
  EXPECT_TRUE(list->IsShown());
  EXPECT_TRUE(list->IsThisEnabled()) << "a refused close must not leave the panel disabled";
  EXPECT_EQ(count("Switching panel to RDM Utility"), 0);
  for (const auto& r : cap.sink().records())
    if (r.message == "Unable to close current panel") EXPECT_EQ(r.level, spdlog::level::err);

  list->close_result = true;
  choose_and_wait(ids.ID_APP_RDMUTILITY);
  EXPECT_EQ(built[ids.ID_APP_RDMUTILITY].size(), 1u);
  EXPECT_FALSE(list->IsShown());
}

// A panel that refuses to open stays hidden with no current id, so choosing
// its item again retries the switch.
TEST_F(PanelSwitch, PanelThatRefusesToOpenCanBeRetried) {
  choose_and_wait(ids.ID_APP_FIXLIST);
  ASSERT_TRUE(choose(ids.ID_APP_DMXUTILITY));
  // The panel is built on the GUI thread before the switch worker starts,
  // and its deferred open needs this thread's event processing: the first
  // open is refused.
  ASSERT_NE(probe(ids.ID_APP_DMXUTILITY), nullptr);
  probe(ids.ID_APP_DMXUTILITY)->open_result = false;
  ASSERT_TRUE(pump_until([&] { return cap.contains("Unable to open panel"); }));
  pump();
  ProbePanel* dmx = probe(ids.ID_APP_DMXUTILITY);
  EXPECT_EQ(pane->current_panel_id(), std::nullopt);
  EXPECT_EQ(pane->current_panel(), dmx);
  EXPECT_FALSE(dmx->IsShown());
  EXPECT_EQ(panels_in_layout(), 0u);

  dmx->open_result = true;
  choose_and_wait(ids.ID_APP_DMXUTILITY);
  EXPECT_EQ(dmx->opens, 2);
  EXPECT_EQ(dmx->closes, 1) << "the retry closes the hidden current panel first";
  EXPECT_EQ(panels_in_layout(), 1u);
}

// An item whose panel cannot be built (a test jig's, with settings.json
// gone from the working folder) is not shown: the user is told why, the log
// has it in red, the current panel stays, and nothing is kept, so the item
// works once the file is back.
TEST_F(PanelSwitch, PanelThatCannotBeBuiltIsNotShown) {
  choose_and_wait(ids.ID_APP_FIXLIST);
  auto before = pane->last_switch_thread();
  const auto settings = std::filesystem::current_path() / "settings.json";
  const auto aside = std::filesystem::current_path() / "settings.json.aside";
  std::filesystem::rename(settings, aside);
  struct Restore {
    std::filesystem::path from, to;
    ~Restore() {
      std::error_code ec;
      std::filesystem::rename(from, to, ec);
    }
  } restore{aside, settings};
  auto boxes = std::make_shared<test::BoxRecorder>();
  set_dlg_presenter(boxes);

  ASSERT_TRUE(choose(ids.ID_TB1100));
  pump();
  ASSERT_EQ(boxes->boxes().size(), 1u);
  EXPECT_NE(boxes->boxes()[0].find("Error: "), std::string::npos);
  EXPECT_NE(boxes->boxes()[0].find("settings.json"), std::string::npos) << boxes->boxes()[0];
  EXPECT_TRUE(cap.contains("Unable to build Tb1100Panel"));
  for (const auto& r : cap.sink().records())
    if (r.message.rfind("Unable to build Tb1100Panel", 0) == 0) {
      EXPECT_EQ(r.level, spdlog::level::err);
      EXPECT_EQ(r.logger, "MainPane");
    }
  EXPECT_TRUE(pane->last_switch_thread() == before);
  EXPECT_EQ(pane->current_panel_id(), ids.ID_APP_FIXLIST);
  EXPECT_TRUE(probe(ids.ID_APP_FIXLIST)->IsShown());
  EXPECT_EQ(pane->cached_panel(ids.ID_TB1100), nullptr);
  EXPECT_NE(gui_main::log_view_text(frame.get()).find("Unable to build Tb1100Panel"), std::string::npos);

  std::filesystem::rename(aside, settings);
  ASSERT_TRUE(choose(ids.ID_TB1100));
  ASSERT_TRUE(pump_until([&] {
    OmbrixPanel* p = pane->cached_panel(ids.ID_TB1100);
    return p && pane->current_panel() == p && p->IsShown();
  }));
  EXPECT_EQ(pane->current_panel()->title(), "Testing Board: Tb1100 BOARD");
  set_dlg_presenter(nullptr);
}

// Items chosen in quick succession switch one after the other in arrival
// order, and the last one chosen ends up as the only panel shown.
TEST_F(PanelSwitch, QuickSuccessiveChoicesEndOnTheLastOne) {
  choose_and_wait(ids.ID_APP_FIXLIST);
  ASSERT_TRUE(choose(ids.ID_APP_DMXUTILITY));
  ASSERT_TRUE(choose(ids.ID_APP_RDMUTILITY));
  ASSERT_TRUE(pump_until([&] {
    auto* p = probe(ids.ID_APP_RDMUTILITY);
    return p && p->IsShown() && pane->current_panel() == p && switch_done();
  }));
  pump();
  EXPECT_EQ(pane->current_panel_id(), ids.ID_APP_RDMUTILITY);
  EXPECT_FALSE(probe(ids.ID_APP_FIXLIST)->IsShown());
  EXPECT_FALSE(probe(ids.ID_APP_DMXUTILITY)->IsShown());
  EXPECT_EQ(panels_in_layout(), 1u);
  auto m = cap.messages();
  auto dmx_at = std::find(m.begin(), m.end(), "Switching panel to DMX Utility");
  auto rdm_at = std::find(m.begin(), m.end(), "Switching panel to RDM Utility");
  EXPECT_LT(dmx_at, rdm_at);
  EXPECT_NE(rdm_at, m.end());
}

namespace {

// A panel whose close waits in a device operation that outlasts the window,
// and which notes when its close returns and when it is destroyed.
class SlowClosePanel final : public OmbrixPanel {
 public:
  SlowClosePanel(wxWindow* parent, test::DeviceWait& device, std::vector<std::string>& journal, std::mutex& m)
      : OmbrixPanel(parent, "Slow Panel", "SlowClosePanel"), device_(device), journal_(journal), m_(m) {}
  ~SlowClosePanel() override { note("slow panel destroyed"); }
  void on_close() override {
    note("close started");
    device_.wait();
    note("close returned");
  }

 private:
  void note(const std::string& line) {
    std::lock_guard lk(m_);
    journal_.push_back(line);
  }
  test::DeviceWait& device_;
  std::vector<std::string>& journal_;
  std::mutex& m_;
};

}  // namespace

// The window goes while one switch is closing a panel that is slow to stop
// and another waits behind it to show a third panel: the pane's destruction
// waits for both switch workers, so the panel being closed is not destroyed
// under its close and the queued switch never reads a panel that is gone.
TEST(PanelSwitchTeardown, WindowGoingDuringSwitchesOutlivesTheSwitchWorkers) {
  const auto& ids = MENU_ITEM_INFO::get();
  log::ScopedCapture cap;
  test::DeviceWait device;
  std::mutex m;
  std::vector<std::string> journal;
  auto lines = [&] {
    std::lock_guard lk(m);
    return journal;
  };
  FrameUnderTest frame(BuildType::ENGINEERING);
  MainPane* pane = frame->main_pane();
  pane->register_panel(ids.ID_APP_FIXLIST, {"SlowClosePanel", [&](wxWindow* parent) -> OmbrixPanel* {
                                              return new SlowClosePanel(parent, device, journal, m);
                                            }});
  for (int id : {ids.ID_APP_DMXUTILITY, ids.ID_APP_RDMUTILITY}) {
    pane->register_panel(id, {"ProbePanel", [](wxWindow* parent) -> OmbrixPanel* {
                                return new gui_main::ProbePanel(parent, "Probe");
                              }});
  }
  ASSERT_TRUE(frame->ProcessCommand(ids.ID_APP_FIXLIST));
  ASSERT_TRUE(pump_until([&] {
    auto* p = pane->cached_panel(ids.ID_APP_FIXLIST);
    return p && p->IsShown();
  }));

  ASSERT_TRUE(frame->ProcessCommand(ids.ID_APP_DMXUTILITY));
  auto closing = *pane->last_switch_thread();
  ASSERT_TRUE(pump_until([&] { return lines().size() == 1; })) << "the close did not start";
  ASSERT_TRUE(frame->ProcessCommand(ids.ID_APP_RDMUTILITY));
  auto queued = *pane->last_switch_thread();

  device.finish_later();
  frame->Destroy();
  ASSERT_TRUE(pump_until([&] { return frame.gone(); }));
  EXPECT_FALSE(closing.is_alive());
  EXPECT_FALSE(queued.is_alive());
  EXPECT_EQ(lines(), (std::vector<std::string>{"close started", "close returned", "slow panel destroyed"}));
}

// The default map has no entry for the Exit item and at most one per panel
// item; before any switch the strip names no interface.
TEST(MainPaneDefaults, StartsWithNoPanelAndTheNullInterface) {
  FrameUnderTest frame(BuildType::CUSTOMER);
  MainPane* pane = frame->main_pane();
  EXPECT_EQ(pane->current_panel(), nullptr);
  EXPECT_EQ(pane->current_panel_id(), std::nullopt);
  EXPECT_EQ(pane->get_panel_mapping().count(MENU_ITEM_INFO::get().ID_EXIT), 0u);
  EXPECT_EQ(pane->backend_panel()->text(), "Interface: NO INTERFACE SELECTED");
  EXPECT_EQ(pane->build_type(), BuildType::CUSTOMER);
}

// The main pane's share of the width follows the frame's client width.
TEST(MainFrameSplit, ProportionFollowsTheClientWidth) {
  struct Case {
    int width;
    double proportion;
  };
  for (const auto& c : {Case{1440, 0.8}, Case{1280, 0.9}, Case{1700, 0.8}, Case{1664, 1152.0 / 1664},
                        Case{1000, 0.9}, Case{0, 0.9}}) {
    EXPECT_DOUBLE_EQ(MainFrame::split_proportion(c.width), c.proportion) << c.width;
  }
}

// The frame puts the main pane on the left of the splitter and the log view
// on the right, with the sash at the computed share of the width.
TEST(MainFrameSplit, MainPaneLeftLogViewRight) {
  FrameUnderTest frame(BuildType::ENGINEERING);
  auto* splitter = frame->splitter();
  ASSERT_NE(splitter, nullptr);
  EXPECT_TRUE(splitter->IsSplit());
  EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_VERTICAL);
  EXPECT_EQ(splitter->GetWindow1(), frame->main_pane());
  EXPECT_EQ(splitter->GetWindow2(), frame->log_panel());
  EXPECT_GT(frame->log_panel()->GetSize().GetWidth(), 0);
  EXPECT_LT(frame->log_panel()->GetPosition().x + 0, frame->GetClientSize().GetWidth());
  EXPECT_GT(frame->log_panel()->GetPosition().x, frame->main_pane()->GetPosition().x);
}

// A development build opens the Device List panel right away and opens the
// widget inspection window, which belongs to the main window and goes with
// it.
TEST(MainPaneDefaults, DevelopmentBuildOpensDeviceListAndInspector) {
  log::ScopedCapture cap;
  wxWeakRef<wxWindow> inspector;
  {
    auto* frame = new MainFrame("OmbrixTool - development build", BuildType::ENGINEERING, true);
    frame->Show();
    const int list_id = MENU_ITEM_INFO::get().ID_APP_FIXLIST;
    EXPECT_TRUE(gui_main::pump_until([&] {
      auto* p = frame->main_pane()->current_panel();
      return p && p == frame->main_pane()->cached_panel(list_id) && p->IsShown();
    }));
    EXPECT_TRUE(cap.contains("Switching panel to Device Discovery"));
    EXPECT_FALSE(cap.contains("No panel mapping found"));
    for (wxWindow* w : wxTopLevelWindows)
      if (w->GetLabel() == "Widget Inspection") inspector = w;
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->GetParent(), frame);
    EXPECT_TRUE(inspector->IsShown());
    frame->Destroy();
    gui_main::pump();
  }
  EXPECT_FALSE(inspector) << "the inspector must go with the main window";
}

// Every menu item of each edition opens a panel: no "No panel mapping
// found" line, a title as header.
TEST(MainPaneDefaults, BuiltPanelsOpenInEveryEditionThatOffersThem) {
  const auto& ids = MENU_ITEM_INFO::get();
  struct Built {
    int id;
    const char* title;
  };
  const Built panels[] = {{ids.ID_APP_FIXLIST, "Device Discovery"},
                          {ids.ID_APP_DMXUTILITY, "DMX Utility"},
                          {ids.ID_OMB_CFG, "Configuration"}};
  for (auto edition : {BuildType::CUSTOMER, BuildType::MANUFACTURING, BuildType::ENGINEERING}) {
    log::ScopedCapture cap;
    FrameUnderTest frame(edition);
    auto* pane = frame->main_pane();
    for (const auto& b : panels) {
      if (!frame->GetMenuBar()->FindItem(b.id)) continue;
      ASSERT_TRUE(frame->ProcessCommand(b.id));
      ASSERT_TRUE(pump_until([&] {
        auto* p = pane->current_panel();
        return p && p == pane->cached_panel(b.id) && p->IsShown();
      })) << b.title << " in edition " << static_cast<int>(edition);
      EXPECT_EQ(pane->current_panel()->title(), b.title);
    }
    // Every item of the edition's menus (Exit aside) has a panel behind it,
    // and it opens.
    std::vector<wxMenuItem*> items;
    std::function<void(wxMenu*)> walk = [&](wxMenu* menu) {
      for (auto* item : menu->GetMenuItems()) {
        if (item->GetSubMenu()) walk(item->GetSubMenu());
        else if (!item->IsSeparator() && item->GetId() != ids.ID_EXIT) items.push_back(item);
      }
    };
    for (size_t m = 0; m < frame->GetMenuBar()->GetMenuCount(); ++m) walk(frame->GetMenuBar()->GetMenu(m));
    EXPECT_FALSE(items.empty());
    const auto map = default_panel_mapping();
    for (auto* item : items) {
      const int id = item->GetId();
      const std::string label = item->GetItemLabelText().ToStdString();
      ASSERT_TRUE(map.count(id)) << "no panel behind \"" << label << "\" in edition " << static_cast<int>(edition);
      ASSERT_TRUE(frame->ProcessCommand(id));
      ASSERT_TRUE(pump_until([&] {
        auto* p = pane->current_panel();
        return p && p == pane->cached_panel(id) && p->IsShown();
      })) << label << " in edition " << static_cast<int>(edition);
      EXPECT_FALSE(pane->current_panel()->title().empty()) << label;
    }
    EXPECT_FALSE(cap.contains("No panel mapping found")) << "edition " << static_cast<int>(edition);
  }
}
