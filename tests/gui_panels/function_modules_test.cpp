#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "component_library/functionality/display_info_modular_class.hpp"
#include "component_library/functionality/options_modular_class.hpp"
#include "component_library/functionality/sliders_modular_class.hpp"
#include "component_library/functionality/toggle_modular_class.hpp"
#include "tests/gui_panels/panels_support.hpp"

using namespace ombrix;
using gui_panels::click;
using gui_panels::finish_line_work;
using gui_panels::make_device;

namespace {

class ChoiceModule final : public OptionsModularClass {
 public:
  ChoiceModule(wxWindow* parent, std::vector<std::string> options, bool vertical, int per_line, bool multiple)
      : OptionsModularClass(parent, "ChoiceModule") {
    TITLE = "Direction";
    OPTIONS = std::move(options);
    VERTICAL = vertical;
    MAX_IN_LINE_ITEMS = per_line;
    MULTIPLE_SELECTION = multiple;
    setup_gui();
  }
  std::vector<std::string> calls;

 protected:
  void _do_selected_option_action(const std::string& label) override { calls.push_back("+" + label); }
  void _do_deselected_option_action(const std::string& label) override { calls.push_back("-" + label); }
};

// A user click: the box changes its tick, then the toolkit reports it.
void click_check(wxCheckBox* box) {
  box->SetValue(!box->GetValue());
  click(box, wxEVT_CHECKBOX);
}

std::vector<bool> ticks(const OptionsModularClass& m) {
  std::vector<bool> out;
  for (auto* c : m.check_boxes()) out.push_back(c->GetValue());
  return out;
}

const Bytes kUid1{0x7A, 0x70, 0x00, 0x00, 0x00, 0x01};
const Bytes kUid2{0x7A, 0x70, 0x00, 0x00, 0x00, 0x02};
const Bytes kUid3{0x7A, 0x70, 0x00, 0x00, 0x00, 0x03};

class LevelsModule final : public SlidersModularClass {
 public:
  explicit LevelsModule(wxWindow* parent) : SlidersModularClass(parent, "LevelsModule") {
    TITLE = "Levels";
    SLIDERS_LABELS = {"Red", "Green"};
    SLIDERS_MAX = 100;
    SLIDERS_STEP = 10;
    setup_gui();
  }
  std::vector<std::string> writes;
  std::map<std::string, int> device_values;
  bool valid = true;
  std::string fail_label;

 protected:
  bool _set_slider_value(Device& device, const std::string& label, int value) override {
    writes.push_back(device.get_uid_str() + " " + label + "=" + std::to_string(value));
    return label != fail_label;
  }
  std::map<std::string, int> _fetch_latest_values(const std::shared_ptr<Device>& device) override {
    writes.push_back("fetch " + device_uid_text(device));
    return device_values;
  }
  bool _validate_slider_values() override { return valid; }
};

class ControlBox final : public ToggleModularClass {
 public:
  ControlBox(wxWindow* parent, std::vector<std::string> features) : ToggleModularClass(parent, "ControlBox") {
    FEATURE_LABELS = std::move(features);
    OPTIONS_1_LABELS = {"On", "Enable"};
    OPTIONS_2_LABELS = {"Off", "Disable"};
    setup_gui();
  }
  std::vector<bool> results;  // one per device, in order
  std::vector<std::string> calls;

 protected:
  bool _do_set_feature_state(Device& device, const std::string& feature, bool first) override {
    calls.push_back(device.get_uid_str() + " " + feature + (first ? " 1" : " 2"));
    size_t i = calls.size() - 1;
    return i < results.size() ? results[i] : true;
  }
};

class InfoModule final : public DisplayInfoModularClass {
 public:
  InfoModule(wxWindow* parent, bool vertical) : DisplayInfoModularClass(parent, "InfoModule") {
    LABELS = {"Voltage", "Current", "Modes", "Note", "Power"};
    IS_COMBO_BOX = {false, false, true, false, false};
    IS_READ_ONLY = {true, true, false, false, true};
    VERTICAL = vertical;
    setup_gui();
  }
  std::map<std::string, DisplayValue> values;

 protected:
  std::map<std::string, DisplayValue> _fetch_latest_values(const std::shared_ptr<Device>&) override { return values; }
};

class ModuleTest : public ::testing::Test {
 protected:
  gui_panels::TestFrame frame_;
  log::ScopedCapture cap_;
  gui_panels::ScopedPresenter presenter_;
};

}  // namespace

// Options are laid out one per row, or so many per line; 8 options with 4
// per line fill two rows of four.
TEST_F(ModuleTest, OptionsLayout) {
  ChoiceModule flat(frame_.get(), {"1", "2", "3", "4", "5", "6", "7", "8"}, false, 4, false);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(flat.grid()->GetItemPosition(flat.check_boxes()[i]), wxGBPosition(i / 4, i % 4)) << i;
  }
  ChoiceModule tall(frame_.get(), {"a", "b", "c"}, true, 6, false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tall.grid()->GetItemPosition(tall.check_boxes()[i]), wxGBPosition(i, 0));
  EXPECT_EQ(tall.box()->GetLabel(), "Direction");
}

// A single-choice module keeps exactly one option ticked: clicking another
// moves the tick, clicking the ticked one keeps it and runs its action again.
TEST_F(ModuleTest, SingleChoiceActsLikeRadioButtons) {
  ChoiceModule m(frame_.get(), {"Forward", "Reverse", "Bounce"}, true, 6, false);
  m._set_default_option(0);
  EXPECT_EQ(ticks(m), (std::vector<bool>{true, false, false}));

  click_check(m.check_boxes()[2]);
  EXPECT_EQ(ticks(m), (std::vector<bool>{false, false, true}));
  click_check(m.check_boxes()[2]);
  EXPECT_EQ(ticks(m), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(m.calls, (std::vector<std::string>{"+Bounce", "+Bounce"}));
}

// With multiple selection options tick and untick independently, and
// unticking runs the deselect action.
TEST_F(ModuleTest, MultipleChoiceSelectsAndDeselects) {
  ChoiceModule m(frame_.get(), {"Red", "Green", "Blue"}, false, 6, true);
  click_check(m.check_boxes()[0]);
  click_check(m.check_boxes()[2]);
  click_check(m.check_boxes()[0]);
  EXPECT_EQ(ticks(m), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(m.calls, (std::vector<std::string>{"+Red", "+Blue", "-Red"}));
  EXPECT_EQ(m.selected_options(), (std::vector<std::string>{"Blue"}));
}

// Sliders: one row per label (text, slider over two columns, field in
// column 4) and a centred "Set" button spanning four columns below.
TEST_F(ModuleTest, SlidersLayout) {
  LevelsModule m(frame_.get());
  auto red = m.slider("Red");
  auto green = m.slider("Green");
  EXPECT_EQ(m.grid()->GetItemPosition(red.label), wxGBPosition(0, 0));
  EXPECT_EQ(m.grid()->GetItemPosition(red.slider), wxGBPosition(0, 1));
  EXPECT_EQ(m.grid()->GetItemSpan(red.slider), wxGBSpan(1, 2));
  EXPECT_EQ(m.grid()->GetItemPosition(red.field), wxGBPosition(0, 4));
  EXPECT_EQ(m.grid()->GetItemPosition(green.field), wxGBPosition(1, 4));
  EXPECT_EQ(m.grid()->GetItemPosition(m.set_button()), wxGBPosition(2, 0));
  EXPECT_EQ(m.grid()->GetItemSpan(m.set_button()), wxGBSpan(1, 4));
  EXPECT_EQ(m.set_button()->GetName(), "out_res_time_set");
  EXPECT_EQ(m.set_button()->GetLabel(), "Set");
}

// "Set" writes every field's value to every current device in order, logs
// each result with the device's UID, and shows the busy window meanwhile; a
// failed validation writes nothing.
TEST_F(ModuleTest, SetWritesEveryValueToEveryDevice) {
  LevelsModule m(frame_.get());
  m.set_current_devices({make_device(kUid1), make_device(kUid2)});
  m.slider("Red").field->ChangeValue("30");
  m.slider("Green").field->ChangeValue("70");
  m.fail_label = "Green";

  m.valid = false;
  click(m.set_button(), wxEVT_BUTTON);
  finish_line_work(m);
  EXPECT_TRUE(m.writes.empty());

  m.valid = true;
  click(m.set_button(), wxEVT_BUTTON);
  finish_line_work(m);
  // After the writes, the values shown are read back from the fixture.
  EXPECT_EQ(m.writes, (std::vector<std::string>{"7a7000000001 Red=30", "7a7000000001 Green=70",
                                                "7a7000000002 Red=30", "7a7000000002 Green=70",
                                                "fetch 7a7000000001"}));
  EXPECT_TRUE(cap_.contains("Set Red on the device 7a7000000002 : Successful"));
  EXPECT_TRUE(cap_.contains("Set Green on the device 7a7000000001 : Failed"));
  for (const auto& r : cap_.sink().records()) {
    if (r.message.find("Set Green") == 0) EXPECT_EQ(r.level, spdlog::level::err);
  }
  EXPECT_EQ(presenter_->events(), (std::vector<std::string>{"busy Saving device info.. Please Wait.", "busy end"}));
}

// Refreshing reads the first device's values; a label the device did not
// give shows "None", never a 0 that Set would write, and Set refuses it until
// a value is typed. Clearing puts everything back to the minimum.
TEST_F(ModuleTest, SlidersRefreshAndClear) {
  LevelsModule m(frame_.get());
  m.set_current_devices({make_device(kUid2), make_device(kUid1)});
  m.device_values = {{"Red", 40}};
  m.slider("Green").slider->SetValue(90);
  m.refresh_values();
  finish_line_work(m);
  EXPECT_EQ(m.writes, (std::vector<std::string>{"fetch 7a7000000002"}));
  EXPECT_EQ(m.slider("Red").slider->GetValue(), 40);
  EXPECT_EQ(m.slider("Red").field->GetValue(), "40");
  EXPECT_EQ(m.slider("Green").slider->GetValue(), 0);
  EXPECT_EQ(m.slider("Green").field->GetValue(), "None");
  EXPECT_EQ(m.unset_labels(), std::vector<std::string>{"Green"});
  wxCommandEvent press(wxEVT_BUTTON, m.set_button()->GetId());
  press.SetEventObject(m.set_button());
  m.set_button()->HandleWindowEvent(press);
  finish_line_work(m);
  EXPECT_EQ(m.writes, (std::vector<std::string>{"fetch 7a7000000002"})) << "nothing written";
  EXPECT_EQ(m.status(), "Type a value for Green first");

  m.clear();
  EXPECT_EQ(m.slider("Red").slider->GetValue(), 0);
  EXPECT_EQ(m.slider("Red").field->GetValue(), "0");
}

// Features get a label and an option pair named "ctl_on"/"ctl_off"; lists of
// different lengths build nothing and log the fixed ERROR text.
TEST_F(ModuleTest, ToggleLayoutAndLengthCheck) {
  ControlBox m(frame_.get(), {"Fan", "Test mode"});
  ASSERT_EQ(m.buttons().size(), 2u);
  EXPECT_EQ(m.buttons()[1].option_1->GetName(), "ctl_on");
  EXPECT_EQ(m.buttons()[1].option_2->GetName(), "ctl_off");
  EXPECT_EQ(m.buttons()[1].option_1->GetLabel(), "Enable");
  EXPECT_EQ(m.grid()->GetItemPosition(m.buttons()[1].option_2), wxGBPosition(1, 2));

  ControlBox broken(frame_.get(), {"Fan"});
  EXPECT_TRUE(broken.buttons().empty());
  EXPECT_TRUE(cap_.contains("Feature Labels and Options Labels are not of same length"));
}

// Pressing a button sets the feature on every device and logs each result;
// success leaves the pressed button pressed and the other released, and a
// failure on the second of three devices leaves both released.
TEST_F(ModuleTest, TogglePressesReflectDeviceResults) {
  struct Case {
    std::vector<bool> results;
    bool pressed_after;
  };
  for (const auto& c : std::vector<Case>{{{true, true, true}, true}, {{true, false, true}, false}}) {
    ControlBox m(frame_.get(), {"Fan", "Test mode"});
    m.set_current_devices({make_device(kUid1), make_device(kUid2), make_device(kUid3)});
    m.results = c.results;
    auto& fan = m.buttons()[0];
    fan.option_1->SetValue(true);  // shown from an earlier press
    fan.option_2->SetValue(true);  // the user's press
    click(fan.option_2, wxEVT_TOGGLEBUTTON);
    EXPECT_FALSE(fan.option_1->GetValue());  // the partner is released at once
    finish_line_work(m);
    EXPECT_EQ(m.calls, (std::vector<std::string>{"7a7000000001 Fan 2", "7a7000000002 Fan 2", "7a7000000003 Fan 2"}));
    EXPECT_EQ(fan.option_2->GetValue(), c.pressed_after);
    EXPECT_FALSE(fan.option_1->GetValue());
  }
  EXPECT_TRUE(cap_.contains("Off Fan on the device 7a7000000002 : Failed"));
  EXPECT_TRUE(cap_.contains("Off Fan on the device 7a7000000003 : Successful"));

  ControlBox m(frame_.get(), {"Fan", "Test mode"});
  m.buttons()[1].option_1->SetValue(true);
  m.buttons()[1].option_2->SetValue(true);
  m.clear();
  EXPECT_FALSE(m.buttons()[1].option_1->GetValue());
  EXPECT_FALSE(m.buttons()[1].option_2->GetValue());
}

// Display fields: a read-only choice or text per label, laid out three
// labels per line when not vertical, each widget in the column after its
// label.
TEST_F(ModuleTest, DisplayInfoLayout) {
  InfoModule flat(frame_.get(), false);
  auto pos = [&](const std::string& label) { return flat.grid()->GetItemPosition(flat.widget(label)); };
  EXPECT_EQ(pos("Voltage"), wxGBPosition(0, 1));
  EXPECT_EQ(pos("Current"), wxGBPosition(0, 3));
  EXPECT_EQ(pos("Modes"), wxGBPosition(0, 5));
  EXPECT_EQ(pos("Note"), wxGBPosition(1, 1));
  EXPECT_NE(dynamic_cast<wxChoice*>(flat.widget("Modes")), nullptr);
  auto* voltage = dynamic_cast<wxTextCtrl*>(flat.widget("Voltage"));
  ASSERT_NE(voltage, nullptr);
  EXPECT_FALSE(voltage->IsEditable());
  EXPECT_TRUE(dynamic_cast<wxTextCtrl*>(flat.widget("Note"))->IsEditable());
  EXPECT_EQ(voltage->GetSize().GetWidth(), 120);

  InfoModule tall(frame_.get(), true);
  EXPECT_EQ(tall.grid()->GetItemPosition(tall.widget("Note")), wxGBPosition(3, 1));
}

// Refreshing shows the first device's values: texts of single values,
// choices of lists, nothing for missing labels; enabling leaves read-only
// widgets disabled; clearing empties everything.
TEST_F(ModuleTest, DisplayInfoRefreshEnableClear) {
  InfoModule m(frame_.get(), true);
  m.set_current_device(make_device(kUid1));
  auto* note = dynamic_cast<wxTextCtrl*>(m.widget("Note"));
  note->ChangeValue("stale");
  m.values = {{"Voltage", 24.5}, {"Current", int64_t{350}}, {"Modes", std::vector<std::string>{"DMX", "Auto"}}};
  m.refresh_values();
  finish_line_work(m);

  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(m.widget("Voltage"))->GetValue(), "24.5");
  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(m.widget("Current"))->GetValue(), "350");
  EXPECT_EQ(note->GetValue(), "");
  auto* modes = dynamic_cast<wxChoice*>(m.widget("Modes"));
  ASSERT_EQ(modes->GetCount(), 2u);
  EXPECT_EQ(modes->GetString(1), "Auto");
  EXPECT_EQ(presenter_->events(),
            (std::vector<std::string>{"busy Getting latest info/values.. Please Wait...", "busy end"}));

  m.enable(true);
  EXPECT_FALSE(m.widget("Voltage")->IsEnabled());
  EXPECT_TRUE(m.widget("Modes")->IsEnabled());
  m.enable(false);
  EXPECT_FALSE(m.enabled());
  EXPECT_FALSE(m.widget("Modes")->IsEnabled());

  m.clear();
  EXPECT_EQ(modes->GetCount(), 0u);
  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(m.widget("Voltage"))->GetValue(), "");
}

// The base keeps the device list and the current device, and its cursor
// moves past a spanning widget.
TEST_F(ModuleTest, BaseDevicesAndCursor) {
  ChoiceModule m(frame_.get(), {}, true, 6, false);
  m.set_current_devices({make_device(kUid2), make_device(kUid3)});
  EXPECT_EQ(device_uid_text(m.current_device()), "7a7000000002");
  m.set_current_devices({});
  EXPECT_EQ(m.current_device(), nullptr);
  m.set_current_device(make_device(kUid1));
  EXPECT_EQ(m.current_devices().size(), 1u);

  auto* wide = new wxStaticText(m.box(), wxID_ANY, "wide");
  m.add_content_widget_next_row(wide, 1, wxALIGN_LEFT, wxGBSpan(2, 3));
  EXPECT_EQ(m.grid()->GetItemPosition(wide), wxGBPosition(0, 1));
  EXPECT_EQ(m.cursor(), wxGBPosition(1, 3));
  auto* next = new wxStaticText(m.box(), wxID_ANY, "next");
  m.add_content_widget_next_col(next);
  EXPECT_EQ(m.grid()->GetItemPosition(next), wxGBPosition(1, 4));

  m.update_title("Renamed");
  EXPECT_EQ(m.box()->GetLabel(), "Renamed");
}

// A module destroyed before its panel takes its controls, and with them
// every handler bound on them (its own and its base's); the panel's layout
// stays sound and the events that still can happen reach no freed module.
TEST_F(ModuleTest, ModuleDestroyedBeforeItsPanel) {
  auto* pane = new wxPanel(frame_.get());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  pane->SetSizer(sizer);
  auto keep = std::make_unique<ChoiceModule>(pane, std::vector<std::string>{"Fast"}, true, 6, false);
  auto m = std::make_unique<ChoiceModule>(pane, std::vector<std::string>{"Left", "Right"}, true, 6, false);
  sizer->Add(keep->component());
  sizer->Add(m->component());
  pane->Layout();
  wxWeakRef<wxCheckBox> option = m->check_boxes()[1];
  wxStaticBox* frame_box = m->box();

  m.reset();
  if (wxCheckBox* still = option.get()) click_check(still);  // a click reaching the gone module
  EXPECT_FALSE(option) << "the control outlived its module, with the module's handler bound";
  EXPECT_FALSE(frame_box->IsShown());
  click(frame_box, wxEVT_CHECKBOX);
  pane->SendSizeEvent();
  pane->Layout();
  click_check(keep->check_boxes()[0]);
  EXPECT_EQ(keep->calls, (std::vector<std::string>{"+Fast"}));
}
