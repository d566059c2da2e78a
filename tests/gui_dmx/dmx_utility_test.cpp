// The DMX utility panel in the real main window, opened from its menu item,
// driven through its controls against the simulated widget; every check
// reads the frames that reached the simulated line.

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/weakref.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "header.hpp"
#include "platform/process.hpp"
#include "tests/gui_dmx/dmx_support.hpp"
#include "tests/support/manual_clock.hpp"
#include "ui/application/chase_gradient_pane.hpp"
#include "ui/application/dmx_utility.hpp"
#include "ui/common/dmxui.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_dmx;
using ombrix::test::ManualClock;

namespace {

// A panel to switch to, so that the DMX utility panel is left.
class OtherPanel final : public OmbrixPanel {
 public:
  explicit OtherPanel(wxWindow* parent) : OmbrixPanel(parent, "Other", "OtherPanel") {}
};

class DmxUtilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppConfig::set_build(BuildType::CUSTOMER);
    line = std::make_unique<SimLine>();
    ASSERT_TRUE(line->ok()) << line->why();
  }

  void TearDown() override {
    if (frame) frame->Destroy();
    pump();
    line.reset();
  }

  // The customer edition's window with the panel opened from its menu item.
  void open_panel(bool debug_mode = false, int default_level = 100) {
    ASSERT_TRUE(OmbrixBackend::instance().config_reader().update(
        "dmx_utility", {{"debug_mode", debug_mode}, {"default_dmx_level", default_level}}));
    frame = new MainFrame("OmbrixTool - DMX utility under test", BuildType::CUSTOMER, false);
    presenter.install();
    frame->SetSize(0, 0, 1289, 960);
    frame->Show();
    pump();
    ASSERT_TRUE(frame->ProcessCommand(ids().ID_APP_DMXUTILITY));
    ASSERT_TRUE(pump_until([&] {
      panel = dynamic_cast<DmxUtilityPane*>(frame->main_pane()->cached_panel(ids().ID_APP_DMXUTILITY));
      return panel && frame->main_pane()->current_panel() == panel && panel->IsShown();
    }));
    panel->set_clock(clock);
  }

  static const MENU_ITEM_INFO& ids() { return MENU_ITEM_INFO::get(); }

  DmxShowChPane* view(ChannelType type) { return panel->channel_view(type)->slider_view(); }

  // Everything the panel's controls asked for has reached the line; moves
  // the clock past the frame time when the sender waits for it.
  bool settled() {
    bool idle = pump_until(
        [&] {
          if (clock.sleepers().size() == 1 && !chase_running()) clock.advance(seconds(1));
          return panel->sender().idle();
        },
        std::chrono::seconds(20));
    return idle && line->wait_for_frames(sent_since());
  }

  // Frames sent from here on are counted from 1.
  void forget_frames() {
    ASSERT_TRUE(settled());
    clock.advance(seconds(1));
    ASSERT_TRUE(line->monitor().clear());
    sent_before = panel->sender().frames_sent();
  }
  std::uint64_t sent_since() { return panel->sender().frames_sent() - sent_before; }

  void fill_chase(const std::string& level, const std::string& loops, const std::string& delay,
                  const std::string& count) {
    auto* chase = panel->chase_view();
    chase->field(LabelStr::DMX_LEVEL)->ChangeValue(level);
    chase->field(LabelStr::NO_OF_LOOPS)->ChangeValue(loops);
    chase->field(LabelStr::DELAY)->ChangeValue(delay);
    chase->field(LabelStr::CHANNEL_COUNT)->ChangeValue(count);
  }

  bool chase_running() { return panel->line().busy(); }

  // The last frame on the line, as the simulator saw it.
  Bytes on_line() {
    auto last = line->monitor().last();
    return last ? last->slots : Bytes();
  }

  // The shown sliders and level fields of `type`'s view hold the levels of
  // the last frame on the line: the master slot 1, the four-channel view
  // slots 1 to 4, the 512-channel view the slots of its visible rows.
  void expect_view_shows_line(ChannelType type) {
    SCOPED_TRACE(static_cast<int>(type));
    auto slots = on_line();
    ASSERT_EQ(slots.size(), 512u);
    auto* v = view(type);
    for (std::size_t i = 0; i < v->sliders().size(); ++i) {
      if (!v->sliders()[i]->IsShown()) continue;
      auto channel = i + static_cast<std::size_t>(DmxShowChPane::MAX_N_SLIDERS_H * v->scroll_offset());
      EXPECT_EQ(v->sliders()[i]->GetValue(), slots[channel]) << "slot " << channel + 1;
      EXPECT_EQ(v->level_fields()[i]->GetValue(), std::to_string(slots[channel])) << "slot " << channel + 1;
    }
  }

  // The main pane shows the other panel, then this one again.
  void leave_and_return() {
    ASSERT_TRUE(frame->ProcessCommand(ids().ID_APP_FIXLIST));
    ASSERT_TRUE(pump_until([&] { return frame->main_pane()->current_panel() != panel && !panel->IsShown(); }));
    ASSERT_TRUE(frame->ProcessCommand(ids().ID_APP_DMXUTILITY));
    ASSERT_TRUE(pump_until([&] { return frame->main_pane()->current_panel() == panel && panel->IsShown(); }));
  }

  void register_other_panel() {
    frame->main_pane()->register_panel(ids().ID_APP_FIXLIST, panel_mapping<OtherPanel>("OtherPanel"));
  }

  bool chase_idle() {
    auto* chase = panel->chase_view();
    return pump_until([&] {
      return chase->start_button()->GetLabel() == "Start" && chase->start_button()->IsEnabled() &&
             chase->field(LabelStr::DMX_LEVEL)->IsEnabled() && !chase_running();
    });
  }

  // Runs a started chase or gradient step by step: each frame out, then a
  // pause of `pause_s` on the test's clock, until it is idle again.
  void step_through(double pause_s, std::size_t frames) {
    for (std::uint64_t n = 1; n <= frames; ++n) {
      ASSERT_TRUE(pump_until([&] { return line->monitor().count() >= n && clock.sleepers().size() == 1; },
                             std::chrono::seconds(20)))
          << n;
      EXPECT_EQ(clock.next_wait(), seconds(pause_s)) << n;
      clock.advance(seconds(pause_s));
    }
    ASSERT_TRUE(chase_idle());
  }

  ScopedPresenter presenter;
  ManualClock clock;
  std::unique_ptr<SimLine> line;
  wxWeakRef<MainFrame> frame;
  DmxUtilityPane* panel = nullptr;
  std::size_t sent_before = 0;
};


}  // namespace

// The master slider drives all 512 slots with one frame per move; the four
// sliders of the RGBW/A view repeat their pattern over the universe.
TEST_F(DmxUtilityTest, MasterAndFourChannelViews) {
  open_panel();
  EXPECT_EQ(panel->shown_view(), panel->channel_view(ChannelType::MASTER_CHANNEL));
  EXPECT_FALSE(panel->channel_view(ChannelType::MASTER_CHANNEL)->partial_box()->IsShown());
  forget_frames();
  move_slider(view(ChannelType::MASTER_CHANNEL)->sliders()[0], 128);
  ASSERT_TRUE(settled());
  auto frames = line->frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].start_code, 0);
  EXPECT_EQ(frames[0].slots, Bytes(512, 128));

  choose(panel->feature_choice(), RGBW_4CH);
  EXPECT_EQ(panel->shown_view(), panel->channel_view(ChannelType::FOUR_CHANNELS));
  forget_frames();
  int level = 10;
  for (auto* s : view(ChannelType::FOUR_CHANNELS)->sliders()) {
    move_slider(s, level);
    level += 10;
    ASSERT_TRUE(settled());
  }
  frames = line->frames();
  ASSERT_EQ(frames.size(), 4u) << "one frame per move";
  EXPECT_EQ(frames.back().slots, pattern_frame({10, 20, 30, 40}));
  EXPECT_EQ(frames.front().slots, pattern_frame({10, 128, 128, 128})) << "the others as the master left them";
}

// With the configured debug mode and "Enable Partial frame" ticked, the
// master slider sends a frame of the typed length; a length outside 1 to
// 512 sends nothing.
TEST_F(DmxUtilityTest, PartialFrames) {
  open_panel(true);
  auto* master = panel->channel_view(ChannelType::MASTER_CHANNEL);
  ASSERT_TRUE(master->partial_box()->IsShown());
  EXPECT_FALSE(master->partial_field()->IsEnabled());
  toggle_check(master->partial_box());
  EXPECT_TRUE(master->partial_field()->IsEnabled());
  forget_frames();

  master->partial_field()->ChangeValue("24");
  move_slider(view(ChannelType::MASTER_CHANNEL)->sliders()[0], 128);
  ASSERT_TRUE(settled());
  auto frames = line->frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].start_code, 0);
  EXPECT_EQ(frames[0].slots, Bytes(24, 128));

  for (const char* bad : {"0", "513", "x", ""}) {
    master->partial_field()->ChangeValue(bad);
    move_slider(view(ChannelType::MASTER_CHANNEL)->sliders()[0], 7);
  }
  ASSERT_TRUE(settled());
  EXPECT_EQ(line->monitor().count(), 1u) << "no frame for a bad length";
}

// The 512-channel view: one slider move sends one frame of 512 values;
// scrolling to the end shows channels 501 to 512 and hides the last 8
// sliders; a drag over 100 values sends one frame per frame time.
TEST_F(DmxUtilityTest, IndividualChannels) {
  open_panel();
  choose(panel->feature_choice(), INDIVIDUAL_CH);
  auto* v = view(ChannelType::INDIVIDUAL_CHANNEL);
  ASSERT_EQ(v->sliders().size(), 20u);
  ASSERT_NE(v->scroll_bar(), nullptr);
  forget_frames();

  move_slider(v->sliders()[0], 200);
  ASSERT_TRUE(settled());
  EXPECT_EQ(sent_since(), 1u);
  Bytes expected(512, 0);
  expected[0] = 200;
  EXPECT_EQ(line->monitor().last()->slots, expected);

  // The wheel, towards the user, one row at a time to the end.
  for (int i = 0; i < 60; ++i) {
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.SetEventObject(v);
    v->HandleWindowEvent(wheel);
  }
  EXPECT_EQ(v->scroll_offset(), 50);
  EXPECT_EQ(v->scroll_bar()->GetThumbPosition(), 50);
  EXPECT_EQ(v->labels()[0]->GetLabel(), "CH501");
  EXPECT_EQ(v->labels()[11]->GetLabel(), "CH512");
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(v->sliders()[i]->IsShown(), i < 12) << i;
  move_slider(v->sliders()[11], 255);
  ASSERT_TRUE(settled());
  expected[511] = 255;
  EXPECT_EQ(line->monitor().last()->slots, expected);

  // Back to the top: the first slider still shows channel 1's level.
  v->scroll_bar()->SetThumbPosition(0);
  wxScrollEvent top(wxEVT_SCROLL_CHANGED, v->scroll_bar()->GetId(), 0, wxVERTICAL);
  top.SetEventObject(v->scroll_bar());
  v->scroll_bar()->HandleWindowEvent(top);
  EXPECT_EQ(v->scroll_offset(), 0);
  EXPECT_EQ(v->sliders()[0]->GetValue(), 200);

  // A drag: 100 moves within one frame time put two frames on the line, the
  // first move at once and the last one a frame time later.
  forget_frames();
  move_slider(v->sliders()[1], 1);
  ASSERT_TRUE(line->wait_for_frames(1));
  for (int value = 2; value <= 100; ++value) move_slider(v->sliders()[1], value);
  ASSERT_TRUE(pump_until([&] { return clock.sleepers().size() == 1; }));
  EXPECT_EQ(clock.next_wait(), seconds(1.0 / 40)) << "the widget's rate is 40 frames per second";
  EXPECT_EQ(line->monitor().count(), 1u);
  clock.advance(seconds(1.0 / 40));
  ASSERT_TRUE(settled());
  auto frames = line->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].slots[1], 1);
  EXPECT_EQ(frames[1].slots[1], 100);
  EXPECT_EQ(frames[1].slots[0], 200);
  EXPECT_EQ(frames[1].slots[511], 255);
}

// A chase lights slots 1 to the channel count in turn at the level, one per
// pause; a gradient walks one slot through its levels; each loops as asked.
TEST_F(DmxUtilityTest, ChaseAndGradient) {
  open_panel(false, 77);
  choose(panel->feature_choice(), CHASE_GRAD);
  auto* chase = panel->chase_view();
  EXPECT_EQ(chase->field(LabelStr::DMX_LEVEL)->GetValue(), "77") << "the configured default level";
  forget_frames();

  fill_chase("100", "2", "0.5", "3");
  click_button(chase->start_button());
  EXPECT_EQ(chase->start_button()->GetLabel(), "Stop");
  step_through(0.5, 6);
  auto frames = line->frames();
  EXPECT_EQ(lit_slots(frames), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  for (const auto& f : frames) {
    EXPECT_EQ(f.slots.size(), 512u);
    EXPECT_EQ(f.start_code, 0);
    EXPECT_EQ(f.slots[static_cast<std::size_t>(lit_slots({f})[0] - 1)], 100);
  }

  struct Case {
    const char* levels;
    std::vector<int> expected;
  } cases[] = {{"0-255-50", {0, 50, 100, 150, 200, 250}}, {"255-0-50", {255, 205, 155, 105, 55, 5}}, {"3-5", {3, 4, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    forget_frames();
    fill_chase(c.levels, "1", "0.1", "7");
    click_button(chase->start_button());
    step_through(0.1, c.expected.size());
    std::vector<int> seen;
    for (const auto& f : line->frames()) {
      seen.push_back(f.slots[6]);
      Bytes others = f.slots;
      others[6] = 0;
      EXPECT_EQ(others, Bytes(512, 0)) << "only slot 7 is driven";
    }
    EXPECT_EQ(seen, c.expected);
  }
}

// Stop ends a chase before its next frame; the view is ready again.
TEST_F(DmxUtilityTest, StopTakesEffectAtTheNextStep) {
  open_panel();
  choose(panel->feature_choice(), CHASE_GRAD);
  auto* chase = panel->chase_view();
  forget_frames();
  fill_chase("50", "5", "2", "512");
  click_button(chase->start_button());
  ASSERT_TRUE(pump_until([&] { return line->monitor().count() >= 2 || clock.sleepers().size() == 1; }));
  clock.advance(seconds(2));
  ASSERT_TRUE(pump_until([&] { return line->monitor().count() >= 2 && clock.sleepers().size() == 1; }));
  click_button(chase->start_button());  // Stop
  ASSERT_TRUE(chase_idle());
  clock.advance(seconds(60));
  ASSERT_TRUE(settled());
  EXPECT_EQ(lit_slots(line->frames()), (std::vector<int>{1, 2}));
}

// Bad fields are refused with a message before anything is sent, and the
// view is ready again.
TEST_F(DmxUtilityTest, BadChaseFieldsAreRefused) {
  open_panel();
  choose(panel->feature_choice(), CHASE_GRAD);
  auto* chase = panel->chase_view();
  struct Case {
    const char *level, *loops, *delay, *count;
    std::string message;
  } cases[] = {
      {"1-2-3-4", "1", "1", "3", "Error: Invalid number of arguments entered for DMX Level (1 - 255):"},
      {"300", "1", "1", "3", "Error: Enter integer value or range between and including 0 to 255 for DMX Level (1 - 255):"},
      {"-5", "1", "1", "3", "Error: Enter integer value or range between and including 0 to 255 for DMX Level (1 - 255):"},
      {"10", "x", "1", "3", "Error: Enter integer value for No. of Loops:"},
      {"10", "1", "soon", "3", "Error: Enter float value for Delay (seconds):"},
      {"10", "1", "1", "513", "Error: Enter integer value between and including 1 to 512 for Channel Count (1 - 512):"},
      {"10", "1", "1", "0", "Error: Enter integer value between and including 1 to 512 for Channel Count (1 - 512):"},
      {"10", "0", "1", "3", "Error: No. of Loops: must be at least 1. Nothing was sent."},
      // Beyond an int and beyond the clock's range: refused, not wrapped into a small count or no pause.
      {"10", "4294967297", "1", "3", "Error: No. of Loops: must be at most 1000000. Nothing was sent."},
      {"10", "1", "1e300", "3", "Error: Delay (seconds): must be at most 3600 s. Nothing was sent."},
      {"10", "1", "0", "3", "Error: Delay (seconds): must be at least the line's frame time of 0.025 s."},
      {"10", "1", "-1", "3", "Error: Delay (seconds): must be at least the line's frame time of 0.025 s."},
      {"10", "1", "0.01", "3", "Error: Delay (seconds): must be at least the line's frame time of 0.025 s."},
      {"0-10-0", "1", "1", "3", "Error: The gradient step (the third number of DMX Level (1 - 255):) must be at least 1."},
  };
  forget_frames();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fill_chase(c.level, c.loops, c.delay, c.count);
    auto boxes = presenter->boxes().size();
    click_button(chase->start_button());
    ASSERT_TRUE(presenter->wait_for_boxes(boxes + 1));
    EXPECT_EQ(presenter->boxes().back().rfind(c.message, 0), 0u) << presenter->boxes().back();
    ASSERT_TRUE(chase_idle());
  }
  EXPECT_EQ(line->monitor().count(), 0u);
  EXPECT_EQ(sent_since(), 0u);
}

// Leaving the panel stops a running chase, and nothing more of it is sent;
// coming back, the panel works again.
TEST_F(DmxUtilityTest, LeavingThePanelStopsEverything) {
  open_panel();
  frame->main_pane()->register_panel(ids().ID_APP_FIXLIST, panel_mapping<OtherPanel>("OtherPanel"));
  choose(panel->feature_choice(), CHASE_GRAD);
  forget_frames();
  fill_chase("50", "3", "1", "100");
  click_button(panel->chase_view()->start_button());
  ASSERT_TRUE(pump_until([&] { return line->monitor().count() >= 1 && clock.sleepers().size() == 1; }));

  ASSERT_TRUE(frame->ProcessCommand(ids().ID_APP_FIXLIST));
  ASSERT_TRUE(pump_until([&] { return frame->main_pane()->current_panel() != panel && !panel->IsShown(); }));
  ASSERT_TRUE(pump_until([&] { return !chase_running(); }));
  EXPECT_FALSE(panel->sender().is_open());
  clock.advance(seconds(60));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(line->monitor().count(), 1u);

  ASSERT_TRUE(frame->ProcessCommand(ids().ID_APP_DMXUTILITY));
  ASSERT_TRUE(pump_until([&] { return frame->main_pane()->current_panel() == panel && panel->IsShown(); }));
  EXPECT_TRUE(panel->sender().is_open());
  EXPECT_TRUE(chase_idle());
  choose(panel->feature_choice(), MASTER_CH);
  move_slider(view(ChannelType::MASTER_CHANNEL)->sliders()[0], 9);
  ASSERT_TRUE(settled());
  EXPECT_EQ(line->monitor().last()->slots, Bytes(512, 9));
}

// The widget unplugged during a chase: the chase stops with an error, the
// view is ready again and the panel still switches views.
TEST_F(DmxUtilityTest, UnpluggedDuringChase) {
  open_panel();
  choose(panel->feature_choice(), CHASE_GRAD);
  forget_frames();
  fill_chase("50", "100", "1", "512");
  click_button(panel->chase_view()->start_button());
  ASSERT_TRUE(pump_until([&] { return line->monitor().count() >= 1 && clock.sleepers().size() == 1; }));
  line->unplug();
  ASSERT_TRUE(pump_until(
      [&] {
        if (!presenter->boxes().empty()) return true;
        if (clock.sleepers().size() == 1) clock.advance(seconds(1));
        return false;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(presenter->boxes().back().rfind("Error: The chase/gradient has stopped: the DMX interface did not take a frame", 0),
            0u)
      << presenter->boxes().back();
  ASSERT_TRUE(chase_idle());
  choose(panel->feature_choice(), INDIVIDUAL_CH);
  EXPECT_EQ(panel->shown_view(), panel->channel_view(ChannelType::INDIVIDUAL_CHANNEL));
}

// A picture of the panel with levels set on the 512-channel view, for people
// to look at: artifacts/dmx_utility_panel.png in the build folder.
TEST_F(DmxUtilityTest, Screenshot) {
  open_panel();
  choose(panel->feature_choice(), INDIVIDUAL_CH);
  auto* v = view(ChannelType::INDIVIDUAL_CHANNEL);
  for (std::size_t i = 0; i < v->sliders().size(); ++i) {
    move_slider(v->sliders()[i], static_cast<int>((i * 37 + 40) % 256));
    ASSERT_TRUE(settled());
  }
  Bytes expected(512, 0);
  for (std::size_t i = 0; i < 20; ++i) expected[i] = static_cast<std::uint8_t>((i * 37 + 40) % 256);
  EXPECT_EQ(line->monitor().last()->slots, expected);

  save_screenshot(frame, "dmx_utility_panel.png");
}

// The master slider is named as such, the four-channel view's by their
// colours; the 512-channel view keeps channel numbers.
TEST_F(DmxUtilityTest, SliderLabels) {
  open_panel();
  struct Case {
    ChannelType type;
    std::vector<std::string> labels;  // of the first sliders
  } cases[] = {
      {ChannelType::MASTER_CHANNEL, {"Master"}},
      {ChannelType::FOUR_CHANNELS, {"R", "G", "B", "W/A"}},
      {ChannelType::INDIVIDUAL_CHANNEL, {"CH1", "CH2", "CH3", "CH4", "CH5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    auto* v = view(c.type);
    ASSERT_GE(v->labels().size(), c.labels.size());
    for (std::size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(v->labels()[i]->GetLabel(), c.labels[i]);
  }
  EXPECT_EQ(view(ChannelType::INDIVIDUAL_CHANNEL)->labels().back()->GetLabel(), "CH20");
}

// Whatever view or chase put levels on the line, the view switched to
// shows them and its next move changes only what the user moved; so do the
// views after the panel was left and opened again.
TEST_F(DmxUtilityTest, ViewsShowWhatTheLineHolds) {
  open_panel();
  register_other_panel();
  forget_frames();
  move_slider(view(ChannelType::MASTER_CHANNEL)->sliders()[0], 127);
  ASSERT_TRUE(settled());
  ASSERT_EQ(on_line(), Bytes(512, 127));

  choose(panel->feature_choice(), INDIVIDUAL_CH);
  expect_view_shows_line(ChannelType::INDIVIDUAL_CHANNEL);
  move_slider(view(ChannelType::INDIVIDUAL_CHANNEL)->sliders()[2], 50);
  ASSERT_TRUE(settled());
  Bytes expected(512, 127);
  expected[2] = 50;
  EXPECT_EQ(on_line(), expected) << "the other slots stay at the master's level";

  choose(panel->feature_choice(), RGBW_4CH);
  expect_view_shows_line(ChannelType::FOUR_CHANNELS);
  move_slider(view(ChannelType::FOUR_CHANNELS)->sliders()[0], 10);
  ASSERT_TRUE(settled());
  EXPECT_EQ(on_line(), pattern_frame({10, 127, 50, 127}));

  choose(panel->feature_choice(), MASTER_CH);
  expect_view_shows_line(ChannelType::MASTER_CHANNEL);

  // A chase leaves its last frame: one slot lit.
  choose(panel->feature_choice(), CHASE_GRAD);
  forget_frames();
  fill_chase("90", "1", "0.5", "4");
  click_button(panel->chase_view()->start_button());
  step_through(0.5, 4);
  choose(panel->feature_choice(), INDIVIDUAL_CH);
  expect_view_shows_line(ChannelType::INDIVIDUAL_CHANNEL);
  EXPECT_EQ(view(ChannelType::INDIVIDUAL_CHANNEL)->sliders()[3]->GetValue(), 90);

  move_slider(view(ChannelType::INDIVIDUAL_CHANNEL)->sliders()[0], 33);
  ASSERT_TRUE(settled());
  leave_and_return();
  for (auto type : {ChannelType::INDIVIDUAL_CHANNEL, ChannelType::FOUR_CHANNELS, ChannelType::MASTER_CHANNEL}) {
    choose(panel->feature_choice(), type == ChannelType::INDIVIDUAL_CHANNEL ? INDIVIDUAL_CH
                                    : type == ChannelType::FOUR_CHANNELS    ? RGBW_4CH
                                                                            : MASTER_CH);
    expect_view_shows_line(type);
  }
}

// Blackout puts 512 dark slots on the line from any view, also in the
// middle of a chase, which it ends; every view shows 0 afterwards.
TEST_F(DmxUtilityTest, BlackoutDarkensTheLine) {
  open_panel();
  struct Case {
    const char* name;
    int feature;
  } cases[] = {{"master view", MASTER_CH}, {"512-channel view", INDIVIDUAL_CH}, {"running chase", CHASE_GRAD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    choose(panel->feature_choice(), c.feature);
    forget_frames();
    if (c.feature == CHASE_GRAD) {
      fill_chase("60", "100", "1", "512");
      click_button(panel->chase_view()->start_button());
      ASSERT_TRUE(pump_until([&] { return line->monitor().count() >= 1 && clock.sleepers().size() == 1; }));
    } else {
      auto* v = view(c.feature == MASTER_CH ? ChannelType::MASTER_CHANNEL : ChannelType::INDIVIDUAL_CHANNEL);
      move_slider(v->sliders()[0], 200);
      ASSERT_TRUE(settled());
    }
    ASSERT_NE(on_line(), Bytes(512, 0));

    click_button(panel->blackout_button());
    ASSERT_TRUE(chase_idle());
    ASSERT_TRUE(settled());
    clock.advance(seconds(60));
    ASSERT_TRUE(settled());
    EXPECT_EQ(on_line(), Bytes(512, 0));
    for (auto type : {ChannelType::MASTER_CHANNEL, ChannelType::FOUR_CHANNELS, ChannelType::INDIVIDUAL_CHANNEL}) {
      choose(panel->feature_choice(), type == ChannelType::INDIVIDUAL_CHANNEL ? INDIVIDUAL_CH
                                      : type == ChannelType::FOUR_CHANNELS    ? RGBW_4CH
                                                                              : MASTER_CH);
      expect_view_shows_line(type);
    }
  }
}

// A level typed beside a slider and confirmed with Enter goes out as a move
// would; anything but a whole number from 0 to 255 is refused with a
// message, sends nothing and leaves the slider alone.
TEST_F(DmxUtilityTest, TypedLevels) {
  open_panel();
  // Each accepted case starts from what the one before left on the line.
  Bytes slot5_dark = pattern_frame({200, 200, 200, 7});
  slot5_dark[4] = 0;
  struct Case {
    int feature;
    ChannelType type;
    std::size_t slider;
    const char* typed;
    std::optional<Bytes> sent;  // none: refused
    const char* message;
  } cases[] = {
      {MASTER_CH, ChannelType::MASTER_CHANNEL, 0, "200", Bytes(512, 200), ""},
      {MASTER_CH, ChannelType::MASTER_CHANNEL, 0, "256", std::nullopt,
       "Error: Enter integer value between and including 0 to 255 for Master level"},
      {MASTER_CH, ChannelType::MASTER_CHANNEL, 0, "-1", std::nullopt,
       "Error: Enter integer value between and including 0 to 255 for Master level"},
      {MASTER_CH, ChannelType::MASTER_CHANNEL, 0, "abc", std::nullopt,
       "Error: Enter integer value between and including 0 to 255 for Master level"},
      {MASTER_CH, ChannelType::MASTER_CHANNEL, 0, "", std::nullopt,
       "Error: Enter integer value between and including 0 to 255 for Master level"},
      {RGBW_4CH, ChannelType::FOUR_CHANNELS, 3, "7", pattern_frame({200, 200, 200, 7}), ""},
      {RGBW_4CH, ChannelType::FOUR_CHANNELS, 1, "12.5", std::nullopt,
       "Error: Enter integer value between and including 0 to 255 for G level"},
      {INDIVIDUAL_CH, ChannelType::INDIVIDUAL_CHANNEL, 4, "0", slot5_dark, ""},
      {INDIVIDUAL_CH, ChannelType::INDIVIDUAL_CHANNEL, 4, "1000", std::nullopt,
       "Error: Enter integer value between and including 0 to 255 for CH5 level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    choose(panel->feature_choice(), c.feature);
    forget_frames();
    auto* v = view(c.type);
    int before = v->sliders()[c.slider]->GetValue();
    auto boxes = presenter->boxes().size();
    type_and_enter(v->level_fields()[c.slider], c.typed);
    ASSERT_TRUE(settled());
    if (c.sent) {
      ASSERT_EQ(line->monitor().count(), 1u);
      EXPECT_EQ(on_line(), *c.sent);
      EXPECT_EQ(v->sliders()[c.slider]->GetValue(), std::stoi(c.typed));
      EXPECT_EQ(presenter->boxes().size(), boxes);
    } else {
      EXPECT_EQ(line->monitor().count(), 0u);
      EXPECT_EQ(v->sliders()[c.slider]->GetValue(), before);
      ASSERT_TRUE(presenter->wait_for_boxes(boxes + 1));
      EXPECT_EQ(presenter->boxes().back().rfind(c.message, 0), 0u) << presenter->boxes().back();
    }
  }
}

// "Go to channel" shows the row of the typed channel at once, from Enter or
// the Go button, also in a 1280x800 window, and its level field takes what
// is typed next; a channel outside 1 to 512 is refused with a message and
// the view stays.
TEST_F(DmxUtilityTest, GoToChannel) {
  open_panel();
  frame->SetSize(0, 0, 1280, 800);
  pump();
  ASSERT_EQ(frame->GetSize(), wxSize(1280, 800));
  choose(panel->feature_choice(), INDIVIDUAL_CH);
  const wxRect visible(panel->ClientToScreen(wxPoint(0, 0)), panel->GetClientSize());
  auto* v = view(ChannelType::INDIVIDUAL_CHANNEL);
  ASSERT_NE(v->go_to_field(), nullptr);
  forget_frames();
  auto shown_index = [&](const std::string& label) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < v->labels().size(); ++i)
      if (v->labels()[i]->IsShown() && v->labels()[i]->GetLabel() == label) return i;
    return std::nullopt;
  };

  type_and_enter(v->go_to_field(), "512");
  auto at = shown_index("CH512");
  ASSERT_TRUE(at);
  EXPECT_TRUE(v->sliders()[*at]->IsShown());
  EXPECT_EQ(wxWindow::FindFocus(), v->level_fields()[*at]);
  pump();
  EXPECT_TRUE(visible.Contains(v->level_fields()[*at]->GetScreenRect())) << "the field jumped to is in sight";
  type_and_enter(v->level_fields()[*at], "255");
  ASSERT_TRUE(settled());
  Bytes expected(512, 0);
  expected[511] = 255;
  EXPECT_EQ(on_line(), expected);

  v->go_to_field()->SetValue("37");
  click_button(v->go_to_button());
  at = shown_index("CH37");
  ASSERT_TRUE(at);
  type_and_enter(v->level_fields()[*at], "9");
  ASSERT_TRUE(settled());
  expected[36] = 9;
  EXPECT_EQ(on_line(), expected);

  for (const char* bad : {"0", "513", "x", ""}) {
    SCOPED_TRACE(bad);
    auto offset = v->scroll_offset();
    auto boxes = presenter->boxes().size();
    type_and_enter(v->go_to_field(), bad);
    ASSERT_TRUE(presenter->wait_for_boxes(boxes + 1));
    EXPECT_EQ(presenter->boxes().back().rfind("Error: Enter integer value between and including 1 to 512 for Go to channel", 0),
              0u)
        << presenter->boxes().back();
    EXPECT_EQ(v->scroll_offset(), offset);
  }
}

// A level changed within one frame time of leaving the panel, while the
// sender still waits out the frame time, reaches the line before the panel
// is gone: from the master slider and from a colour of the four-channel view.
TEST_F(DmxUtilityTest, LastMoveBeforeLeavingReachesTheLine) {
  open_panel();
  register_other_panel();
  struct Case {
    int feature;
    ChannelType type;
    std::size_t slider;
    Bytes expected;
  } cases[] = {
      {MASTER_CH, ChannelType::MASTER_CHANNEL, 0, Bytes(512, 20)},
      {RGBW_4CH, ChannelType::FOUR_CHANNELS, 2, pattern_frame({20, 20, 20, 20})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    choose(panel->feature_choice(), c.feature);
    forget_frames();
    auto* slider = view(c.type)->sliders()[c.slider];
    move_slider(slider, 10);
    ASSERT_TRUE(line->wait_for_frames(1));
    move_slider(slider, 20);
    ASSERT_TRUE(pump_until([&] { return clock.sleepers().size() == 1; }));
    EXPECT_GT(clock.next_wait(), seconds(0)) << "the second frame waits for the frame time";

    ASSERT_TRUE(frame->ProcessCommand(ids().ID_APP_FIXLIST));
    ASSERT_TRUE(pump_until([&] { return frame->main_pane()->current_panel() != panel && !panel->IsShown(); }));
    EXPECT_FALSE(panel->sender().is_open());
    ASSERT_TRUE(line->wait_for_frames(2));
    EXPECT_EQ(on_line(), c.expected);

    ASSERT_TRUE(frame->ProcessCommand(ids().ID_APP_DMXUTILITY));
    ASSERT_TRUE(pump_until([&] { return frame->main_pane()->current_panel() == panel && panel->IsShown(); }));
  }
}

// In a 1280x800 window, every control of every view can be scrolled into
// the panel's visible area, and that area lies inside the window.
TEST_F(DmxUtilityTest, EveryControlReachableAt1280x800) {
  open_panel(true);
  frame->SetSize(0, 0, 1280, 800);
  pump();
  ASSERT_EQ(frame->GetSize(), wxSize(1280, 800));
  const wxRect window = frame->GetScreenRect();
  for (int feature : {MASTER_CH, RGBW_4CH, CHASE_GRAD, INDIVIDUAL_CH}) {
    SCOPED_TRACE(DmxUtilityPane::FEATURE_LABELS[feature]);
    choose(panel->feature_choice(), feature);
    pump();
    const wxRect visible(panel->ClientToScreen(wxPoint(0, 0)), panel->GetClientSize());
    EXPECT_TRUE(window.Contains(visible)) << "panel area outside the window";
    std::vector<wxWindow*> controls;
    std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
      for (wxWindow* child : w->GetChildren()) {
        if (!child->IsShown()) continue;
        if (dynamic_cast<wxControl*>(child) || dynamic_cast<wxScrollBar*>(child)) controls.push_back(child);
        collect(child);
      }
    };
    collect(panel);
    ASSERT_GT(controls.size(), 3u);
    int ppu_x = 1, ppu_y = 1;
    panel->GetScrollPixelsPerUnit(&ppu_x, &ppu_y);
    for (wxWindow* c : controls) {
      // Where the control sits in the whole (scrolled) panel; scrolled so
      // that it begins at the top left of the visible area.
      wxPoint at = panel->CalcUnscrolledPosition(panel->ScreenToClient(c->GetScreenPosition()));
      panel->Scroll(ppu_x > 0 ? at.x / ppu_x : 0, ppu_y > 0 ? at.y / ppu_y : 0);
      pump();
      const wxRect rect = c->GetScreenRect();
      EXPECT_TRUE(visible.Contains(rect))
          << c->GetClassInfo()->GetClassName() << " \"" << c->GetLabel() << "\" at " << rect.x << "," << rect.y
          << " " << rect.width << "x" << rect.height << " outside " << visible.x << "," << visible.y << " "
          << visible.width << "x" << visible.height;
    }
    panel->Scroll(0, 0);
  }
}
