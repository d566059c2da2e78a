#pragma once
// The Settings panel: upload of a settings file (sections in the current or
// the older layout) in every edition, and in the engineering edition the
// download of chosen sections to Default_Templates.json. An upload applies
// all its sections or none: a file that is not JSON, is not an object of
// sections, or holds a section that would make the configuration invalid is
// refused with the section and key named, and the stored configuration stays
// as it was.

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component_library/functionality/options_modular_class.hpp"
#include "header.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class ConfigReader;
class TemplatePanel;

enum class SettingMode { UNKNOWN = -1, UPLOAD = 0, DOWNLOAD = 1 };

class DownloadTemplateCtrl final : public OptionsModularClass {
 public:
  static constexpr const char* ALL = "All";
  DownloadTemplateCtrl(wxWindow* parent, std::vector<std::string> sections);
  // Every section when "All" is ticked, else the ticked ones in order.
  std::vector<std::string> get_all_selected_option() const;

 protected:
  void _do_selected_option_action(const std::string& label) override;

 private:
  std::vector<std::string> sections_;
};

class ConfigTemplatesCtrl final : public ModularBaseClass {
 public:
  static constexpr const char* DOWNLOAD_TEMPLATE_FILENAME = "Default_Templates.json";
  static constexpr const char* FILE_FILTER = "Content files (*.yaml; *.json)|*.yaml;*.json|All files (*.*)|*.*";
  using DialogRunner = std::function<std::optional<std::string>(wxFileDialog&)>;

  ConfigTemplatesCtrl(wxWindow* parent, ConfigReader& config_reader, bool with_download,
                      std::vector<std::string> sections);
  void initialise(std::function<void()> done_handler);
  // What "Done" does for the ticked box; true when it did it.
  bool do_action();
  bool download_templates(const std::vector<std::string>& names);
  bool upload_file(const std::string& path);
  SettingMode get_mode() const;

  void set_dialog_runner(DialogRunner runner) { runner_ = std::move(runner); }
  wxCheckBox* upload_box() const { return upload_; }
  wxCheckBox* download_box() const { return download_; }
  wxTextCtrl* path_field() const { return path_; }
  wxBitmapButton* file_button() const { return file_; }
  wxButton* done_button() const { return done_; }
  DownloadTemplateCtrl* download_choices() const { return choices_.get(); }

 protected:
  void _setup_gui() override;

 private:
  void update_controls_();

  ConfigReader& config_reader_;
  bool with_download_;
  std::vector<std::string> sections_;
  std::function<void()> done_handler_ = [] {};
  DialogRunner runner_;
  wxCheckBox* upload_ = nullptr;
  wxCheckBox* download_ = nullptr;
  wxTextCtrl* path_ = nullptr;
  wxBitmapButton* file_ = nullptr;
  wxButton* done_ = nullptr;
  std::unique_ptr<DownloadTemplateCtrl> choices_;
};

// In the engineering edition the panel also edits one section at a time:
// "Select Settings:" chooses it, its editor (built once, then kept) shows
// below, and "Fetch Latest Config" puts what is on disk back into it.
class SettingPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Settings";
  static constexpr int SELECTION_WIDTH = 160;

  explicit SettingPane(wxWindow* parent);

  ConfigTemplatesCtrl& templates() { return *templates_; }
  BuildType edition() const { return edition_; }
  const std::vector<std::string>& section_names() const { return sections_; }
  // "device_setting" -> "Device Setting".
  static std::string display_name(const std::string& section);

  // Engineering edition only (null otherwise).
  wxChoice* selection() const { return selection_; }
  wxButton* fetch_button() const { return fetch_; }
  TemplatePanel* editor() const { return editor_; }
  // The editor of a section, built from its stored content on first use.
  TemplatePanel* editor_for(const std::string& section);
  void show_section(int index);
  void fetch_latest_config();

 private:
  bool on_open() override;
  void refresh_editor_();

  BuildType edition_;
  std::vector<std::string> sections_;
  std::unique_ptr<ConfigTemplatesCtrl> templates_;
  wxChoice* selection_ = nullptr;
  wxButton* fetch_ = nullptr;
  wxBoxSizer* editor_place_ = nullptr;
  std::map<std::string, TemplatePanel*> editors_;
  TemplatePanel* editor_ = nullptr;
};

}  // namespace ombrix
