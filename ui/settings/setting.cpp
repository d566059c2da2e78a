/*
 * Builds the settings pane. A templates control either uploads a JSON settings file into the store
 * or, in the engineering edition, downloads chosen sections as templates. When that edition has
 * sections, a section chooser also shows one TemplatePanel editor per section.
 * DownloadTemplateCtrl is the check-box list of sections, headed by an ALL box that excludes the
 * others. ConfigTemplatesCtrl holds the upload and download boxes, the file picker and Done, and
 * calls the ConfigReader. SettingPane builds both, creates each editor on first show, keeps it in
 * editors_, and refreshes the shown editor after Done, on Fetch and on opening.
 */
#include "ui/settings/setting.hpp"

#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "OmbrixLib/json_parser.hpp"
#include "backend/config_reader.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "ui/common/pictures.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/settings/template_editor.hpp"

namespace ombrix {

DownloadTemplateCtrl::DownloadTemplateCtrl(wxWindow* parent, std::vector<std::string> sections)
    : OptionsModularClass(parent, "DownloadTemplateCtrl"), sections_(std::move(sections)) {
  // ALL comes first, so check box 0 is ALL; _do_selected_option_action relies on that index.
  OPTIONS = {ALL};
  OPTIONS.insert(OPTIONS.end(), sections_.begin(), sections_.end());
  MULTIPLE_SELECTION = true;
  VERTICAL = false;
  MAX_IN_LINE_ITEMS = 4;
  HEIGHT = 10;
  WIDTH = 10;
  setup_gui();
}

// Keeps ALL and the single sections apart: acting on ALL clears every other box, and acting on any
// section clears box 0.
void DownloadTemplateCtrl::_do_selected_option_action(const std::string& label) {
  const auto& boxes = check_boxes();
  if (label == ALL) {
    for (std::size_t i = 1; i < boxes.size(); ++i) boxes[i]->SetValue(false);
  } else if (!boxes.empty()) {
    boxes[0]->SetValue(false);
  }
}

// ALL stands for every section. With sections {a, b}, a selection holding ALL gives {a, b};
// otherwise the checked sections are returned unchanged, possibly empty.
std::vector<std::string> DownloadTemplateCtrl::get_all_selected_option() const {
  auto chosen = selected_options();
  for (const auto& c : chosen)
    if (c == ALL) return sections_;
  return chosen;
}

ConfigTemplatesCtrl::ConfigTemplatesCtrl(wxWindow* parent, ConfigReader& config_reader, bool with_download,
                                         std::vector<std::string> sections)
    : ModularBaseClass(parent, "ConfigTemplatesCtrl"),
      config_reader_(config_reader),
      with_download_(with_download),
      sections_(std::move(sections)) {
  TITLE = "Upload/Download Settings Template";
  HEIGHT = 10;
  WIDTH = 10;
}

// A handler is stored only when non-empty, so an empty one keeps whatever was set before.
void ConfigTemplatesCtrl::initialise(std::function<void()> done_handler) {
  if (done_handler) done_handler_ = std::move(done_handler);
  setup_gui();
}

// The download row exists only when with_download_ is set, so download_ and choices_ can be null
// and every handler below checks download_.
void ConfigTemplatesCtrl::_setup_gui() {
  wxWindow* b = box();
  upload_ = new wxCheckBox(b, wxID_ANY, "Upload Setting file:");
  path_ = new wxTextCtrl(b, wxID_ANY, "", wxDefaultPosition, wxSize(300, 48), wxTE_MULTILINE | wxTE_READONLY);
  file_ = new wxBitmapButton(b, wxID_ANY, get_scaled_bitmap("file_open_icon", wxSize(32, 32)), wxDefaultPosition,
                             wxSize(48, 48));
  add_content_widget_next_row(upload_, 0, wxALIGN_CENTER_VERTICAL);
  add_content_widget_next_col(path_);
  add_content_widget_next_col(file_);
  if (with_download_) {
    download_ = new wxCheckBox(b, wxID_ANY, "Download Settings:");
    add_content_widget_next_row(download_, 0, wxALIGN_TOP);
    choices_ = std::make_unique<DownloadTemplateCtrl>(b, sections_);
    add_content_widget_next_col(choices_->component(), 1, wxALIGN_TOP, wxGBSpan(1, 2));
    // Checking download unchecks upload, so at most one mode is checked after a click.
    download_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      if (download_->GetValue()) upload_->SetValue(false);
      update_controls_();
    });
  }
  done_ = new wxButton(b, wxID_ANY, "Done");
  add_content_widget_next_row(done_, 0, wxALIGN_LEFT);
  upload_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    if (upload_->GetValue() && download_) download_->SetValue(false);
    update_controls_();
  });
  // The dialog opens in the folder of the path already shown, if any. When runner_ is set it runs
  // the dialog instead of ShowModal, and an empty result leaves the path as it was.
  file_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxString folder;
    if (!path_->GetValue().IsEmpty()) folder = wxFileName(path_->GetValue()).GetPath();
    wxFileDialog dialog(box(), "Choose a file", folder, wxEmptyString, FILE_FILTER, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    std::optional<std::string> chosen;
    if (runner_) {
      chosen = runner_(dialog);
    } else if (dialog.ShowModal() == wxID_OK) {
      chosen = dialog.GetPath().utf8_string();
    }
    if (chosen) path_->SetValue(wxString::FromUTF8(*chosen));
  });
  // The result of do_action is not looked at, so the done handler runs after a failed action too.
  done_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    do_action();
    done_handler_();
  });
  update_controls_();
}

// Done needs a checked mode; the file button follows upload and the section choices follow
// download.
void ConfigTemplatesCtrl::update_controls_() {
  const bool up = upload_->GetValue();
  const bool down = download_ && download_->GetValue();
  done_->Enable(up || down);
  file_->Enable(up);
  if (choices_) choices_->enable(down);
}

// Upload is tested first, so it wins if both boxes were ever checked.
SettingMode ConfigTemplatesCtrl::get_mode() const {
  if (upload_ && upload_->GetValue()) return SettingMode::UPLOAD;
  if (download_ && download_->GetValue()) return SettingMode::DOWNLOAD;
  return SettingMode::UNKNOWN;
}

// Done stays disabled while the action runs; update_controls_ then sets it again from the check
// boxes. UNKNOWN does nothing and gives false.
bool ConfigTemplatesCtrl::do_action() {
  done_->Disable();
  bool ok = false;
  switch (get_mode()) {
    case SettingMode::DOWNLOAD:
      // Without the download row the list is empty.
      ok = download_templates(choices_ ? choices_->get_all_selected_option() : std::vector<std::string>{});
      break;
    case SettingMode::UPLOAD:
      ok = upload_file(path_->GetValue().utf8_string());
      break;
    case SettingMode::UNKNOWN:
      break;
  }
  update_controls_();
  return ok;
}

bool ConfigTemplatesCtrl::download_templates(const std::vector<std::string>& names) {
  std::string joined;
  // Joins with ", " between names, e.g. {a, b} gives "a, b", for the log and the error box.
  for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
  logger->debug("Downloading templates: {}", joined);
  auto written = config_reader_.download_configs(names);
  // A store that writes nothing is reported as a section this edition cannot download.
  if (!written) {
    Dlg(parent).error("These settings cannot be downloaded in this edition: " + joined);
    return false;
  }
  logger->info("Done downloading default templates to {}.", DOWNLOAD_TEMPLATE_FILENAME);
  return true;
}

// Each check stops with one error box before the store is reached: no path, a file that will not
// open, or text that is not JSON. The store's own refusal is shown word for word.
bool ConfigTemplatesCtrl::upload_file(const std::string& path) {
  logger->debug("Uploading templates from file: {}", path);
  Dlg dlg(parent);
  if (path.empty()) {
    dlg.error("Choose a settings file to upload first.");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    dlg.error("The settings file " + path + " cannot be read; nothing was uploaded.");
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  Json content;
  try {
    content = Json::parse(text.str());
  } catch (const std::exception& e) {
    dlg.error("The settings file " + path + " is not JSON (" + e.what() + "); nothing was uploaded.");
    return false;
  }
  std::string refusal;
  if (!config_reader_.upload_settings(content, refusal)) {
    dlg.error(refusal);
    return false;
  }
  logger->info("Uploaded the settings of {}.", path);
  return true;
}

SettingPane::SettingPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "SettingPane") {
  auto* pane = dynamic_cast<MainPane*>(parent);
  // The edition comes from the parent when it is a MainPane, else from the application config.
  edition_ = pane ? pane->build_type() : AppConfig::get_build();
  sections_ = ConfigReaderKey::get_app_config();
  const bool engineering = edition_ == BuildType::ENGINEERING;
  templates_ = std::make_unique<ConfigTemplatesCtrl>(this, _config_reader(), engineering, sections_);
  // An upload or download changes what is on disk: the editor follows.
  templates_->initialise([this] { refresh_editor_(); });
  add_content_widget_next_row(templates_->component());
  // Outside engineering, or with no sections, the pane holds only the templates control.
  if (!engineering || sections_.empty()) return;

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Select Settings:"), 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(20);
  selection_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(SELECTION_WIDTH, -1));
  for (const auto& s : sections_) selection_->Append(wxString::FromUTF8(display_name(s)));
  selection_->SetToolTip("Select settings template you want to modify");
  row->Add(selection_, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(20);
  fetch_ = new wxButton(this, wxID_ANY, "Fetch Latest Config");
  row->Add(fetch_, 0, wxALIGN_CENTER_VERTICAL);
  add_content_widget_next_row(row);
  editor_place_ = new wxBoxSizer(wxVERTICAL);
  add_content_widget_next_row(editor_place_, 0, 1, wxALIGN_LEFT, wxGBSpan(1, 1));

  selection_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { show_section(e.GetSelection()); });
  fetch_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { fetch_latest_config(); });
  // show_section is called directly, because setting a wxChoice selection in code raises no choice
  // event.
  selection_->SetSelection(0);
  show_section(0);
}

// Underscores become spaces, and each word is capitalised with the rest lower case; "LAMP_TYPE"
// gives L, amp, space, T, ype, i.e. "Lamp Type".
std::string SettingPane::display_name(const std::string& section) {
  std::string out;
  bool word_start = true;
  for (char c : section) {
    if (c == '_') {
      out += ' ';
      word_start = true;
      continue;
    }
    out += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                      : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    word_start = false;
  }
  return out;
}

// A new editor gets the stored content of its section, or an empty object when the store returns
// nothing or lacks the section. It starts hidden so that show_section places it.
TemplatePanel* SettingPane::editor_for(const std::string& section) {
  auto it = editors_.find(section);
  if (it != editors_.end()) return it->second;
  Json content = Json::object();
  if (auto configs = _config_reader().get_configs({section}); configs && configs->contains(section))
    content = (*configs)[section];
  auto* editor = new TemplatePanel(this, content, section, _config_reader());
  editor->Hide();
  editors_[section] = editor;
  return editor;
}

void SettingPane::show_section(int index) {
  // An out-of-range index, or a pane without the editor area, does nothing.
  if (!editor_place_ || index < 0 || static_cast<std::size_t>(index) >= sections_.size()) return;
  TemplatePanel* next = editor_for(sections_[static_cast<std::size_t>(index)]);
  // The old editor is detached and hidden first, and the new one is added only when it differs, so
  // the sizer never holds one panel twice.
  if (editor_ && editor_ != next) {
    editor_place_->Detach(editor_);
    editor_->Hide();
  }
  if (editor_ != next) editor_place_->Add(next, 0, wxALIGN_LEFT);
  editor_ = next;
  editor_->Show();
  // Refreshing even when the same section is picked again reloads it from the store.
  editor_->refresh();
  Layout();
  FitInside();
}

void SettingPane::fetch_latest_config() {
  if (!editor_) {
    logger->warn("No setting selected");
    return;
  }
  // The busy notice lasts for the scope of the refresh below.
  BusyContext busy("Fetching latest config. Please wait...");
  refresh_editor_();
}

void SettingPane::refresh_editor_() {
  if (!editor_) return;
  editor_->refresh();
  Layout();
  FitInside();
}

// Opening the pane brings the shown editor up to date and always reports success.
bool SettingPane::on_open() {
  refresh_editor_();
  return true;
}

}  // namespace ombrix
