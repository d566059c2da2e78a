/*
 * Builds and reads back the section editor forms. TemplateWidget turns one JSON value into a
 * labelled control and parses the control's text back into the same kind of value. TemplateModule
 * picks a shape from the content (map, named entries, plain list or scalar). It lays the widgets
 * out on a grid-bag grid of 240-pixel slots, six to a line, and nests one child TemplateModule for
 * an object member or for the chosen entry. get_info reads the child first, then the module's own
 * widgets, and gives null if any value fails to parse. TemplatePanel wraps the top module with a
 * Save button that sends get_info to ConfigReader::update and then reloads the section from the
 * store.
 */
#include "ui/settings/template_editor.hpp"

#include <wx/sizer.h>

#include <algorithm>
#include <cmath>

#include "OmbrixLib/validation.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "component_library/config_templates/config_template.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/settings/popup_setting.hpp"

namespace ombrix {

namespace {

// Strips spaces, tabs, CR and LF from both ends; text made only of these becomes empty.
std::string trim_copy(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Rounds a pixel width up to whole slots, with at least one: 250 px gives (250+239)/240 = 2, and 0
// px gives 1.
int slots_for(int width) { return std::max(1, (width + TemplateModule::SLOT_SIZE - 1) / TemplateModule::SLOT_SIZE); }

// Only these two sections get the Edit and Add buttons next to their entry drop-down.
bool has_catalogue_buttons(const std::string& title) {
  return title == ConfigReaderKey::FIXTURE_SETTING || title == ConfigReaderKey::POT_SETTING;
}

}  // namespace

// ---- TemplateWidget ------------------------------------------------------------

std::string TemplateWidget::display_label(const std::string& name) {
  // Only the shown label changes; name_ keeps the stored key, so get_info writes back under the
  // original name.
  if (name == ConfigReaderKey::POT_SETTING) return "Fixture";
  if (name == PotSettingAttrName::TYPE_VALUE) return "Lamp Type";
  return name;
}

// Thresholds are by byte count of the UTF-8 text: "12" gets 40 px, "hello world" gets 120 px.
int TemplateWidget::field_width(const std::string& text) {
  if (text.size() < 5) return 40;
  if (text.size() < 15) return 120;
  if (text.size() < 40) return 240;
  return 300;
}

// Arrays are joined with ", " and nested arrays flatten the same way, so [1,2,3] shows as "1, 2,
// 3", the form INPUT_LIST_INT parses back.
std::string TemplateWidget::text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string out;
    for (const auto& v : value) out += (out.empty() ? "" : ", ") + text_of(v);
    return out;
  }
  if (value.is_null()) return {};
  return value.dump();
}

TemplateWidget::TemplateWidget(wxWindow* parent, TemplateWidgetMode mode, const std::string& label,
                               const Json& value)
    : mode_(mode), name_(label), dlg_(parent) {
  // Integers are tested before is_number, which is also true for integers, so 3 becomes Integer
  // and 3.5 becomes Real. DROP_DOWN comes before the array test so an entry list is not taken as
  // List.
  if (value.is_boolean()) {
    kind_ = Kind::Boolean;
  } else if (value.is_number_integer()) {
    kind_ = Kind::Integer;
  } else if (value.is_number()) {
    kind_ = Kind::Real;
  } else if (mode == TemplateWidgetMode::DROP_DOWN) {
    kind_ = Kind::Entries;
  } else if (value.is_array()) {
    kind_ = Kind::List;
  } else {
    kind_ = Kind::Text;
  }
  const wxString shown = wxString::FromUTF8(display_label(label));
  switch (mode) {
    case TemplateWidgetMode::CHECKBOX: {
      auto* box = new wxCheckBox(parent, wxID_ANY, shown);
      // Anything but a JSON true leaves the box unticked.
      box->SetValue(value.is_boolean() && value.get<bool>());
      control_ = box;
      break;
    }
    case TemplateWidgetMode::DROP_DOWN: {
      label_ = new wxStaticText(parent, wxID_ANY, shown);
      control_ = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxSize(TemplateModule::LIST_CHOICE_WIDTH, -1));
      // Fills the choice from the entry list and selects the first entry.
      update_val(value);
      break;
    }
    case TemplateWidgetMode::INPUT:
    case TemplateWidgetMode::INPUT_LIST_INT: {
      label_ = new wxStaticText(parent, wxID_ANY, shown);
      const std::string text = text_of(value);
      control_ = new wxTextCtrl(parent, wxID_ANY, wxString::FromUTF8(text), wxDefaultPosition,
                                wxSize(field_width(text), -1));
      break;
    }
  }
}

int TemplateWidget::value_width() const {
  // A check box is built without a set size, so its best size stands in for its width.
  if (mode_ == TemplateWidgetMode::CHECKBOX) return control_->GetBestSize().GetWidth();
  return control_->GetMinSize().GetWidth() > 0 ? control_->GetMinSize().GetWidth() : control_->GetSize().GetWidth();
}

int TemplateWidget::label_width() const { return label_ ? label_->GetBestSize().GetWidth() : 0; }

std::optional<Json> TemplateWidget::get_val() const {
  const std::string shown = display_label(name_);
  switch (mode_) {
    case TemplateWidgetMode::CHECKBOX:
      // Only text modes fall through the switch to the parsing below.
      return Json(check()->GetValue());
    case TemplateWidgetMode::DROP_DOWN: {
      const int i = choice()->GetSelection();
      // With no selection nothing can be read; there is no error box in this case.
      if (i == wxNOT_FOUND) return std::nullopt;
      return Json(choice()->GetString(static_cast<unsigned>(i)).utf8_string());
    }
    case TemplateWidgetMode::INPUT_LIST_INT: {
      std::string typed = trim_copy(text()->GetValue().utf8_string());
      // One trailing comma is tolerated: "1, 2,3," reads as [1,2,3]. Empty or all-blank text gives
      // [].
      if (!typed.empty() && typed.back() == ',') typed = trim_copy(typed.substr(0, typed.size() - 1));
      Json out = Json::array();
      std::size_t start = 0;
      while (!typed.empty()) {
        const auto comma = typed.find(',', start);
        auto part = Validate::parse_int(
            trim_copy(typed.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        // The first part that is not an integer stops parsing, shows one error box and discards
        // the parts already read.
        if (!part) {
          dlg_.error(shown + " should be a list of integers separated by ,!");
          return std::nullopt;
        }
        out.push_back(*part);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      return out;
    }
    case TemplateWidgetMode::INPUT:
      break;
  }
  // Only Integer and Real text is trimmed and checked. Text values come back exactly as typed,
  // spaces included.
  const std::string typed = text()->GetValue().utf8_string();
  if (kind_ == Kind::Integer) {
    auto v = Validate::parse_int(trim_copy(typed));
    if (!v) {
      dlg_.error(shown + " should be integer!");
      return std::nullopt;
    }
    return Json(*v);
  }
  if (kind_ == Kind::Real) {
    auto v = Validate::parse_float(trim_copy(typed));
    // Rejects values that parse but are not finite, so inf or nan never reach the store.
    if (!v || !std::isfinite(*v)) {
      dlg_.error(shown + " should be number!");
      return std::nullopt;
    }
    return Json(*v);
  }
  return Json(typed);
}

void TemplateWidget::update_name(const std::string& name) {
  name_ = name;
  const wxString shown = wxString::FromUTF8(display_label(name));
  // A check box carries its text on the control itself, with no separate label.
  if (label_) {
    label_->SetLabel(shown);
  } else if (control_) {
    control_->SetLabel(shown);
  }
}

void TemplateWidget::update_val(const Json& value) {
  switch (mode_) {
    case TemplateWidgetMode::CHECKBOX:
      check()->SetValue(value.is_boolean() && value.get<bool>());
      break;
    case TemplateWidgetMode::DROP_DOWN: {
      wxChoice* c = choice();
      // The choice is rebuilt from the first key of each non-empty object entry and then selects
      // the first one. A value that is not an array leaves it empty.
      c->Clear();
      if (value.is_array()) {
        for (const auto& e : value)
          if (e.is_object() && !e.empty()) c->Append(wxString::FromUTF8(e.begin().key()));
      }
      if (c->GetCount() > 0) c->SetSelection(0);
      break;
    }
    case TemplateWidgetMode::INPUT:
    case TemplateWidgetMode::INPUT_LIST_INT:
      text()->ChangeValue(wxString::FromUTF8(text_of(value)));
      break;
  }
}

int TemplateWidget::get_selection() const {
  if (auto* c = choice()) return c->GetSelection();
  return wxNOT_FOUND;
}

// ---- TemplateModule ------------------------------------------------------------

TemplateModule::TemplateModule(wxWindow* parent, const Json& content, const std::string& title)
    : ModularBaseClass(parent, "TemplateModule"), title_(title), content_(content) {
  // Title and nominal size are set before setup_gui() runs.
  TITLE = title;
  HEIGHT = 12;
  WIDTH = 10;
  setup_gui();
}

TemplateModule::~TemplateModule() = default;

void TemplateModule::_setup_gui() { build_(content_, title_); }

bool TemplateModule::named_entries_(const Json& list) {
  // True for a non-empty array whose every element is a one-key object, such as
  // [{"A":{…}},{"B":{…}}].
  if (!list.is_array() || list.empty()) return false;
  return std::all_of(list.begin(), list.end(), [](const Json& e) { return e.is_object() && e.size() == 1; });
}

// Keys in iteration order; update_config_gui compares these lists to tell whether a map keeps the
// same members.
Json TemplateModule::member_names_(const Json& content) {
  Json names = Json::array();
  if (content.is_object())
    for (const auto& [k, v] : content.items()) names.push_back(k);
  return names;
}

TemplateWidget* TemplateModule::widget(const std::string& name) const {
  for (const auto& [n, w] : widgets_)
    if (n == name) return w.get();
  return nullptr;
}

TemplateWidget* TemplateModule::drop_down() const {
  for (const auto& [n, w] : widgets_)
    if (w->mode() == TemplateWidgetMode::DROP_DOWN) return w.get();
  return nullptr;
}

void TemplateModule::set_popup_opener(PopupOpener opener) {
  opener_ = std::move(opener);
  if (sub_) sub_->set_popup_opener(opener_);
}

// A top-level entry list or plain list fills the whole module with one widget named after the
// title. Empty arrays and null content leave shape None, so get_info gives null.
void TemplateModule::build_(const Json& content, const std::string& title) {
  if (content.is_array()) {
    if (content.empty()) {
      logger->error("Invalid format: Unsupported configuration format");
      shape_ = Shape::None;
      return;
    }
    if (named_entries_(content)) {
      shape_ = Shape::Entries;
      build_entries_(content, title);
      return;
    }
    shape_ = Shape::List;
    auto w = std::make_unique<TemplateWidget>(box(), TemplateWidgetMode::INPUT_LIST_INT, title, content);
    place_(*w);
    widgets_.emplace_back(title, std::move(w));
    return;
  }
  if (content.is_object()) {
    shape_ = Shape::Map;
    for (const auto& [name, value] : content.items()) build_member_(name, value);
    return;
  }
  if (content.is_boolean() || content.is_number() || content.is_string()) {
    shape_ = Shape::Scalar;
    build_member_(title, content);
    return;
  }
  logger->error("Invalid format: Unsupported configuration format");
  shape_ = Shape::None;
}

void TemplateModule::build_member_(const std::string& name, const Json& value) {
  // A form holds one child module. An object member met when one already exists is loaded into it
  // with update rather than placed as a second frame.
  if (value.is_object()) {
    if (sub_) {
      sub_->update(value, name);
    } else {
      place_sub_(value, name);
    }
    return;
  }
  if (value.is_boolean()) {
    auto w = std::make_unique<TemplateWidget>(box(), TemplateWidgetMode::CHECKBOX, name, value);
    place_(*w);
    widgets_.emplace_back(name, std::move(w));
    return;
  }
  if (value.is_number() || value.is_string()) {
    auto w = std::make_unique<TemplateWidget>(box(), TemplateWidgetMode::INPUT, name, value);
    place_(*w);
    widgets_.emplace_back(name, std::move(w));
    return;
  }
  // Only the first named-entry list becomes a drop-down; later ones fall through and are shown as
  // a comma list.
  if (value.is_array() && named_entries_(value) && !drop_down()) {
    build_entries_(value, name);
    entries_member_ = name;
    return;
  }
  // An empty array matches nothing above and is logged as unsupported, with no widget added.
  if (value.is_array() && !value.empty()) {
    auto w = std::make_unique<TemplateWidget>(box(), TemplateWidgetMode::INPUT_LIST_INT, name, value);
    place_(*w);
    widgets_.emplace_back(name, std::move(w));
    return;
  }
  logger->error("Invalid format: Unsupported configuration format");
}

void TemplateModule::build_entries_(const Json& list, const std::string& title) {
  entries_ = list;
  auto w = std::make_unique<TemplateWidget>(box(), TemplateWidgetMode::DROP_DOWN, title, list);
  place_(*w);
  w->choice()->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { show_entry_(e.GetSelection()); });
  widgets_.emplace_back(title, std::move(w));
  // Each button wraps to a new line on its own if its slots would pass six.
  if (has_catalogue_buttons(title)) {
    edit_ = new wxButton(box(), wxID_ANY, "Edit");
    add_ = new wxButton(box(), wxID_ANY, "Add");
    for (wxButton* b : {edit_, add_}) {
      const int slots = slots_for(b->GetBestSize().GetWidth());
      if (line_counter_ + slots > MAX_IN_LINE_ITEM) line_counter_ = 0;
      place_row_(b, slots);
    }
    edit_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_popup_(true); });
    add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_popup_(false); });
  }
  // Callers reach here only with a list named_entries_ accepted, so front() exists and has exactly
  // one key. The child form starts on the first entry, matching the drop-down's selection 0.
  const Json& first = list.front();
  place_sub_(first.begin().value(), first.begin().key());
}

void TemplateModule::place_row_(wxWindow* window, int slots) {
  int col = next_col_;
  // A zero counter means a fresh line. row_ starts at -1, so the very first item lands on row 0.
  if (line_counter_ == 0) {
    ++row_;
    col = 0;
  }
  grid()->Add(window, wxGBPosition(row_, col), wxGBSpan(1, slots), wxALIGN_CENTER_VERTICAL | wxALIGN_LEFT);
  next_col_ = col + slots;
  // The counter wraps at six: at 4 with 2 more slots it returns to 0, so the next item opens a new
  // row.
  line_counter_ = (line_counter_ + slots) % MAX_IN_LINE_ITEM;
}

void TemplateModule::place_(TemplateWidget& w) {
  const int label_slots = w.label() ? slots_for(w.label_width()) : 0;
  int value_slots = slots_for(w.value_width());
  // Value spans are kept odd: a 300 px field takes 2 slots, padded to 3.
  if (value_slots % 2 == 0) ++value_slots;
  // Label and value go on a new line together if they would not fit on the current one.
  if (line_counter_ + label_slots + value_slots > MAX_IN_LINE_ITEM) line_counter_ = 0;
  if (w.label()) place_row_(w.label(), label_slots);
  // A pair wider than a whole line: its label ended that line, and the
  // value still belongs beside it.
  if (w.label() && line_counter_ == 0) {
    grid()->Add(w.control(), wxGBPosition(row_, next_col_), wxGBSpan(1, value_slots),
                wxALIGN_CENTER_VERTICAL | wxALIGN_LEFT);
    next_col_ += value_slots;
    line_counter_ = value_slots % MAX_IN_LINE_ITEM;
    return;
  }
  place_row_(w.control(), value_slots);
}

void TemplateModule::place_sub_(const Json& content, const std::string& title) {
  // The child gets the opener too, so catalogue buttons inside nested forms open through the same
  // path.
  sub_ = std::make_unique<TemplateModule>(box(), content, title);
  if (opener_) sub_->set_popup_opener(opener_);
  ++row_;
  // The child takes a full row of its own; the counters reset so the next widget starts a new row
  // below it.
  grid()->Add(sub_->component(), wxGBPosition(row_, 0), wxGBSpan(1, SUB_MODULE_COLUMNS), wxEXPAND);
  line_counter_ = 0;
  next_col_ = 0;
}

void TemplateModule::clear_() {
  // The sub-module's own controls go with it; its frame goes with the grid.
  sub_.reset();
  widgets_.clear();
  grid()->Clear(true);
  edit_ = add_ = nullptr;
  entries_ = Json::array();
  entries_member_.clear();
  shape_ = Shape::None;
  // Counters go back to their start values so a rebuilt form begins at row 0 again.
  row_ = -1;
  next_col_ = 0;
  line_counter_ = 0;
}

void TemplateModule::show_entry_(int index) {
  // Out-of-range indexes and entries that are not one-key objects are ignored.
  if (!sub_ || index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
  const Json& entry = entries_[static_cast<std::size_t>(index)];
  if (!entry.is_object() || entry.empty()) return;
  // The child is retitled to the entry's name. get_info relies on that title to tell which entry
  // the child form holds.
  sub_->update(entry.begin().value(), entry.begin().key());
  relayout_();
}

void TemplateModule::open_popup_(bool edit) {
  TemplateWidget* dd = drop_down();
  if (!dd) return;
  logger->debug("=== Advanced Edit for {} ===", title_);
  std::string name;
  Json settings;  // null: a new entry
  if (edit) {
    // Edit sends the selected entry's name with the values now in the child form, not the stored
    // ones. Add sends an empty name and null.
    const int i = dd->get_selection();
    if (i == wxNOT_FOUND || static_cast<std::size_t>(i) >= entries_.size()) return;
    const Json& entry = entries_[static_cast<std::size_t>(i)];
    name = entry.begin().key();
    std::optional<Json> shown;
    if (sub_) shown = sub_->get_info();
    if (!shown) return;  // the form holds a value that does not read; the user was told
    settings = *shown;
  }
  // An installed opener replaces the default pop-up lookup entirely.
  if (opener_) {
    opener_(title_, name, settings);
    return;
  }
  auto popup = AdvancedPopUpLookup::get_popup_panel(title_, box(), name, settings);
  if (popup) popup->show_popup();
}

void TemplateModule::update(const Json& content, const std::string& title) {
  title_ = title;
  update_title(title);
  update_config_gui(content);
}

void TemplateModule::update_config_gui(const Json& content) {
  // The shape is kept when a map has the same member names, new content is again a named-entry
  // list, a plain list stays a plain list, or a scalar keeps its JSON type. For example
  // {"a":1,"b":true} followed by {"a":2,"b":false} updates in place, while {"a":1} rebuilds.
  const bool same_shape =
      (shape_ == Shape::Map && content.is_object() && member_names_(content) == member_names_(content_)) ||
      (shape_ == Shape::Entries && named_entries_(content)) ||
      (shape_ == Shape::List && content.is_array() && !content.empty() && !named_entries_(content)) ||
      (shape_ == Shape::Scalar && (content.is_boolean() || content.is_number() || content.is_string()) &&
       content.type() == content_.type());
  if (!same_shape) {
    // Another set of members: the form is built again for them.
    clear_();
    content_ = content;
    build_(content_, title_);
    relayout_();
    return;
  }
  content_ = content;
  // These shapes have a single widget, whose value is the whole content; an entry list also
  // reloads its child form from entry 0.
  if (shape_ == Shape::Entries || shape_ == Shape::List || shape_ == Shape::Scalar) {
    if (!widgets_.empty()) widgets_.front().second->update_val(content);
    if (shape_ == Shape::Entries) {
      entries_ = content;
      show_entry_(0);
    }
    relayout_();
    return;
  }
  // Members are matched to widgets by name; an object member with no widget goes to the child
  // module.
  for (const auto& [name, value] : content.items()) {
    if (TemplateWidget* w = widget(name)) {
      w->update_val(value);
      if (w->mode() == TemplateWidgetMode::DROP_DOWN) {
        entries_ = value;
        show_entry_(0);
      }
    } else if (value.is_object() && sub_) {
      sub_->update(value, name);
    }
  }
  relayout_();
}

std::optional<Json> TemplateModule::get_info() const {
  std::optional<Json> sub_info;
  // The child form is read first, so any value in it that fails to read makes the whole read null.
  if (sub_) {
    sub_info = sub_->get_info();
    if (!sub_info) return std::nullopt;
  }
  if (shape_ == Shape::None) return std::nullopt;
  // Copies the loaded entries and replaces only the entry whose name is the child's title. With
  // [{"A":{"x":1}},{"B":{"x":2}}], B shown and x typed as 5, the result is
  // [{"A":{"x":1}},{"B":{"x":5}}].
  auto entry_list = [&]() {
    Json list = entries_;
    for (auto& e : list)
      if (sub_ && e.is_object() && !e.empty() && e.begin().key() == sub_->title()) e.begin().value() = *sub_info;
    return list;
  };
  if (shape_ == Shape::Entries) return entry_list();
  if (shape_ == Shape::List || shape_ == Shape::Scalar) {
    if (widgets_.empty()) return std::nullopt;
    return widgets_.front().second->get_val();
  }
  Json out = Json::object();
  bool has_drop_down = false;
  for (const auto& [name, w] : widgets_) {
    if (w->mode() == TemplateWidgetMode::DROP_DOWN) {
      out[name] = entry_list();
      has_drop_down = true;
      continue;
    }
    auto v = w->get_val();
    if (!v) return std::nullopt;
    out[name] = *v;
  }
  // With a drop-down the child form is already inside the entry list, so it is added under its own
  // title only when there is none.
  if (sub_ && !has_drop_down) out[sub_->title()] = *sub_info;
  return out;
}

void TemplateModule::relayout_() {
  if (box()) box()->InvalidateBestSize();
  // Lays out each window from the form upward, stopping at the first OmbrixPanel, whose FitInside
  // resizes its scroll area to the new content.
  for (wxWindow* w = box(); w; w = w->GetParent()) {
    w->Layout();
    if (auto* panel = dynamic_cast<OmbrixPanel*>(w)) {
      panel->FitInside();
      break;
    }
  }
}

// ---- TemplatePanel -------------------------------------------------------------

TemplatePanel::TemplatePanel(wxWindow* parent, const Json& content, const std::string& section,
                             ConfigReader& config_reader)
    : wxPanel(parent, wxID_ANY), section_(section), config_reader_(config_reader), logger_(log::get("TemplatePanel")) {
  auto* sizer = new wxGridBagSizer(10, 10);
  module_ = std::make_unique<TemplateModule>(this, content, section);
  sizer->Add(module_->component(), wxGBPosition(0, 0), wxGBSpan(1, 6), wxEXPAND);
  save_ = new wxButton(this, wxID_ANY, "Save");
  sizer->Add(save_, wxGBPosition(1, 0), wxGBSpan(1, 6), wxALIGN_RIGHT);
  SetSizer(sizer);
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save(); });
}

TemplatePanel::~TemplatePanel() { module_.reset(); }

void TemplatePanel::refresh() {
  // Only this section is read. If the store has no such section the form gets an empty object,
  // which rebuilds it as an empty map.
  auto configs = config_reader_.get_configs({section_});
  Json content = Json::object();
  if (configs && configs->contains(section_)) content = (*configs)[section_];
  module_->update_config_gui(content);
  Layout();
}

bool TemplatePanel::on_save() {
  logger_->info("Saving Configs...");
  auto info = module_->get_info();
  // Nothing is written when a field failed to read (the user already saw an error box) or when the
  // form holds nothing.
  if (!info || info->empty()) return false;
  // Clears any earlier refusal so only one from this update is reported.
  ConfigTemplate::clear_last_refusal();
  const bool ok = config_reader_.update(section_, *info);
  if (!ok) {
    // The store names the member it refused; a write that failed for
    // another reason was already reported by the store.
    const std::string why = ConfigTemplate::last_refusal();
    if (!why.empty()) Dlg(this).error("Section \"" + section_ + "\" was not saved: " + why + ".");
  }
  // Runs after success and failure alike, so the form always shows what the store now holds; after
  // a refusal the typed edits are replaced by the stored values.
  refresh();
  logger_->info("Done Saving and Updating Configs.\n");
  return ok;
}

}  // namespace ombrix
