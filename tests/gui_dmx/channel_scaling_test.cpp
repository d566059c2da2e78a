// The channel-scaling module in a test frame against the simulated line:
// refresh shows what the fixture keeps, Set writes it, and every write is
// read back from the fixture over RDM by an object of the test's own.

#include <gtest/gtest.h>

#include <iostream>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/functionality/ch_scaling_ctrl.hpp"
#include "tests/gui_dmx/dmx_support.hpp"
#include "tests/support/sim_gui.hpp"

using namespace ombrix;
using namespace gui_dmx;
using ombrix::test::gui::artifacts_dir;
using ombrix::test::gui::fixture_side;
using ombrix::test::gui::off_gui;
using ombrix::test::gui::pump_all_until;

namespace {

// Two fixtures of current firmware; the second stops answering at its
// first SET, as one whose supply fails.
const char* kQuittingLine = R"({"fixtures": [{"uid": "7a7000000201"}, {"uid": "7a7000000202"}],
  "faults": {"quit_fixture": 2, "quit_after_sets": 0}})";

// Firmware from before amber: it keeps four channel scales.
const char* kFourChannelLine = R"({"fixtures": [{"uid": "7a7000000301", "channel_scale_channels": 4}]})";

class ChannelScalingTest : public ::testing::Test {
 protected:
  void start(const std::string& line_json, int fixtures) {
    line = std::make_unique<SimLine>(line_json);
    ASSERT_TRUE(line->ok()) << line->why();
    network = OmbrixBackend::instance().network();
    auto nwk = network;
    ASSERT_EQ(off_gui([nwk] { return nwk->perform_discovery(); }), fixtures);
    devices = network->get_devices();
    module = std::make_unique<ChannelScalingCtrl>(frame.get());
    frame.get()->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame.get()->GetSizer()->Add(module->component());
    frame.get()->Layout();
    pump();
  }

  void TearDown() override {
    if (module) pump_all_until([&] { return !module->line().busy(); }, std::chrono::seconds(60));
    module.reset();
    pump();
    devices.clear();
    network.reset();
    line.reset();
  }

  // Refreshes and waits for the outcome.
  bool refresh() {
    std::optional<bool> outcome;
    module->refresh_values([&](bool ok) { outcome = ok; });
    EXPECT_TRUE(pump_all_until([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
    return outcome.value_or(false);
  }

  // Presses "Set" and waits until every write is done.
  void press_set() {
    click_button(module->set_button());
    ASSERT_TRUE(pump_all_until([&] { return !module->line().busy(); }, std::chrono::seconds(60)));
  }

  // What a user's drag leaves behind: the thumb let go at `value`.
  void drag(const std::string& label, int value) {
    auto* slider = module->slider(label).slider;
    slider->SetValue(value);
    wxScrollEvent event(wxEVT_SCROLL_THUMBRELEASE, slider->GetId(), value);
    event.SetEventObject(slider);
    slider->HandleWindowEvent(event);
  }

  // The values shown; -1 for "None" (not read from the fixture).
  std::vector<int> shown() {
    std::vector<int> out;
    for (const auto& label : ChannelScalingCtrl::CHANNEL_LABELS) {
      auto parts = module->slider(label);
      if (parts.field->GetValue() == SlidersModularClass::NONE) {
        out.push_back(-1);
        continue;
      }
      long field = -1;
      parts.field->GetValue().ToLong(&field);
      EXPECT_EQ(field, parts.slider->GetValue()) << label;
      out.push_back(parts.slider->GetValue());
    }
    return out;
  }

  // The fixture's channel scaling, read over RDM.
  std::optional<Bytes> on_fixture(std::size_t i) {
    auto fixture = fixture_side(*network, devices.at(i)->get_uid());
    return off_gui([fixture] { return fixture->get_channel_scale(); });
  }

  ScopedPresenter presenter;
  log::ScopedCapture log;
  TestFrame frame;
  std::unique_ptr<SimLine> line;
  std::shared_ptr<Network> network;
  std::vector<std::shared_ptr<Device>> devices;
  std::unique_ptr<ChannelScalingCtrl> module;
};

}  // namespace

// The module's frame holds the five percentage sliders from 0 to 100 in
// order and the "Set" button.
TEST_F(ChannelScalingTest, Layout) {
  start("", 2);
  EXPECT_EQ(module->box()->GetLabel(), "Channel Scaling");
  const std::vector<std::string> labels{"Red: (%)", "Green: (%)", "Blue: (%)", "White: (%)", "Amber: (%)"};
  ASSERT_EQ(module->SLIDERS_LABELS, labels);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto parts = module->slider(labels[i]);
    ASSERT_NE(parts.slider, nullptr) << labels[i];
    EXPECT_EQ(parts.label->GetLabel(), labels[i]);
    EXPECT_EQ(parts.slider->GetMin(), 0);
    EXPECT_EQ(parts.slider->GetMax(), 100);
    EXPECT_EQ(module->grid()->GetItemPosition(parts.slider), wxGBPosition(static_cast<int>(i), 1));
  }
  EXPECT_EQ(module->set_button()->GetLabel(), "Set");
}

// Refresh shows the first fixture's five values in order; values the user
// drags in go to every current fixture in one command each, and the log says
// so per fixture. A fixture that then stops answering makes the refresh
// fail, and the sliders keep what they showed.
TEST_F(ChannelScalingTest, RefreshSetAndSilentFixture) {
  start(kQuittingLine, 2);
  auto first = fixture_side(*network, devices[0]->get_uid());
  ASSERT_TRUE(off_gui([first] { return first->set_channel_scale(10, 20, 30, 40, 50); }));

  module->set_current_devices({devices[0], devices[1]});
  ASSERT_TRUE(refresh());
  EXPECT_EQ(shown(), (std::vector<int>{10, 20, 30, 40, 50}));

  drag("Red: (%)", 100);
  drag("Amber: (%)", 0);
  drag("Blue: (%)", 67);
  EXPECT_EQ(shown(), (std::vector<int>{100, 20, 67, 40, 0}));
  press_set();

  EXPECT_EQ(on_fixture(0), (Bytes{100, 20, 67, 40, 0}));
  EXPECT_TRUE(log.contains("Set Channel Scale on the device: 7a7000000201 Successful"));
  EXPECT_TRUE(log.contains("Set Channel Scale on the device: 7a7000000202 Failed"));
  EXPECT_FALSE(log.contains("Set Red: (%) on the device"));

  module->set_current_devices({devices[1], devices[0]});
  EXPECT_FALSE(refresh());
  EXPECT_EQ(shown(), (std::vector<int>{100, 20, 67, 40, 0}));
}

// Values reach the fixture as typed (a number past the range as its
// maximum), only the current fixture is written, and a refresh after a clear
// shows the fixture's values again.
TEST_F(ChannelScalingTest, TypedValuesReachTheFixture) {
  start("", 2);
  module->set_current_device(devices[1]);
  const std::vector<std::string> typed{"0", "100", "512", "1", "99"};
  for (std::size_t i = 0; i < typed.size(); ++i) {
    auto* field = module->slider(ChannelScalingCtrl::CHANNEL_LABELS[i]).field;
    field->ChangeValue(typed[i]);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetId());
    enter.SetEventObject(field);
    field->HandleWindowEvent(enter);
  }
  press_set();
  EXPECT_EQ(on_fixture(1), (Bytes{0, 100, 100, 1, 99}));
  EXPECT_EQ(on_fixture(0), (Bytes{100, 100, 100, 100, 100}));

  module->clear();
  EXPECT_EQ(shown(), (std::vector<int>{0, 0, 0, 0, 0}));
  ASSERT_TRUE(refresh());
  EXPECT_EQ(shown(), (std::vector<int>{0, 100, 100, 1, 99}));

  const auto out = artifacts_dir() / "channel_scaling_module.png";
  EXPECT_TRUE(ombrix::test::gui::save_screenshot(frame.get(), out));
  std::cout << "[ note ] screenshot: " << out.string() << "\n";
}

// Firmware that keeps four channel scales: the refresh works but leaves
// every slider at 0 and logs the hint at INFO; the five-value write is
// refused by the fixture, logged as failed, and its values stay.
TEST_F(ChannelScalingTest, FirmwareWithFourChannels) {
  start(kFourChannelLine, 1);
  ASSERT_EQ(on_fixture(0), (Bytes{100, 100, 100, 100}));
  module->set_current_device(devices[0]);
  drag("Green: (%)", 55);
  EXPECT_TRUE(refresh());
  // Nothing could be read: nothing passes for a value the user could write.
  EXPECT_EQ(shown(), (std::vector<int>{-1, -1, -1, -1, -1}));
  bool hinted = false;
  for (const auto& r : log.sink().records()) {
    if (r.message == ChannelScalingCtrl::UNSUPPORTED_FIRMWARE) hinted = r.level == spdlog::level::info;
  }
  EXPECT_TRUE(hinted);

  // Set refuses the channels still showing "None" and writes nothing.
  drag("Red: (%)", 30);
  press_set();
  EXPECT_EQ(module->status().rfind("Type a value for Green: (%)", 0), 0u) << module->status();
  EXPECT_EQ(on_fixture(0), (Bytes{100, 100, 100, 100}));

  // With every value typed, the fixture's refusal is logged.
  for (const auto& label : ChannelScalingCtrl::CHANNEL_LABELS) drag(label, 30);
  press_set();
  EXPECT_TRUE(log.contains("Set Channel Scale on the device: 7a7000000301 Failed"));
  EXPECT_EQ(on_fixture(0), (Bytes{100, 100, 100, 100}));
}
