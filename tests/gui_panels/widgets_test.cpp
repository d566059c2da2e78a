#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/statbmp.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "Utility/file_chooser.hpp"
#include "Utility/utils.hpp"
#include "component_library/custom_popup.hpp"
#include "component_library/custom_table.hpp"
#include "component_library/custom_widget.hpp"
#include "tests/gui_panels/panels_support.hpp"
#include "ui/common/ombrix_panel.hpp"

using namespace ombrix;
using gui_panels::click;

namespace {

std::string cell(wxListCtrl* t, long row, int col) { return t->GetItemText(row, col).utf8_string(); }

std::string column_title(wxListCtrl* t, int col) {
  wxListItem item;
  item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
  t->GetColumn(col, item);
  return item.GetText().utf8_string();
}

}  // namespace

// Columns: "Index" then the headers, each title padded with spaces on both
// sides, all centred; with the index on, column 0 numbers the rows.
TEST(CustomTableTest, InitialiseAndIndexColumn) {
  gui_panels::TestFrame frame;
  CustomTableCtrl table(frame.get(), {"UID", "Label"}, wxSize(500, 200));
  table.initialise(2);
  auto* t = table.table();
  ASSERT_EQ(t->GetColumnCount(), 3);
  EXPECT_EQ(column_title(t, 0), "  Index  ");
  EXPECT_EQ(column_title(t, 2), "  Label  ");
  wxListItem item;
  item.SetMask(wxLIST_MASK_FORMAT);
  t->GetColumn(1, item);
  EXPECT_EQ(item.GetAlign(), wxLIST_FORMAT_CENTRE);
  EXPECT_TRUE(table.initialised());
  EXPECT_EQ(table.main_column(), 1);

  table.update_table({{"7a7000000001", "Wash"}, {"7a7000000002", std::nullopt}});
  ASSERT_EQ(t->GetItemCount(), 2);
  EXPECT_EQ(cell(t, 1, 0), "1");
  EXPECT_EQ(cell(t, 1, 1), "7a7000000002");
  EXPECT_EQ(cell(t, 0, 2), "Wash");

  table.update_row(0, {"7a70000000ff", "Spot"});
  EXPECT_EQ(t->GetItemCount(), 2);
  EXPECT_EQ(cell(t, 0, 1), "7a70000000ff");
  table.reset();
  EXPECT_EQ(t->GetItemCount(), 0);
}

// Without the index the first value goes into column 0; a null value leaves
// its cell as it was; a row that does not fit logs the fixed ERROR line.
TEST(CustomTableTest, UpdateRowWithoutIndex) {
  log::ScopedCapture cap;
  gui_panels::TestFrame frame;
  CustomTableCtrl table(frame.get(), {"A", "B", "C"});
  table.disable_index();
  table.initialise();
  EXPECT_EQ(table.main_column(), 0);
  table.update_row(0, {"x", "y", "keep"});
  table.update_row(0, {"A", "B", std::nullopt});
  auto* t = table.table();
  EXPECT_EQ(cell(t, 0, 0), "A");
  EXPECT_EQ(cell(t, 0, 1), "B");
  EXPECT_EQ(cell(t, 0, 2), "keep");

  table.update_row(1, {"1", "2", "3", "4"});
  EXPECT_TRUE(cap.contains("Error Updating row no: 1 Info: ['1', '2', '3', '4']"));
}

// Row selection reaches the handler set up for it.
TEST(CustomTableTest, SelectionHandler) {
  gui_panels::TestFrame frame;
  CustomTableCtrl table(frame.get(), {"UID"});
  table.initialise();
  table.update_row(0, {"7a7000000001"});
  long selected = -1;
  table.setup_item_selected_handler([&](wxListEvent& e) { selected = e.GetIndex(); });
  table.table()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  gui_panels::pump_until([&] { return selected >= 0; }, std::chrono::seconds(2));
  EXPECT_EQ(selected, 0);
}

// A slider step rounds to the nearest multiple with halves to the even one:
// 25 shows 20 and 35 shows 40; the slider snaps at the end of a scroll; a
// typed number outside the range is clamped when Enter is pressed or the
// field is left.
TEST(CustomWidgetTest, ConnectedSliderRoundsAndClamps) {
  gui_panels::TestFrame frame;
  auto parts = CustomWidgetLibrary::get_connected_slider_txt_clt(frame.get(), "Level", 0, 100, 10);
  EXPECT_EQ(parts.label->GetLabel(), "Level");
  EXPECT_EQ(parts.slider->GetMax(), 100);
  EXPECT_EQ(parts.field->GetValue(), "0");

  auto scroll = [&](int value, wxEventType type) {
    parts.slider->SetValue(value);
    wxScrollEvent event(type, parts.slider->GetId(), value);
    event.SetEventObject(parts.slider);
    parts.slider->HandleWindowEvent(event);
  };
  scroll(25, wxEVT_SCROLL_THUMBTRACK);
  EXPECT_EQ(parts.field->GetValue(), "20");
  EXPECT_EQ(parts.slider->GetValue(), 25) << "the thumb is not moved while it is dragged";
  scroll(35, wxEVT_SCROLL_CHANGED);
  EXPECT_EQ(parts.field->GetValue(), "40");
  EXPECT_EQ(parts.slider->GetValue(), 40);

  parts.field->ChangeValue("512");
  click(parts.field, wxEVT_TEXT_ENTER);
  EXPECT_EQ(parts.field->GetValue(), "100");
  EXPECT_EQ(parts.slider->GetValue(), 100);

  parts.field->ChangeValue("44");
  wxFocusEvent leave(wxEVT_KILL_FOCUS, parts.field->GetId());
  leave.SetEventObject(parts.field);
  parts.field->HandleWindowEvent(leave);
  EXPECT_EQ(parts.field->GetValue(), "40");
  EXPECT_EQ(parts.slider->GetValue(), 40);
}

// Rounding to the step, halves to the even multiple, negative values alike.
TEST(CustomWidgetTest, RoundToStep) {
  struct Case {
    int value, step, expected;
  };
  for (const auto& c : std::vector<Case>{{25, 10, 20}, {35, 10, 40}, {34, 10, 30}, {36, 10, 40}, {7, 1, 7},
                                         {-25, 10, -20}, {-26, 10, -30}, {15, 5, 15}, {255, 10, 260}}) {
    EXPECT_EQ(CustomWidgetLibrary::round_to_step(c.value, c.step), c.expected) << c.value << " / " << c.step;
  }
}

// The popup shows its text, the picture at 300 × 300 and a "Proceed" button
// that closes it with OK.
TEST(CustomPopupTest, ProceedClosesWithOk) {
  gui_panels::TestFrame frame;
  CustomPopup popup(frame.get(), "Vantrel modes", "Set the device to mode 3.", "vantrel_modes");
  EXPECT_EQ(popup.GetTitle(), "Vantrel modes");
  EXPECT_EQ(popup.GetSize(), wxSize(450, 450));
  wxStaticBitmap* picture = nullptr;
  for (auto* child : popup.GetChildren()) {
    if (auto* b = dynamic_cast<wxStaticBitmap*>(child)) picture = b;
  }
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(300, 300));
  EXPECT_EQ(popup.proceed_button()->GetLabel(), "Proceed");
  wxTheApp->CallAfter([&] { click(popup.proceed_button(), wxEVT_BUTTON); });
  EXPECT_EQ(popup.ShowModal(), wxID_OK);
}

namespace {
class ChooserPane final : public OmbrixPanel {
 public:
  explicit ChooserPane(wxWindow* parent) : OmbrixPanel(parent, "Chooser", "ChooserPane") {}
};
}  // namespace

// The chooser row: label, path field and icon button on one content row (or
// in a bordered grid of their own spanning three columns); the button opens
// "Choose a file" in the folder of the current path and shows the first
// chosen path; cancelling changes nothing.
TEST(FileSelectionWidgetTest, ChoosesFile) {
  gui_panels::TestFrame frame;
  auto* pane = new ChooserPane(frame.get());
  FileSelectionWidget plain(pane, "Firmware file");
  FileSelectionWidget bordered(pane, "Hex file", true);
  auto* grid = pane->content_grid();
  EXPECT_EQ(grid->GetItemPosition(plain.label()), wxGBPosition(0, 0));
  EXPECT_EQ(grid->GetItemPosition(plain.field()), wxGBPosition(0, 1));
  EXPECT_EQ(grid->GetItemPosition(plain.button()), wxGBPosition(0, 2));
  EXPECT_EQ(plain.button()->GetSize(), wxSize(48, 48));
  EXPECT_EQ(plain.button()->GetBitmap().GetSize(), wxSize(32, 32));
  auto* row = grid->FindItemAtPosition(wxGBPosition(1, 0));
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->GetSizer(), nullptr);
  EXPECT_EQ(row->GetSpan(), wxGBSpan(1, 3));

  std::vector<std::string> answer = {"/data/fw/app_v2.bin", "/data/fw/other.bin"};
  wxString message, wildcard, folder;
  plain.set_dialog_runner([&](wxFileDialog& dialog) {
    message = dialog.GetMessage();
    wildcard = dialog.GetWildcard();
    folder = dialog.GetDirectory();
    return answer;
  });
  click(plain.button(), wxEVT_BUTTON);
  EXPECT_EQ(message, "Choose a file");
  EXPECT_EQ(wildcard, "All files (*.*)|*.*");
  EXPECT_EQ(plain.get_selection(), "/data/fw/app_v2.bin");

  answer.clear();
  click(plain.button(), wxEVT_BUTTON);
  EXPECT_EQ(folder, "/data/fw");
  EXPECT_EQ(plain.get_selection(), "/data/fw/app_v2.bin");

  plain.enable(false);
  EXPECT_FALSE(plain.field()->IsEnabled());
  EXPECT_FALSE(plain.button()->IsEnabled());
}

// A table or chooser helper destroyed before its panel takes its handler
// with it: the controls it made stay with the panel, and their events, fired
// afterwards, no longer reach the helper.
TEST(HelperLifetimeTest, HandlersGoWithTheHelper) {
  gui_panels::TestFrame frame;
  auto* pane = new ChooserPane(frame.get());
  auto table = std::make_unique<CustomTableCtrl>(pane, std::vector<std::string>{"UID"}, wxSize(300, 100));
  table->initialise();
  wxListCtrl* list = table->table();
  const int main_column = table->main_column();
  const int main_width = list->GetColumnWidth(main_column);
  auto chooser = std::make_unique<FileSelectionWidget>(pane, "Firmware file");
  int dialogs = 0;
  chooser->set_dialog_runner([&](wxFileDialog&) {
    ++dialogs;
    return std::vector<std::string>{"/data/fw/app.bin"};
  });
  wxBitmapButton* button = chooser->button();
  wxTextCtrl* field = chooser->field();

  table.reset();
  chooser.reset();

  list->SetSize(wxSize(600, 100));
  wxSizeEvent resized(wxSize(600, 100), list->GetId());
  resized.SetEventObject(list);
  list->HandleWindowEvent(resized);
  EXPECT_EQ(list->GetColumnWidth(main_column), main_width) << "the gone table helper still fitted its column";
  click(button, wxEVT_BUTTON);
  EXPECT_EQ(dialogs, 0) << "the gone chooser still opened its dialog";
  EXPECT_TRUE(field->GetValue().empty());
  pane->Layout();
}

// Hexadecimal input checks: the empty text is 0, "0x" is allowed, bounds are
// inclusive, unreadable text is refused.
TEST(UtilsTest, HexValidator) {
  struct Case {
    std::string text;
    long long min, max;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{{"", 0, 255, true},
                                         {"1G", 0, 255, false},
                                         {"0x1F", 0, 16, false},
                                         {"0x1F", 0, 31, true},
                                         {"ff", 0, 255, true},
                                         {"100", 0, 255, false},
                                         {"0x", 0, 255, false},
                                         {"7A70", 0x7A70, 0x7A70, true},
                                         {"ffffffffffffffffffff", 0, 255, false}}) {
    EXPECT_EQ(ui::Utils::hex_validator(c.text, c.min, c.max), c.ok) << "'" << c.text << "'";
  }
}

// CRC-16/XMODEM of "123456789" is 0x31C3; only the low 8 bits of each value
// count.
TEST(UtilsTest, Crc16) {
  std::vector<int> digits;
  for (char ch : std::string("123456789")) digits.push_back(ch);
  EXPECT_EQ(ui::Utils::crc_16(digits), 0x31C3);
  std::vector<int> high = digits;
  for (auto& v : high) v += 0x300;
  EXPECT_EQ(ui::Utils::crc_16(high), 0x31C3);
  EXPECT_EQ(ui::Utils::crc_16(std::vector<int>{}), 0);
}
