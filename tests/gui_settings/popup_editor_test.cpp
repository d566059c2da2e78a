// The catalogue pop-ups opened from the section editors' "Edit" and "Add":
// each runs modally and is driven through its own controls; what it saves
// or deletes is checked in configs.json on disk, and a table or value that
// does not read stops the save with one box naming it and the file left
// byte for byte as it was.

#include <gtest/gtest.h>

#include "backend/config_reader.hpp"
#include "tests/gui_settings/settings_support.hpp"

using namespace ombrix;
using namespace gui_settings;
using namespace std::chrono_literals;

namespace {

// Adds one helper that opens a catalogue entry's pop-up from the section editor and runs checks
// inside it while it is modal.
class PopupEditorTest : public SettingsBench {
 protected:
  // The selected entry of `section` in its pop-up: `act` runs on the shown
  // pop-up; true when the pop-up closed itself.
  bool edit_in_popup(const std::string& section, int entry, std::function<void(PopupSettingPanel*)> act,
                     bool add = false) {
    // select switches the Settings pane to the section, and the drop-down choice is made before
    // the button, so the pop-up opens on that entry.
    auto& editor = select(section);
    auto& module = editor.module();
    choose(module.drop_down()->choice(), entry);
    // This is shared with the callback queued by when_popup_shows, which sets it after act
    // returns; it stays false if no pop-up was found.
    auto closed = std::make_shared<bool>(false);
    // The callback is queued before the click, so it runs from the event loop once the pop-up is
    // modal rather than after the click returns.
    when_popup_shows(std::move(act), closed);
    click(add ? module.add_button() : module.edit_button());
    // Lets pending events finish before the flag is read.
    settle(30ms);
    return *closed;
  }
};

// Returns null when the member's control is not a text field, for example the fan_ctrl check box.
wxTextCtrl* field(PopupSettingPanel* p, const std::string& member) {
  return dynamic_cast<wxTextCtrl*>(p->value_control(member));
}

}  // namespace

TEST_F(PopupEditorTest, DeviceSettingEntryIsEditedRenamedInPlaceAddedAndDeleted) {
  ASSERT_NE(pane(), nullptr);
  // The snapshot comes from disk, not from the widgets, so later comparisons show exactly what the
  // save wrote.
  const Json before = stored()["device_setting"];
  // Three entries are needed: entry 1 is edited while entries 0 and 2 are checked to stay
  // untouched around it.
  ASSERT_GE(before.size(), 3u);
  // Each entry is a one-key object whose key is the entry's name and whose value is its body.
  const std::string old_name = before[1].begin().key();
  const Json old_body = before[1][old_name];

  bool closed = edit_in_popup("device_setting", 1, [&](PopupSettingPanel* p) {
    ASSERT_NE(dynamic_cast<DeviceSettingPanel*>(p), nullptr);
    EXPECT_EQ(p->GetTitle(), "device_setting");
    EXPECT_EQ(p->name_field()->GetValue().utf8_string(), old_name);
    ASSERT_NE(p->table(), nullptr);
    EXPECT_EQ(p->table()->GetColLabelValue(0), "panel_type");
    EXPECT_EQ(p->table()->GetColLabelValue(1), "Value");
    EXPECT_GE(p->table()->GetNumberRows(), 10);
    // Row 0 of the table shows the first key of the stored panel_type object.
    EXPECT_EQ(p->table()->GetCellValue(0, 0).utf8_string(), old_body["panel_type"].begin().key());
    ASSERT_NE(p->delete_button(), nullptr);
    // A rename and value edits go into one save.
    type_into(p->name_field(), "Renamed Family");
    type_into(field(p, "max_len"), "12");
    auto* fan = dynamic_cast<wxCheckBox*>(p->value_control("fan_ctrl"));
    ASSERT_NE(fan, nullptr);
    // toggle flips the box and sends its event, so the panel sees the change as if clicked.
    toggle(fan);
    // The added row is the last one, and filling it adds the pair Opal: 9 to panel_type.
    click(p->add_row_button());
    const int last = p->table()->GetNumberRows() - 1;
    p->table()->SetCellValue(last, 0, "Opal");
    p->table()->SetCellValue(last, 1, "9");
    save_screenshot(p, artifacts_dir() / "gui_panels" / "settings_device_popup.png");
    click(p->save_button());
  });
  EXPECT_TRUE(closed) << "a saved pop-up closes";
  EXPECT_EQ(new_boxes(), std::vector<std::string>{"Success: Settings saved successfully"});
  Json after = stored()["device_setting"];
  // The count is unchanged because the rename replaced the entry rather than adding one.
  ASSERT_EQ(after.size(), before.size());
  ASSERT_TRUE(after[1].contains("Renamed Family")) << "a renamed entry keeps its place";
  const Json& body = after[1]["Renamed Family"];
  EXPECT_EQ(body["max_len"], 12);
  EXPECT_EQ(body["fan_ctrl"], !old_body["fan_ctrl"].get<bool>());
  // len_in_tenth was not touched and keeps its stored value.
  EXPECT_EQ(body["len_in_tenth"], old_body["len_in_tenth"]);
  // The expected table is the old pairs plus Opal: 9.
  Json panels = old_body["panel_type"];
  panels["Opal"] = 9;
  EXPECT_EQ(body["panel_type"], panels);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);

  // A new entry goes to the end of the list.
  closed = edit_in_popup(
      "device_setting", 0,
      [&](PopupSettingPanel* p) {
        // With add set, the pop-up opens with an empty name whatever entry the drop-down shows.
        EXPECT_TRUE(p->name_field()->GetValue().IsEmpty());
        EXPECT_EQ(field(p, "max_len")->GetValue(), "0") << "a new entry starts from the section's template";
        type_into(p->name_field(), "Bench Family");
        type_into(field(p, "max_len"), "4");
        // Only row 0 is filled, so panel_type ends up with that single pair.
        p->table()->SetCellValue(0, 0, "Clear");
        p->table()->SetCellValue(0, 1, "1");
        click(p->save_button());
      },
      true);
  EXPECT_TRUE(closed);
  after = stored()["device_setting"];
  ASSERT_EQ(after.size(), before.size() + 1);
  // The whole entry is compared: len_in_tenth and fan_ctrl keep the template's false, max_len is
  // the typed 4, and panel_type holds only the filled row.
  EXPECT_EQ(after.back(), (Json{{"Bench Family",
                                 {{"len_in_tenth", false},
                                  {"max_len", 4},
                                  {"fan_ctrl", false},
                                  {"panel_type", {{"Clear", 1}}}}}}));

  // Deleting asks first; a No keeps the entry, a Yes removes it.
  new_boxes();
  // No is answered to the deletion question, so the pop-up stays open and the entry stays on disk.
  presenter_->answer(false);
  closed = edit_in_popup("device_setting", 0, [&](PopupSettingPanel* p) { click(p->delete_button()); });
  EXPECT_FALSE(closed);
  // The count still includes the entry added above.
  EXPECT_EQ(stored()["device_setting"].size(), before.size() + 1);
  presenter_->answer(true);
  closed = edit_in_popup("device_setting", 0, [&](PopupSettingPanel* p) { click(p->delete_button()); });
  EXPECT_TRUE(closed);
  // The question is asked once per attempt, and only the Yes adds a success box.
  EXPECT_EQ(new_boxes(), (std::vector<std::string>{"question Delete Settings: Do you want to delete the settings?",
                                                   "question Delete Settings: Do you want to delete the settings?",
                                                   "Success: Settings deleted successfully"}));
  after = stored()["device_setting"];
  // Back to the first count: the added entry stays and the former first entry is gone.
  ASSERT_EQ(after.size(), before.size());
  // after[0] is now what was entry 1, so the old first name must be absent.
  EXPECT_FALSE(after[0].contains(before[0].begin().key()));
  EXPECT_TRUE(store().validate_all_app_config());
}

TEST_F(PopupEditorTest, RefusedDeviceSettingEditsNameTheProblemAndChangeNothing) {
  ASSERT_NE(pane(), nullptr);
  struct Case {
    const char* what;
    std::function<void(PopupSettingPanel*)> edit;
    std::string box;
  };
  // Empties both columns of every row, leaving the table with no pairs at all.
  const auto clear_table = [](PopupSettingPanel* p) {
    for (int r = 0; r < p->table()->GetNumberRows(); ++r)
      for (int c = 0; c < 2; ++c) p->table()->SetCellValue(r, c, "");
  };
  const Case cases[] = {
      {"a row without its value",
       [&](PopupSettingPanel* p) {
         // Only a key is left, in row 0, and the box counts rows from 1, so it names row 1.
         clear_table(p);
         p->table()->SetCellValue(0, 0, "RGB");
       },
       "Incomplete Row: Please fill in both key and value for row no 1"},
      {"a row without its key further down",
       [&](PopupSettingPanel* p) { p->table()->SetCellValue(4, 1, "7"); },
       "Incomplete Row: Please fill in both key and value for row no 5"},
      {"a code that is not a whole number",
       [&](PopupSettingPanel* p) { p->table()->SetCellValue(0, 1, "two"); },
       "Invalid Value: Invalid value for " + stored()["device_setting"][0].begin().value()["panel_type"].begin().key() +
           ". Please enter an integer value."},
      {"an empty table", clear_table, "Empty Table: panel_type couldn't be empty"},
      {"a length that is not a whole number", [&](PopupSettingPanel* p) { type_into(field(p, "max_len"), "8m"); },
       "Invalid Value: Invalid value for max_len. Please enter an integer value."},
      {"no name for a stored entry, its deletion declined", [&](PopupSettingPanel* p) { type_into(p->name_field(), " "); },
       "question Empty Config Name: Empty config name detected. This would delete the settings.\nDo you want to "
       "delete the settings?"},
  };
  // No answers every question, so the empty-name case declines the deletion and nothing is
  // written.
  presenter_->answer(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Raw bytes are kept, so even a reformatted but equal file would fail the check.
    const std::string before = file_text(config_path());
    // Drains earlier boxes so each case sees only its own.
    new_boxes();
    // Each case reopens entry 0; a refused save leaves the pop-up open, and the queued callback
    // then cancels it.
    const bool closed = edit_in_popup("device_setting", 0, [&](PopupSettingPanel* p) {
      c.edit(p);
      click(p->save_button());
    });
    EXPECT_FALSE(closed) << "a refused save keeps the pop-up open";
    EXPECT_EQ(new_boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(file_text(config_path()), before);
  }
  // Deleting rows needs a selection.
  edit_in_popup("device_setting", 0, [&](PopupSettingPanel* p) {
    // With no row selected, delete rows refuses, and row 0 still shows the stored first key.
    p->table()->ClearSelection();
    click(p->delete_rows_button());
    EXPECT_EQ(p->table()->GetCellValue(0, 0).utf8_string(),
              stored()["device_setting"][0].begin().value()["panel_type"].begin().key());
  });
  EXPECT_EQ(new_boxes(), std::vector<std::string>{"No Row Selected: Please select a row to delete."});
  // Add with no name: nothing to delete, the user is asked for a name.
  const std::string before = file_text(config_path());
  // Add with nothing typed: there is no stored entry to delete, so no question is asked.
  const bool closed = edit_in_popup(
      "device_setting", 0, [&](PopupSettingPanel* p) { click(p->save_button()); }, true);
  EXPECT_FALSE(closed);
  EXPECT_EQ(new_boxes(), std::vector<std::string>{"Empty Config Name: Please enter a config name"});
  EXPECT_EQ(file_text(config_path()), before);
}

TEST_F(PopupEditorTest, PotSettingLampTypesAreModifiedInTheirOwnPopUpAndRemovedFromTheList) {
  ASSERT_NE(pane(), nullptr);
  const Json before = stored()["pot_setting"];
  ASSERT_FALSE(before.empty());
  const std::string fixture = before[0].begin().key();
  // type_values is an array of one-key objects, each mapping a lamp type to its channels.
  const Json lamps = before[0][fixture]["type_values"];
  // Two lamp types are needed: lamp 0 is removed from the list and lamp 1 is edited.
  ASSERT_GE(lamps.size(), 2u);
  const std::string lamp0 = lamps[0].begin().key();
  const std::string lamp1 = lamps[1].begin().key();

  // A lamp type's channels are saved by its own pop-up, straight away.
  bool closed = edit_in_popup("pot_setting", 0, [&](PopupSettingPanel* outer) {
    auto* pot = dynamic_cast<PotSettingPopupPanel*>(outer);
    ASSERT_NE(pot, nullptr);
    EXPECT_EQ(outer->table()->GetColLabelValue(0), PotSettingPopupPanel::LAMP_TYPE);
    EXPECT_EQ(outer->table()->GetCellValue(1, 0).utf8_string(), lamp1);
    EXPECT_TRUE(outer->table()->IsReadOnly(1, 0)) << "stored lamp types are renamed in their own pop-up";
    // Modify needs exactly one row.
    outer->table()->ClearSelection();
    click(pot->modify_button());
    outer->table()->SelectRow(0);
    outer->table()->SelectRow(1, true);
    click(pot->modify_button());
    EXPECT_EQ(new_boxes(), (std::vector<std::string>{"No Row Selected: Please select a single row to modify.",
                                                     "Multiple Rows Selected: Only one row can be modified at a time."}));
    outer->table()->ClearSelection();
    outer->table()->SelectRow(1);
    // A separate flag records whether the inner pop-up closed itself.
    auto inner_closed = std::make_shared<bool>(false);
    when_popup_shows(
        [&](PopupSettingPanel* inner) {
          ASSERT_NE(dynamic_cast<PotSettingChannelPopupPanel*>(inner), nullptr);
          EXPECT_EQ(inner->name_field()->GetValue().utf8_string(), lamp1);
          EXPECT_EQ(inner->table()->GetColLabelValue(0), PotSettingChannelPopupPanel::CHANNEL_KEY);
          EXPECT_GE(inner->table()->GetNumberRows(), 16);
          EXPECT_EQ(inner->table()->GetCellValue(0, 0).utf8_string(), lamps[1][lamp1].begin().key());
          // Row 0's value is set to 201, which is checked on disk after the inner save.
          inner->table()->SetCellValue(0, 1, "201");
          // Here a deleted row is emptied, not removed: the rows keep their numbers.
          const int rows = inner->table()->GetNumberRows();
          // Row 7 is emptied, so its channel is left out when the inner pop-up saves.
          inner->table()->SelectRow(7);
          click(inner->delete_rows_button());
          EXPECT_EQ(inner->table()->GetNumberRows(), rows);
          EXPECT_TRUE(inner->table()->GetCellValue(7, 0).IsEmpty());
          save_screenshot(inner, artifacts_dir() / "gui_panels" / "settings_lamp_popup.png");
          click(inner->save_button());
        },
        inner_closed);
    // Modify opens the inner pop-up modally over the outer one, and the queued checks run inside
    // that nested loop.
    click(pot->modify_button());
    settle(30ms);
    EXPECT_TRUE(*inner_closed);
    // Read from disk while the outer pop-up is still open, to show the inner save already
    // happened.
    const Json now = stored()["pot_setting"][0][fixture]["type_values"][1][lamp1];
    EXPECT_EQ(now.begin().value(), 201) << "the lamp-type pop-up wrote the channel";
    EXPECT_EQ(now.size(), lamps[1][lamp1].size() - 1) << "the emptied row's channel is gone";
    save_screenshot(outer, artifacts_dir() / "gui_panels" / "settings_pot_popup.png");
    // Removing a lamp type from the list and saving drops it.
    outer->table()->ClearSelection();
    // Row 0 holds lamp0 at this point.
    outer->table()->SelectRow(0);
    click(outer->delete_rows_button());
    // Unlike the channel pop-up, this list closes the gap: lamp1 moves up to row 0.
    EXPECT_EQ(outer->table()->GetCellValue(0, 0).utf8_string(), lamp1);
    // ch_cnt is changed in the same save as the removal.
    type_into(field(outer, "ch_cnt"), "9");
    click(outer->save_button());
  });
  EXPECT_TRUE(closed);
  const Json after = stored()["pot_setting"];
  const Json& body = after[0][fixture];
  EXPECT_EQ(body["ch_cnt"], 9);
  // lamp0 is dropped, and lamp1, now at index 0, keeps the 201 written by the inner pop-up.
  ASSERT_EQ(body["type_values"].size(), lamps.size() - 1);
  EXPECT_TRUE(body["type_values"][0].contains(lamp1));
  EXPECT_EQ(body["type_values"][0][lamp1].begin().value(), 201);
  EXPECT_TRUE(store().validate_all_app_config());

  // A new fixture type: its lamp types are only checked by their pop-up and
  // written with the fixture type.
  closed = edit_in_popup(
      "pot_setting", 0,
      [&](PopupSettingPanel* outer) {
        ASSERT_NE(dynamic_cast<PotSettingPopupPanel*>(outer), nullptr);
        type_into(outer->name_field(), "Bench Pot");
        type_into(field(outer, "ch_cnt"), "2");
        type_into(field(outer, "max"), "255");
        // Yes is answered to the question that the double-click on an empty row asks before adding
        // a lamp type.
        presenter_->answer(true);
        // Queued before the double-click, because handling that event opens the add pop-up
        // modally.
        when_popup_shows([&](PopupSettingPanel* inner) {
          EXPECT_NE(dynamic_cast<AddPotSettingChannelPopupPanel*>(inner), nullptr);
          // The add pop-up starts with the placeholder name NEW_LAMP_TYPE.
          EXPECT_EQ(inner->name_field()->GetValue().utf8_string(), PotSettingPopupPanel::NEW_LAMP_TYPE);
          type_into(inner->name_field(), "Milky");
          inner->table()->SetCellValue(0, 0, "CH1");
          inner->table()->SetCellValue(0, 1, "10");
          inner->table()->SetCellValue(1, 0, "CH2");
          inner->table()->SetCellValue(1, 1, "20");
          // The file is snapshotted to show that the inner save only hands the lamp type back to
          // the outer pop-up.
          const std::string on_disk = file_text(config_path());
          click(inner->save_button());
          EXPECT_EQ(file_text(config_path()), on_disk) << "the lamp type waits for its fixture type";
        });
        // The user double-clicks the first, empty row and agrees to a new lamp type.
        wxGridEvent dclick(outer->table()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, outer->table(), 0, 0);
        // ProcessEvent runs the grid's handler at once, so the inner pop-up is shown and closed
        // before this returns.
        outer->table()->GetEventHandler()->ProcessEvent(dclick);
        // The name saved in the inner pop-up lands in row 0 of the outer table.
        EXPECT_EQ(outer->table()->GetCellValue(0, 0), "Milky");
        click(outer->save_button());
      },
      true);
  EXPECT_TRUE(closed);
  const Json added = stored()["pot_setting"].back();
  // min was not typed and comes from the template as 0; Milky is written now, together with its
  // fixture type.
  EXPECT_EQ(added, (Json{{"Bench Pot",
                          {{"ch_cnt", 2},
                           {"min", 0},
                           {"max", 255},
                           {"type_values", Json::array({Json{{"Milky", {{"CH1", 10}, {"CH2", 20}}}}})}}}}));
}
