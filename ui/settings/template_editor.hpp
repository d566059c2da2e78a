#pragma once
// The engineering edition's generic section editor: a form built from
// whatever a configuration section holds (maps become frames, lists of
// named entries a drop-down with the chosen entry's form under it, other
// lists one comma-separated field, scalars a field or a check box). Saving
// reads the form back into the section's shape with every value checked
// against the kind it was shown with, and hands it to the store, which
// validates and replaces configs.json in one step or leaves it untouched.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/json_parser.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class ConfigReader;

enum class TemplateWidgetMode { INPUT = 0, INPUT_LIST_INT = 1, DROP_DOWN = 2, CHECKBOX = 3 };

// One labelled value of a form; its controls are children of `parent`.
class TemplateWidget {
 public:
  enum class Kind { Integer, Real, Text, Boolean, List, Entries };

  TemplateWidget(wxWindow* parent, TemplateWidgetMode mode, const std::string& label, const Json& value);

  // The value in the kind it was created with; null (after one error box)
  // when the text does not read as that kind. Drop-downs give the name
  // chosen.
  std::optional<Json> get_val() const;
  void update_name(const std::string& name);
  void update_val(const Json& value);
  int get_selection() const;

  TemplateWidgetMode mode() const { return mode_; }
  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  wxStaticText* label() const { return label_; }
  wxControl* control() const { return control_; }
  wxTextCtrl* text() const { return dynamic_cast<wxTextCtrl*>(control_); }
  wxChoice* choice() const { return dynamic_cast<wxChoice*>(control_); }
  wxCheckBox* check() const { return dynamic_cast<wxCheckBox*>(control_); }
  // The value control's width in pixels, as the line layout counts it.
  int value_width() const;
  int label_width() const;

  // Labels show a few member names in the user's words.
  static std::string display_label(const std::string& name);
  // Text-field width for a value's text.
  static int field_width(const std::string& text);

 private:
  static std::string text_of(const Json& value);

  TemplateWidgetMode mode_;
  Kind kind_;
  std::string name_;
  wxStaticText* label_ = nullptr;
  wxControl* control_ = nullptr;
  mutable Dlg dlg_;
};

class TemplateModule final : public ModularBaseClass {
 public:
  static constexpr int MAX_IN_LINE_ITEM = 6;
  static constexpr int SLOT_SIZE = 240;
  static constexpr int SUB_MODULE_COLUMNS = 7;
  static constexpr int LIST_CHOICE_WIDTH = 300;

  // Opens a catalogue entry's pop-up (section, entry name, its settings or
  // null for a new entry); replaceable so a caller can stand in for it.
  using PopupOpener = std::function<void(const std::string&, const std::string&, const Json&)>;

  TemplateModule(wxWindow* parent, const Json& content, const std::string& title);
  ~TemplateModule() override;

  // The form's content in the shape it was built from; null after an error
  // box for a value that does not read as its kind.
  std::optional<Json> get_info() const;
  // New content of the same section: values go into the controls there
  // are; a different set of members rebuilds the form.
  void update_config_gui(const Json& content);
  void update(const Json& content, const std::string& title);

  const std::string& title() const { return title_; }
  const Json& content() const { return content_; }
  TemplateModule* sub_module() const { return sub_.get(); }
  const std::vector<std::pair<std::string, std::unique_ptr<TemplateWidget>>>& widgets() const { return widgets_; }
  TemplateWidget* widget(const std::string& name) const;
  // The drop-down of named entries, if the form has one.
  TemplateWidget* drop_down() const;
  wxButton* edit_button() const { return edit_; }
  wxButton* add_button() const { return add_; }
  const Json& entry_list() const { return entries_; }

  void set_popup_opener(PopupOpener opener);

 protected:
  void _setup_gui() override;

 private:
  enum class Shape { None, Entries, List, Map, Scalar };

  void build_(const Json& content, const std::string& title);
  void build_entries_(const Json& list, const std::string& title);
  void build_member_(const std::string& name, const Json& value);
  void place_(TemplateWidget& w);
  void place_row_(wxWindow* window, int slots);
  void place_sub_(const Json& content, const std::string& title);
  void clear_();
  void show_entry_(int index);
  void open_popup_(bool edit);
  void relayout_();
  static bool named_entries_(const Json& list);
  static Json member_names_(const Json& content);

  std::string title_;
  Json content_;
  Shape shape_ = Shape::None;
  std::vector<std::pair<std::string, std::unique_ptr<TemplateWidget>>> widgets_;
  std::unique_ptr<TemplateModule> sub_;
  Json entries_ = Json::array();
  std::string entries_member_;  // the drop-down's member, empty at the top
  wxButton* edit_ = nullptr;
  wxButton* add_ = nullptr;
  PopupOpener opener_;
  int row_ = -1;
  int next_col_ = 0;
  int line_counter_ = 0;
};

// One section's editor: its form and the "Save" that writes it.
class TemplatePanel final : public wxPanel {
 public:
  TemplatePanel(wxWindow* parent, const Json& content, const std::string& section, ConfigReader& config_reader);
  ~TemplatePanel() override;

  // The section as stored now, into the form.
  void refresh();
  // What "Save" does; true when the section was written.
  bool on_save();

  const std::string& section() const { return section_; }
  TemplateModule& module() { return *module_; }
  wxButton* save_button() const { return save_; }

 private:
  std::string section_;
  ConfigReader& config_reader_;
  log::Logger logger_;
  std::unique_ptr<TemplateModule> module_;
  wxButton* save_ = nullptr;
};

}  // namespace ombrix
