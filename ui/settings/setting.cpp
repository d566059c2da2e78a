#include "ui/settings/setting.hpp"

#include <wx/filename.h>
#include <wx/stattext.h>

#include <fstream>
#include <sstream>

#include "OmbrixLib/json_parser.hpp"
#include "backend/config_reader.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "ui/common/pictures.hpp"
#include "ui/main/main_pane.hpp"

namespace ombrix {

DownloadTemplateCtrl::DownloadTemplateCtrl(wxWindow* parent, std::vector<std::string> sections)
    : OptionsModularClass(parent, "DownloadTemplateCtrl"), sections_(std::move(sections)) {
  OPTIONS = {ALL};
  OPTIONS.insert(OPTIONS.end(), sections_.begin(), sections_.end());
  MULTIPLE_SELECTION = true;
  VERTICAL = false;
  MAX_IN_LINE_ITEMS = 4;
  HEIGHT = 10;
  WIDTH = 10;
  setup_gui();
}

void DownloadTemplateCtrl::_do_selected_option_action(const std::string& label) {
  const auto& boxes = check_boxes();
  if (label == ALL) {
    for (std::size_t i = 1; i < boxes.size(); ++i) boxes[i]->SetValue(false);
  } else if (!boxes.empty()) {
    boxes[0]->SetValue(false);
  }
}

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

void ConfigTemplatesCtrl::initialise(std::function<void()> done_handler) {
  if (done_handler) done_handler_ = std::move(done_handler);
  setup_gui();
}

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
  done_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    do_action();
    done_handler_();
  });
  update_controls_();
}

void ConfigTemplatesCtrl::update_controls_() {
  const bool up = upload_->GetValue();
  const bool down = download_ && download_->GetValue();
  done_->Enable(up || down);
  file_->Enable(up);
  if (choices_) choices_->enable(down);
}

SettingMode ConfigTemplatesCtrl::get_mode() const {
  if (upload_ && upload_->GetValue()) return SettingMode::UPLOAD;
  if (download_ && download_->GetValue()) return SettingMode::DOWNLOAD;
  return SettingMode::UNKNOWN;
}

bool ConfigTemplatesCtrl::do_action() {
  done_->Disable();
  bool ok = false;
  switch (get_mode()) {
    case SettingMode::DOWNLOAD:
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
  for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
  logger->debug("Downloading templates: {}", joined);
  auto written = config_reader_.download_configs(names);
  if (!written) {
    Dlg(parent).error("These settings cannot be downloaded in this edition: " + joined);
    return false;
  }
  logger->info("Done downloading default templates to {}.", DOWNLOAD_TEMPLATE_FILENAME);
  return true;
}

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
  edition_ = pane ? pane->build_type() : AppConfig::get_build();
  templates_ = std::make_unique<ConfigTemplatesCtrl>(this, _config_reader(), edition_ == BuildType::ENGINEERING,
                                                     ConfigReaderKey::get_app_config());
  templates_->initialise({});
  add_content_widget_next_row(templates_->component());
}

bool SettingPane::on_open() { return true; }

}  // namespace ombrix
