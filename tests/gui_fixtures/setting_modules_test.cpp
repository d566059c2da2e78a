// The device setting modules on their own, in a window of the test's own,
// working on fixtures of the simulated Mk2 line: every write is read back
// from the fixture over RDM by an object of the test's own.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "component_library/functionality/control_box.hpp"
#include "component_library/functionality/device_config.hpp"
#include "component_library/functionality/output_resp_time.hpp"
#include "component_library/functionality/reset_ctrl.hpp"
#include "component_library/functionality/sensor_info.hpp"
#include "component_library/functionality/start_up_mode.hpp"
#include "component_library/functionality/temp_ctrl.hpp"
#include "tests/gui_fixtures/fixtures_support.hpp"
#include "ui/common/ombrix_panel.hpp"

using namespace ombrix;
using namespace gui_fixtures;
using namespace std::chrono_literals;

namespace {

class SettingModulesTest : public PanelBench {
 protected:
  void SetUp() override {
    select_interface(0);
    auto nwk = network();
    ASSERT_EQ(off_gui([nwk] { return nwk->perform_discovery(); }), 8);
    devices_ = nwk->get_devices();
    host_ = new wxFrame(nullptr, wxID_ANY, "Device setting modules", wxPoint(0, 0), wxSize(1900, 1060));
    // The modules live in a panel, as in the program: they share its line,
    // so two of them never read one fixture at the same time.
    window_ = new OmbrixPanel(host_, "Device setting modules", "SettingModules");
    host_->SetSizer(new wxBoxSizer(wxVERTICAL));
    host_->GetSizer()->Add(window_, 1, wxEXPAND);
    sizer_ = new wxFlexGridSizer(3, 10, 10);
    window_->add_content_widget_next_row(sizer_);
    host_->Show();
  }
  void TearDown() override {
    modules_.clear();
    host_->Destroy();
    settle(50ms);
  }
  template <class M>
  M& add() {
    auto m = std::make_unique<M>(window_);
    M& ref = *m;
    sizer_->Add(m->component(), 0, wxALL, 5);
    window_->Layout();
    host_->Layout();
    modules_.push_back(std::move(m));
    return ref;
  }
  void finish(ModularBaseClass& m) {
    ASSERT_TRUE(pump_all_until([&] { return !m.line().busy(); }, 60s));
    settle(50ms);
  }
  std::shared_ptr<Device> fixture(size_t i) { return fixture_side(*network(), devices_.at(i)->get_uid()); }

  std::vector<std::shared_ptr<Device>> devices_;
  wxFrame* host_ = nullptr;
  OmbrixPanel* window_ = nullptr;
  wxFlexGridSizer* sizer_ = nullptr;
  std::vector<std::unique_ptr<ModularBaseClass>> modules_;
};

void set_field(SlidersModularClass& m, const std::string& label, int value) {
  type_into(m.slider(label).field, std::to_string(value));
}

}  // namespace

// Refresh shows the first fixture's value; "Set" writes every selected
// fixture, each write logged with its UID.
TEST_F(SettingModulesTest, OutputResponseAndPowerLimitWriteEverySelectedFixture) {
  auto& response = add<OutputRespCtrl>();
  auto& power = add<PowerLimitCtrl>();
  response.set_current_devices({devices_[0], devices_[1]});
  power.set_current_devices({devices_[0], devices_[1]});
  auto fx0 = fixture(0), fx1 = fixture(1);
  const int shown = off_gui([fx0] { return fx0->get_output_response_time().value_or(-1); });
  response.refresh_values();
  power.refresh_values();
  finish(response);
  finish(power);
  EXPECT_EQ(response.slider(OutputRespCtrl::SMOOTHNESS).slider->GetValue(), shown);

  set_field(response, OutputRespCtrl::SMOOTHNESS, 7);
  set_field(power, PowerLimitCtrl::POWER_LIMIT, 64);
  click(response.set_button(), wxEVT_BUTTON);
  click(power.set_button(), wxEVT_BUTTON);
  finish(response);
  finish(power);
  for (auto& fx : {fx0, fx1}) {
    auto got = off_gui([fx] { return std::pair{fx->get_output_response_time(), fx->get_power_limit()}; });
    EXPECT_EQ(got.first, 7) << fx->get_uid_str();
    EXPECT_EQ(got.second, 64) << fx->get_uid_str();
  }
  EXPECT_TRUE(cap_.contains("Set Smoothness Level on the device " + fx1->get_uid_str() + " : Successful"));
  EXPECT_TRUE(cap_.contains("Set Power Limit on the device " + fx0->get_uid_str() + " : Successful"));
}

// The thresholds show as temperatures; a throttle not above its recovery
// asks first, and No sends nothing while Yes writes all four in one command.
TEST_F(SettingModulesTest, TemperatureThresholdsAskBeforeAnInvertedWrite) {
  auto& temp = add<TempCtrl>();
  temp.set_current_device(devices_[2]);
  auto fx = fixture(2);
  ASSERT_TRUE(off_gui([fx] { return fx->set_ntc_thresh(90, 80, 100, 95); }));
  temp.refresh_values();
  finish(temp);
  EXPECT_EQ(temp.slider(TempCtrl::DRIVER_THROTTLE).slider->GetValue(), 90);
  EXPECT_EQ(temp.slider(TempCtrl::LED_RECOVERY).slider->GetValue(), 95);

  set_field(temp, TempCtrl::DRIVER_THROTTLE, 80);
  set_field(temp, TempCtrl::DRIVER_RECOVERY, 80);
  presenter_->answer(false);
  click(temp.set_button(), wxEVT_BUTTON);
  finish(temp);
  ASSERT_EQ(presenter_->boxes().size(), 1u);
  EXPECT_EQ(presenter_->boxes()[0], std::string("question Warning!: ") + TempCtrl::LOW_THRESHOLD_QUESTION);
  EXPECT_EQ(off_gui([fx] { return fx->get_ntc_thresh(); }), (Bytes{10, 8, 12, 11})) << "No sent something";

  presenter_->answer(true);
  click(temp.set_button(), wxEVT_BUTTON);
  finish(temp);
  EXPECT_EQ(off_gui([fx] { return fx->get_ntc_thresh(); }), (Bytes{8, 8, 12, 11}));
  EXPECT_TRUE(cap_.contains("Set NTC Threshold on the device: " + fx->get_uid_str() + " Successful"));
}

// Identify and the resets reach the fixture: "Turn On" switches identify
// on, "Hard Reset" sends the cold reset (the fixture starts its boot
// loader); the state read back presses the matching buttons.
TEST_F(SettingModulesTest, ControlBoxWritesReachTheFixture) {
  auto& controls = add<ControlBox>();
  controls.set_current_device(devices_[3]);
  auto fx = fixture(3);
  const auto& identify = controls.buttons()[2];
  press(identify.option_1);
  finish(controls);
  EXPECT_EQ(off_gui([fx] { return fx->get_identify(); }), true);
  EXPECT_TRUE(identify.option_1->GetValue());
  EXPECT_FALSE(identify.option_2->GetValue());
  EXPECT_TRUE(cap_.contains("Turn On Identify Device on the device " + fx->get_uid_str() + " : Successful"));

  controls.clear();
  controls.refresh_values();
  finish(controls);
  EXPECT_TRUE(identify.option_1->GetValue()) << "the identify state read back";

  const auto& reset = controls.buttons()[3];
  press(reset.option_2);
  finish(controls);
  EXPECT_TRUE(cap_.contains("Hard Reset Reset Device on the device " + fx->get_uid_str() + " : Successful"));
  EXPECT_TRUE(off_gui([fx] { return fx->is_bootloader_stat(0.2, 20); })) << "a cold reset starts the boot loader";
}

// "Save" stores the settings as the factory default (the fixture then runs
// its defaults), and the log names each fixture with its result.
TEST_F(SettingModulesTest, FactoryDefaultRows) {
  auto& settings = add<DeviceSettingCtrl>();
  settings.set_current_devices({devices_[4], devices_[5]});
  auto fx = fixture(4);
  click(settings.button(1), wxEVT_BUTTON);  // Save Settings As Factory Default
  finish(settings);
  EXPECT_EQ(off_gui([fx] { return fx->get_factory_mode(); }), true);
  EXPECT_TRUE(cap_.contains("Save current settings as Factory default to device " + devices_[5]->get_uid_str() +
                            " : successfully"));
  click(settings.button(0), wxEVT_BUTTON);  // Erase Factory Default Settings
  finish(settings);
  EXPECT_EQ(off_gui([fx] { return fx->get_factory_mode(); }), false);
}

// The start-up mode: "On" and "Set" store the mode on the fixture after
// capturing the preset; the state read back presses "On".
TEST_F(SettingModulesTest, StartUpModeIsStored) {
  auto& startup = add<StartUpModeCtrl>();
  startup.set_current_device(devices_[6]);
  auto fx = fixture(6);
  set_field(startup, "CH 1:", 200);
  press(startup.on_button());
  EXPECT_TRUE(startup.on_button()->GetValue());
  EXPECT_FALSE(startup.off_button()->GetValue());
  click(startup.set_button(), wxEVT_BUTTON);
  finish(startup);
  EXPECT_EQ(off_gui([fx] { return fx->get_dmx_startup_mode(); }), true);
  EXPECT_TRUE(cap_.contains("== Setting Startup Mode on the device: " + fx->get_uid_str()));
  EXPECT_TRUE(cap_.contains("Preset capture Successful"));
  EXPECT_TRUE(cap_.contains("Set DMX startup mode Successful"));

  startup.clear();
  startup.refresh_values();
  finish(startup);
  EXPECT_TRUE(startup.on_button()->GetValue());
  EXPECT_EQ(startup.slider("CH 1:").slider->GetValue(), 0);
}

// Voltage and current show the fixture's monitor bytes; the sensor list and
// the other modules filled from a fixture make the module picture.
TEST_F(SettingModulesTest, DisplaysShowTheFixturesValues) {
  auto& info = add<DeviceConfigCtrl>();
  auto& sensors = add<SensorInfoCtrl>();
  add<ControlBox>();
  auto& temp = add<TempCtrl>();
  auto& power = add<PowerLimitCtrl>();
  add<DeviceSettingCtrl>();
  auto& monitor = add<VoltageCurrentDisplayCtrl>();
  for (auto& m : modules_) m->set_current_device(devices_[7]);
  monitor.refresh_values();
  sensors.update_data();
  info.update_info();
  temp.refresh_values();
  power.refresh_values();
  info.enable(true);
  for (auto& m : modules_) finish(*m);
  auto* voltage = dynamic_cast<wxTextCtrl*>(monitor.widget("Voltage"));
  ASSERT_NE(voltage, nullptr);
  const std::string v = voltage->GetValue().utf8_string();
  EXPECT_EQ(v.front(), '[');
  EXPECT_EQ(std::count(v.begin(), v.end(), ','), 1) << v;
  ASSERT_FALSE(sensors.rows().empty());
  EXPECT_EQ(sensors.rows()[0][0], "LED Temperature");
  EXPECT_FALSE(info.field(DeviceConfigCtrl::MANUFACTURER)->GetValue().empty());
  window_->Layout();
  save_screenshot(host_, artifacts_dir() / "gui_panels" / "device_setting_modules.png");
}

// Pressing "Update" twice in quick succession: the second press stops the
// periodic update.
TEST_F(SettingModulesTest, SecondUpdatePressStopsThePeriodicUpdate) {
  auto& sensors = add<SensorInfoCtrl>();
  sensors.set_current_device(devices_[0]);
  sensors.enable(true);
  press(sensors.update_button());
  EXPECT_TRUE(sensors.periodic_running());
  press(sensors.update_button());
  EXPECT_FALSE(sensors.periodic_running());
  EXPECT_FALSE(sensors.update_button()->GetValue());
  finish(sensors);
}

// The checks Save makes before anything is sent.
TEST(DeviceConfigInput, Checks) {
  const DeviceConfigKept kept{.start_address = 10, .label = "A", .personality = 1, .footprint = 4,
                              .personality_count = 3};
  struct Case {
    DeviceConfigInput input;
    std::string expect;  // empty: accepted
  };
  const std::vector<Case> cases{
      {{"10", "A", 1}, ""},
      {{" 509 ", "A", 1}, ""},
      {{"510", "A", 1}, "runs past channel 512"},
      {{"510", "A", 2}, ""},  // a new personality's footprint is checked on the line
      {{"0", "A", 1}, "outside 1 to 512"},
      {{"", "A", 1}, "not a whole number"},
      {{"10", "", 1}, "cannot be made empty"},
      {{"10", std::string(32, 'y'), 1}, ""},
      {{"10", std::string(33, 'y'), 1}, "at most 32"},
      {{"10", "caf\xC3\xA9", 1}, "ASCII characters only"},
      {{"10", "A", 4}, "Personality 4 is outside 1 to 3"},
      {{"10", "A", 0}, ""},  // nothing chosen: left as it is
  };
  for (const auto& c : cases) {
    auto problem = check_device_config_input(c.input, kept);
    if (c.expect.empty()) {
      EXPECT_FALSE(problem) << c.input.start_address << " / " << c.input.label << ": " << problem.value_or("");
    } else {
      ASSERT_TRUE(problem) << c.input.start_address << " / " << c.input.label;
      EXPECT_NE(problem->find(c.expect), std::string::npos) << *problem;
    }
  }
}
