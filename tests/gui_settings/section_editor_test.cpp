// The generated section editors of the Settings panel, driven through the
// real controls: what is typed and saved is in configs.json on disk, a value
// that does not read as its kind or that the section's rule refuses is
// refused with the section and the member named and leaves the file byte for
// byte as it was, and "Fetch Latest Config" puts what is on disk back.

#include <gtest/gtest.h>

#include <wx/frame.h>

#include "backend/config_reader.hpp"
#include "tests/gui_settings/settings_support.hpp"

using namespace ombrix;
using namespace gui_settings;
using namespace std::chrono_literals;

namespace {

class SectionEditorTest : public SettingsBench {};

// Edits `member` of the chosen section's form and presses Save.
void edit_and_save(TemplatePanel& editor, const std::string& member, const std::string& typed) {
  TemplateWidget* w = find_widget(editor.module(), member);
  ASSERT_NE(w, nullptr) << member;
  if (w->mode() == TemplateWidgetMode::CHECKBOX) {
    toggle(w->check());
  } else {
    ASSERT_NE(w->text(), nullptr) << member;
    type_into(w->text(), typed);
  }
  click(editor.save_button());
  settle(30ms);
}

}  // namespace

TEST_F(SectionEditorTest, ChoosingASectionShowsItsFormWithTheStoredValues) {
  ASSERT_NE(pane(), nullptr);
  ASSERT_NE(pane()->selection(), nullptr) << "the engineering edition edits sections";
  std::vector<std::string> shown;
  for (unsigned i = 0; i < pane()->selection()->GetCount(); ++i)
    shown.push_back(pane()->selection()->GetString(i).utf8_string());
  EXPECT_EQ(shown.at(0), "Dmx Utility");
  EXPECT_EQ(shown.at(1), "Device Setting");
  EXPECT_EQ(shown.at(6), "Sip Test");
  EXPECT_EQ(pane()->fetch_button()->GetLabel(), "Fetch Latest Config");
  EXPECT_EQ(pane()->editor()->section(), "dmx_utility") << "the first section is shown at first";

  auto& sip = select("sip_test");
  EXPECT_EQ(pane()->editor(), &sip);
  const Json disk = stored()["sip_test"];
  auto* levels = sip.module().widget("light_levels");
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(levels->mode(), TemplateWidgetMode::INPUT_LIST_INT);
  EXPECT_EQ(levels->text()->GetValue(), "0, 20, 40, 50, 60, 80, 100");
  auto* frame_rate = sip.module().sub_module();
  ASSERT_NE(frame_rate, nullptr);
  EXPECT_EQ(frame_rate->title(), "frame_rate");
  EXPECT_EQ(frame_rate->widgets().size(), 3u);
  for (const char* m : {"default", "max", "min"})
    EXPECT_EQ(frame_rate->widget(m)->text()->GetValue().utf8_string(), disk["frame_rate"][m].dump()) << m;
  EXPECT_EQ(frame_rate->widget("default")->text()->GetMinSize().GetWidth(), 40) << "short values get small fields";

  // The catalogue sections: a drop-down of entries with the first entry's
  // form under it, and the pop-up buttons beside it.
  auto& devices = select("device_setting");
  auto* dd = devices.module().drop_down();
  ASSERT_NE(dd, nullptr);
  EXPECT_EQ(dd->choice()->GetCount(), disk.is_null() ? 0u : stored()["device_setting"].size());
  EXPECT_EQ(dd->choice()->GetSelection(), 0);
  ASSERT_NE(devices.module().edit_button(), nullptr);
  ASSERT_NE(devices.module().add_button(), nullptr);
  const Json first = stored()["device_setting"][0];
  EXPECT_EQ(devices.module().sub_module()->title(), first.begin().key());

  // Coming back to a section shows the editor built the first time.
  EXPECT_EQ(&select("sip_test"), &sip);
}

TEST_F(SectionEditorTest, SavesWhatIsTypedAndRefusesWhatIsNotValid) {
  ASSERT_NE(pane(), nullptr);
  struct Case {
    const char* section;
    const char* member;
    const char* typed;  // ignored for a check box, which is toggled
    const char* pointer;  // where the value lands in configs.json
    Json wanted;          // null: the save is refused
    std::vector<std::string> named;  // what the refusal says
  };
  const Case cases[] = {
      {"dmx_utility", "default_dmx_level", "42", "/dmx_utility/default_dmx_level", 42, {}},
      {"dmx_utility", "default_dmx_level", "high", "", nullptr, {"default_dmx_level should be integer!"}},
      {"dmx_utility", "default_dmx_level", "4.5", "", nullptr, {"default_dmx_level should be integer!"}},
      {"sip_test", "light_levels", "0, 20, 40,", "/sip_test/light_levels", Json::array({0, 20, 40}), {}},
      {"sip_test", "light_levels", "0, x", "", nullptr, {"light_levels should be a list of integers separated by ,!"}},
      // Reads as a whole number, but the section's rule wants min <= default <= max.
      {"sip_test", "default", "99", "", nullptr, {"sip_test", "frame_rate"}},
      {"rdm_programming", "send_data_delay_sec", "0.25", "/rdm_programming/firmware_update/send_data_delay_sec", 0.25,
       {}},
      {"rdm_programming", "send_data_delay_sec", "soon", "", nullptr, {"send_data_delay_sec should be number!"}},
      {"lpc_programming", "debug_mode", "", "/lpc_programming/debug_mode", !stored()["lpc_programming"]["debug_mode"].get<bool>(), {}},
      {"uart_programming", "log_file", "uart-2.log", "/uart_programming/log_file", "uart-2.log", {}},
      {"artnet", "bind_address", "127.0.0.1", "/artnet/bind_address", "127.0.0.1", {}},
      {"artnet", "bind_address", "10.0.0.300", "", nullptr, {"artnet", "bind_address"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.member + " <- " + c.typed);
    auto& editor = select(c.section);
    const std::string before = file_text(config_path());
    new_boxes();
    edit_and_save(editor, c.member, c.typed);
    const auto boxes = new_boxes();
    if (c.wanted.is_null()) {
      ASSERT_EQ(boxes.size(), 1u) << "one box per refused save";
      EXPECT_EQ(boxes[0].rfind("Error: ", 0), 0u) << boxes[0];
      for (const auto& word : c.named) EXPECT_NE(boxes[0].find(word), std::string::npos) << boxes[0];
      EXPECT_EQ(file_text(config_path()), before) << "a refused save changed configs.json";
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
      EXPECT_EQ(stored().at(Json::json_pointer(c.pointer)), c.wanted);
      EXPECT_TRUE(store().validate_all_app_config());
    }
    // After a save the form shows what is on disk.
    auto* w = find_widget(editor.module(), c.member);
    if (w->mode() != TemplateWidgetMode::CHECKBOX && !c.wanted.is_null())
      EXPECT_EQ(w->get_val(), std::optional<Json>(c.wanted));
    // A value that did not read stays for the user to correct; the next
    // case starts from what is stored.
    click(pane()->fetch_button());
  }
}

TEST_F(SectionEditorTest, EntriesOfACatalogueAreChosenEditedAndSavedInPlace) {
  ASSERT_NE(pane(), nullptr);
  auto& editor = select("device_setting");
  const Json before = stored()["device_setting"];
  ASSERT_GE(before.size(), 2u);
  auto* dd = editor.module().drop_down();
  choose(dd->choice(), 1);
  const std::string second = before[1].begin().key();
  ASSERT_EQ(editor.module().sub_module()->title(), second);
  auto* max_len = editor.module().sub_module()->widget("max_len");
  ASSERT_NE(max_len, nullptr);
  EXPECT_EQ(max_len->text()->GetValue().utf8_string(), before[1][second]["max_len"].dump());
  type_into(max_len->text(), "17");
  click(editor.save_button());
  settle(30ms);
  const Json after = stored()["device_setting"];
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[1][second]["max_len"], 17);
  EXPECT_EQ(after[1][second]["panel_type"], before[1][second]["panel_type"]);
  EXPECT_EQ(after[0], before[0]) << "the other entries stay as they were";
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "settings_catalogue_editor.png");

  // The pot catalogue nests one more level: the lamp types of the chosen
  // fixture type are a drop-down of their own.
  auto& pots = select("pot_setting");
  auto* fixture = pots.module().drop_down();
  ASSERT_NE(fixture, nullptr);
  EXPECT_EQ(fixture->label()->GetLabel(), "Fixture");
  auto* body = pots.module().sub_module();
  ASSERT_NE(body, nullptr);
  auto* lamp = body->drop_down();
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->label()->GetLabel(), "Lamp Type");
  ASSERT_NE(body->sub_module(), nullptr);
  const Json pot_before = stored()["pot_setting"];
  const std::string fixture_name = pot_before[0].begin().key();
  const Json lamp_types = pot_before[0][fixture_name]["type_values"];
  ASSERT_GE(lamp_types.size(), 2u);
  choose(lamp->choice(), 1);
  const std::string lamp_name = lamp_types[1].begin().key();
  EXPECT_EQ(body->sub_module()->title(), lamp_name);
  type_into(body->sub_module()->widget("CH1")->text(), "77");
  click(pots.save_button());
  settle(30ms);
  const Json pot_after = stored()["pot_setting"];
  EXPECT_EQ(pot_after[0][fixture_name]["type_values"][1][lamp_name]["CH1"], 77);
  EXPECT_EQ(pot_after[0][fixture_name]["type_values"][0], lamp_types[0]);
  EXPECT_TRUE(store().validate_all_app_config());
}

TEST_F(SectionEditorTest, FetchLatestConfigPutsWhatIsOnDiskBack) {
  ASSERT_NE(pane(), nullptr);
  auto& editor = select("sip_test");
  auto* levels = editor.module().widget("light_levels");
  const wxString on_disk = levels->text()->GetValue();
  type_into(levels->text(), "1, 2, 3");
  click(pane()->fetch_button());
  settle(30ms);
  EXPECT_EQ(levels->text()->GetValue(), on_disk) << "an unsaved edit is dropped";

  // A change made elsewhere (an upload, another copy of the program) shows
  // after a fetch.
  Json sip = stored()["sip_test"];
  sip["light_levels"] = Json::array({5, 10});
  sip["frame_rate"]["default"] = 30;
  ASSERT_TRUE(store().update("sip_test", sip));
  click(pane()->fetch_button());
  settle(30ms);
  EXPECT_EQ(levels->text()->GetValue(), "5, 10");
  EXPECT_EQ(editor.module().sub_module()->widget("default")->text()->GetValue(), "30");
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "settings_editor.png");
}

TEST(SettingPaneEditions, TheCustomerEditionOnlyUploads) {
  const auto build = AppConfig::get_build();
  const bool dev = AppConfig::is_dev();
  AppConfig::set_build(BuildType::CUSTOMER, dev);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "customer settings");
  auto* pane = new SettingPane(frame);
  EXPECT_EQ(pane->edition(), BuildType::CUSTOMER);
  EXPECT_EQ(pane->selection(), nullptr);
  EXPECT_EQ(pane->fetch_button(), nullptr);
  EXPECT_EQ(pane->editor(), nullptr);
  EXPECT_EQ(pane->templates().download_box(), nullptr);
  EXPECT_NE(pane->templates().upload_box(), nullptr);
  frame->Destroy();
  settle(50ms);
  AppConfig::set_build(build, dev);
}
