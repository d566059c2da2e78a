// The DMX testing assistant (colour switch board, power level, chase) in a
// test frame, against the simulated widget: every check reads what reached
// the simulated line.

#include <gtest/gtest.h>

#include <thread>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/functionality/dmx_assistance.hpp"
#include "tests/gui_dmx/dmx_support.hpp"
#include "tests/support/manual_clock.hpp"

using namespace ombrix;
using namespace gui_dmx;
using ombrix::test::ManualClock;
using ombrix::test::MonitoredFrame;

namespace {

// Two fixtures: slots 3-4 and slot 6.
const char* kPatchLine = R"({"fixtures": [
  {"uid": "7a7000000101", "start_address": 3, "personalities": [{"description": "Two", "footprint": 2}]},
  {"uid": "7a7000000102", "start_address": 6, "personalities": [{"description": "One", "footprint": 1}]}]})";

// A fixture whose footprint runs past slot 512.
const char* kPastEndLine = R"({"fixtures": [
  {"uid": "7a7000000101", "start_address": 510, "personalities": [{"description": "Five", "footprint": 5}]}]})";


class DmxAssistantTest : public ::testing::Test {
 protected:
  void start(const std::string& line_json = "") {
    sent_before = 0;
    line = std::make_unique<SimLine>(line_json);
    ASSERT_TRUE(line->ok()) << line->why();
    assistant = std::make_unique<DMXAssistant>(frame.get());
    frame.get()->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame.get()->GetSizer()->Add(assistant->component());
    frame.get()->Layout();
    pump();
  }

  void TearDown() override {
    if (assistant) assistant->close(true);
    assistant.reset();
    pump();
    line.reset();
  }

  // Waits until the assistant has sent everything the controls asked for
  // and the line has it.
  bool settled() {
    return pump_until([&] { return assistant->sender().idle(); }, std::chrono::seconds(20)) &&
           line->wait_for_frames(assistant->sender().frames_sent() - sent_before);
  }

  // Frames sent from here on are counted from 1.
  void forget_frames() {
    ASSERT_TRUE(settled());
    ASSERT_TRUE(line->monitor().clear());
    sent_before = assistant->sender().frames_sent();
  }

  // The chase runs on the test's clock; `n` frames are out and it pauses.
  ::testing::AssertionResult chase_paused_after(std::uint64_t n) {
    if (pump_until([&] { return line->monitor().count() >= n && clock.sleepers().size() == 1; },
                   std::chrono::seconds(20)))
      return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "frames " << line->monitor().count() << ", sleepers "
                                           << clock.sleepers().size() << ", boxes:";
    for (const auto& b : presenter->boxes()) r << " [" << b << "]";
    return r;
  }

  void enable_chase() {
    toggle_check(assistant->chase().enable_box());
    ASSERT_TRUE(settled());
    // The cleared board's frame is out; the chase starts on a fresh clock.
    clock.advance(seconds(1));
    forget_frames();
  }

  void choose_option(OptionsModularClass& module, const std::string& label) {
    for (std::size_t i = 0; i < module.OPTIONS.size(); ++i) {
      if (module.OPTIONS[i] != label) continue;
      module.check_boxes()[i]->SetValue(!module.check_boxes()[i]->GetValue());
      wxCommandEvent event(wxEVT_CHECKBOX, module.check_boxes()[i]->GetId());
      event.SetEventObject(module.check_boxes()[i]);
      module.check_boxes()[i]->HandleWindowEvent(event);
      return;
    }
    ADD_FAILURE() << "no option " << label;
  }

  // The bound only catches a hang: on a loaded machine the stopped worker
  // may take a while to be scheduled.
  bool idle_again() {
    return pump_until(
        [&] {
          return assistant->chase().submit_button()->GetLabel() == "Submit" &&
                 assistant->chase().enable_box()->IsEnabled() && !assistant->chase().line().busy();
        },
        std::chrono::seconds(30));
  }

  ScopedPresenter presenter;
  ManualClock clock;
  // What the host hands in and learns; members, as the chase worker may
  // still use them while a failed test unwinds.
  std::vector<std::shared_ptr<Device>> selected;
  bool post_chase_called = false;
  TestFrame frame;
  std::unique_ptr<SimLine> line;
  std::unique_ptr<DMXAssistant> assistant;
  std::size_t sent_before = 0;
};

}  // namespace

// Colour boxes build the four-value pattern repeated over the universe; a
// new power level re-sends the ticked colours at once; "All" sets all four.
TEST_F(DmxAssistantTest, ColourBoardAndPowerLevel) {
  start();
  auto& rgbw = assistant->rgbw();
  choose_option(rgbw, "Red");
  choose_option(rgbw, "Blue");
  ASSERT_TRUE(settled());
  EXPECT_EQ(line->monitor().last()->slots, pattern_frame({25, 0, 25, 0}));

  choose_option(assistant->power(), "All ON 50%");
  ASSERT_TRUE(settled());
  EXPECT_EQ(line->monitor().last()->slots, pattern_frame({127, 0, 127, 0}));
  EXPECT_EQ(assistant->chase().level(), 127);

  choose_option(rgbw, "Red");  // unticked
  ASSERT_TRUE(settled());
  EXPECT_EQ(line->monitor().last()->slots, pattern_frame({0, 0, 127, 0}));

  choose_option(assistant->power(), "All ON 100%");
  choose_option(rgbw, "All");
  ASSERT_TRUE(settled());
  EXPECT_EQ(line->monitor().last()->slots, pattern_frame({255, 255, 255, 255}));
  EXPECT_EQ(rgbw.selected_options(), std::vector<std::string>{"All"});
  for (const auto& f : line->frames()) {
    EXPECT_EQ(f.start_code, 0);
    EXPECT_EQ(f.slots.size(), 512u);
  }
}

// Enabling the chase clears the colour board, sends the zero pattern and
// locks the board; disabling it unlocks the board and locks the chase.
TEST_F(DmxAssistantTest, ChaseAndBoardExcludeEachOther) {
  start();
  choose_option(assistant->rgbw(), "Green");
  ASSERT_TRUE(settled());
  toggle_check(assistant->chase().enable_box());
  ASSERT_TRUE(settled());
  EXPECT_EQ(line->monitor().last()->slots, Bytes(512, 0));
  EXPECT_TRUE(assistant->rgbw().selected_options().empty());
  EXPECT_FALSE(assistant->rgbw().box()->IsEnabled());
  EXPECT_TRUE(assistant->chase().submit_button()->IsEnabled());

  // A new level now only changes the chase level.
  auto before = line->monitor().count();
  choose_option(assistant->power(), "All ON 80%");
  ASSERT_TRUE(settled());
  EXPECT_EQ(line->monitor().count(), before);
  EXPECT_EQ(assistant->chase().level(), 204);

  toggle_check(assistant->chase().enable_box());
  EXPECT_TRUE(assistant->rgbw().box()->IsEnabled());
  EXPECT_FALSE(assistant->chase().submit_button()->IsEnabled());
}

// A manual chase lights slots 1 to 4 one at a time at the chase level, one
// step per pause of the chosen speed, upwards for "Chase Left" and
// downwards for "Chase Right"; Stop ends it before another frame.
TEST_F(DmxAssistantTest, ManualChaseStepsSlotBySlot) {
  start();
  assistant->set_clock(clock);
  assistant->set_chase_running_handler([this](bool running) {
    if (!running) post_chase_called = true;
  });

  struct Case {
    const char* direction;
    const char* speed;
    double pause_s;
    std::vector<int> slots;
  } cases[] = {{"Chase Left", "Chase Slow", 3.0, {1, 2, 3, 4, 1}}, {"Chase Right", "Chase Fast", 0.1, {4, 3, 2, 1, 4}}};
  choose_option(assistant->power(), "All ON 80%");
  enable_chase();
  auto& chase = assistant->chase();
  choose_option(chase.channel(), "Chase Manual:");
  EXPECT_TRUE(chase.channel().min_field()->IsEnabled());
  chase.channel().max_field()->ChangeValue("4");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    forget_frames();
    choose_option(chase.direction(), c.direction);
    choose_option(chase.speed(), c.speed);
    click_button(chase.submit_button());
    EXPECT_EQ(chase.submit_button()->GetLabel(), "Stop");
    EXPECT_FALSE(chase.enable_box()->IsEnabled());
    for (std::uint64_t n = 1; n <= c.slots.size(); ++n) {
      ASSERT_TRUE(chase_paused_after(n)) << n;
      EXPECT_EQ(clock.next_wait(), seconds(c.pause_s));
      if (n < c.slots.size()) clock.advance(seconds(c.pause_s));
    }
    click_button(chase.submit_button());  // Stop
    ASSERT_TRUE(idle_again());
    clock.advance(seconds(10));
    auto frames = line->frames();
    EXPECT_EQ(lit_slots(frames), c.slots) << "no frame after the stop";
    for (const auto& f : frames) {
      EXPECT_EQ(f.slots.size(), 512u);
      EXPECT_EQ(f.slots[static_cast<std::size_t>(lit_slots({f})[0] - 1)], 204);
    }
    EXPECT_TRUE(post_chase_called);
  }
}

// "Chase Patch" covers the slots of every fixture the interface found;
// "Chase Selection" only those of the fixtures the host hands in.
TEST_F(DmxAssistantTest, PatchAndSelectionSpans) {
  start(kPatchLine);
  auto network = OmbrixBackend::instance().network();
  ASSERT_EQ(network->perform_discovery(), 2);
  selected = {network->get_devices()[1]};
  assistant->set_clock(clock);
  assistant->set_chase_devices([this] { return selected; });
  enable_chase();
  auto& chase = assistant->chase();

  struct Case {
    const char* option;
    std::vector<int> slots;
  } cases[] = {{"Chase Patch", {3, 4, 5, 6, 3}}, {"Chase Selection", {6, 6}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    forget_frames();
    choose_option(chase.channel(), c.option);
    click_button(chase.submit_button());
    for (std::uint64_t n = 1; n <= c.slots.size(); ++n) {
      ASSERT_TRUE(chase_paused_after(n)) << n;
      if (n < c.slots.size()) clock.advance(seconds(3));
    }
    click_button(chase.submit_button());
    ASSERT_TRUE(idle_again());
    clock.advance(seconds(10));
    EXPECT_EQ(lit_slots(line->frames()), c.slots);
  }
}

// Spans that are empty, reach past slot 512 or come from bad fields, and a
// pause shorter than the line's frame time, are refused with a message and
// nothing is sent; the assistant is ready again at once.
TEST_F(DmxAssistantTest, BadChasesAreRefused) {
  struct Case {
    const char* name;
    const char* line;
    const char* option;
    const char* min;
    const char* max;
    int rate;
    std::string message;
  } cases[] = {
      {"empty range", "", "Chase Manual:", "5", "5", 40, "Error: Nothing to chase"},
      {"min past 512", "", "Chase Manual:", "600", "512", 40,
       "Error: Enter integer value between and including 0 to 512 for Min Channel"},
      {"max below min", "", "Chase Manual:", "10", "5", 40,
       "Error: Enter integer value between and including 10 to 512 for Max Channel"},
      {"no fixture selected", "", "Chase Selection", "0", "512", 40, "Error: Nothing to chase"},
      {"fixture past 512", kPastEndLine, "Chase Patch", "0", "512", 40,
       "Error: The chase would cover slots 510 to 514, but a DMX universe has slots 1 to 512"},
      {"pause below frame time", "", "Chase Manual:", "0", "4", 5,
       "Error: A chase step of 0.1 s is shorter than the line's frame time of 0.200 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    start(c.line);
    auto network = OmbrixBackend::instance().network();
    network->perform_discovery();
    if (c.rate != 40) ASSERT_TRUE(network->setMasterRefreshRate(c.rate));
    enable_chase();
    auto& chase = assistant->chase();
    choose_option(chase.channel(), c.option);
    chase.channel().min_field()->ChangeValue(c.min);
    chase.channel().max_field()->ChangeValue(c.max);
    choose_option(chase.speed(), "Chase Fast");
    auto boxes = presenter->boxes().size();
    click_button(chase.submit_button());
    ASSERT_TRUE(presenter->wait_for_boxes(boxes + 1));
    EXPECT_EQ(presenter->boxes().back().rfind(c.message, 0), 0u) << presenter->boxes().back();
    EXPECT_TRUE(idle_again());
    EXPECT_EQ(line->monitor().count(), 0u);
  }
}

// The widget unplugged during a chase: the chase stops with an error, and the
// assistant is usable again.
TEST_F(DmxAssistantTest, UnpluggedDuringChase) {
  start();
  assistant->set_clock(clock);
  enable_chase();
  auto& chase = assistant->chase();
  choose_option(chase.channel(), "Chase Manual:");
  chase.channel().max_field()->ChangeValue("8");
  click_button(chase.submit_button());
  ASSERT_TRUE(chase_paused_after(2 - 1));

  line->unplug();
  bool error_shown = pump_until(
      [&] {
        if (!presenter->boxes().empty()) return true;
        if (clock.sleepers().size() == 1) clock.advance(seconds(3));
        return false;
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(error_shown);
  EXPECT_EQ(presenter->boxes().back().rfind("Error: The chase has stopped: the DMX interface did not take a frame", 0),
            0u)
      << presenter->boxes().back();
  ASSERT_TRUE(idle_again());
  toggle_check(chase.enable_box());
  EXPECT_TRUE(assistant->rgbw().box()->IsEnabled());
}
