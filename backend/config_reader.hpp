#pragma once
// The application configuration store (configs.json in the per-user folder
// "OmbrixTool", the shipped copy as fallback) and the read-only test-jig
// settings (settings.json in the working folder). Every getter re-reads the
// files, so each answer reflects what is on disk at that moment.
//
// Callable from the GUI thread and from workers; an internal lock keeps the
// in-memory copy consistent while one thread re-reads and another updates.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "component_library/config_templates/config_template.hpp"

namespace ombrix {

// Where the store's files live. Empty members take the program's defaults.
struct ConfigLocations {
  // Folder that holds the "OmbrixTool" folder; default: the per-user folder
  // (APPDATA where set, else the platform's per-user configuration folder).
  std::filesystem::path app_data_root;
  // The configs.json shipped with the program; default: beside the
  // executable, else in the working folder.
  std::filesystem::path shipped_config;
  // Folder of settings.json and Default_Templates.json; default: the current folder.
  std::filesystem::path working_folder;
};

class ConfigReader {
 public:
  static constexpr const char* APP_CONF_FILENAME = "configs.json";
  static constexpr const char* TESTJIG_CONF_FILENAME = "settings.json";
  static constexpr const char* DEFAULT_TEMPLATES_FILENAME = "Default_Templates.json";

  // First run (or a missing, unreadable or empty user copy): the shipped
  // configs.json is copied into the per-user folder, then both files are read.
  ConfigReader();
  explicit ConfigReader(ConfigLocations locations);

  // Re-reads both files from disk.
  void get_latest_config();
  // Writes the application configuration to the user copy; false (logged)
  // when it could not be written, the old file then being intact.
  bool save_config_to_file();

  // The section when the running edition offers it (application sections
  // from configs.json, test-jig sections from settings.json); otherwise the
  // default, with a WARNING when the edition does not offer it.
  Json get_configs_by_template(const std::string& name, const Json& default_value = nullptr);
  // Re-reads. Null when a name is not offered by the edition; otherwise each
  // name with a non-empty section.
  std::optional<Json> get_configs(const std::vector<std::string>& names);

  bool validate_config(const std::string& name, const ConfigTemplate& tmpl);
  // Every section checked (also after a failure); true only when all pass.
  bool validate_all_app_config();

  static std::string convert_to_new_config_name(const std::string& old_name);

  // Validated write of one section; names of the older layout are converted.
  // Refused (false, with an "Error" box) when configs.json is there but cannot
  // be read: its content is then kept as configs.json.damaged and the file is
  // left as it is.
  bool update(std::string name, Json content);

  Json get_dmx_utility_config();
  bool get_dmx_debug_mode();
  int get_dmx_default_lvl();
  Json get_lpc_config();
  Json get_rdm_config();
  Json get_uart_config();
  Json get_sip_test_config();
  // Bind address, poll destination and RDM wait of the Art-Net interface (Engineering).
  Json get_artnet_config();
  // Validated write of the members of `changes` into the artnet section,
  // keeping its other members.
  bool update_artnet_config(const Json& changes);
  Json get_fixture_setting_config();
  // `raw`: the stored list of one-member entries. Otherwise one map fixture
  // type -> body, each body's `type_values` one map panel type -> channels.
  Json get_pot_settings(bool raw = false);
  // The body of one fixture type in the flattened form; empty map when absent.
  Json get_pot_setting_config(const std::string& fixture_type);

  bool validate_device_settings_config(const Json& entry);
  bool validate_pot_settings_config(const Json& entry);
  bool validate_pot_channels_config(const Json& entry);

  // Replace the entry named `old_name` in place (so a renamed entry keeps
  // its position) or append. An invalid entry shows the "Invalid Value" box.
  bool update_device_settings_config(const std::string& old_name, const Json& entry);
  bool delete_device_settings_config(const std::string& name);
  bool update_pot_settings_config(const std::string& old_name, const Json& entry);
  bool delete_pot_settings_config(const std::string& name);
  bool update_pot_channels_config(const std::string& fixture_type, const std::string& panel_type, const Json& entry);

  Json get_fixture_setting_add_template();
  Json get_pot_setting_add_template();

  // Upload of a settings file: `update` for each top-level member in file
  // order (older-layout names are converted; refused members leave the rest
  // applied). Throws JsonFileError when the file is not JSON, and
  // std::invalid_argument when it is not a JSON object; nothing is written
  // then. True when every member was applied.
  bool upload_config_file(const std::filesystem::path& file);
  // Upload that applies everything or nothing: every member (older-layout
  // names converted) is checked against its section's rule on a copy of the
  // configuration, and only a copy that passes them all is written, in one
  // replacement of the file. False with `refusal` naming the section (and
  // the key, where the rule names one) otherwise; the stored configuration
  // and the one in memory are then unchanged.
  bool upload_settings(const Json& content, std::string& refusal);
  // Download: the named sections written to Default_Templates.json in the
  // working folder. The path written, or nothing when a name is not offered.
  std::optional<std::filesystem::path> download_configs(const std::vector<std::string>& names);

  std::filesystem::path user_config_path() const;
  std::filesystem::path shipped_config_path() const { return shipped_config_; }
  std::filesystem::path testjig_config_path() const { return working_folder_ / TESTJIG_CONF_FILENAME; }

 private:
  void remove_stale_temporaries();
  // Re-reads, then the section as get_configs_by_template gives it.
  Json fresh_section(const char* name, const Json& default_value);
  // False when configs.json is there but cannot be read as a JSON object, or
  // its folder cannot be reached; memory then holds an empty configuration.
  bool read_app_config();
  // Copies configs.json to configs.json.damaged; the copy's path, or nothing
  // when there was no file or it could not be copied.
  std::optional<std::filesystem::path> keep_damaged_copy() const;
  // update() without the box, for callers that hold the lock: a refused write
  // leaves the text for the user in `refusal`.
  bool update_section(std::string name, Json content, std::string& refusal);
  // Shown once the lock is released, so no worker waits on the store while
  // the box is open.
  static void report_refusal(const std::string& refusal);
  void read_testjig_config();
  const ConfigTemplate* find_template(const std::string& name) const;
  Json section_list(const char* name) const;
  bool validate_entry(const ConfigTemplate& tmpl, const Json& entry) const;
  bool replace_or_append(const char* section, const ConfigTemplate& tmpl, const std::string& old_name,
                         const Json& entry);
  bool delete_entry(const char* section, const std::string& name);
  // Read-modify-write of one catalogue list under the lock; `edit` returns
  // false to leave the file alone. A refused write is reported afterwards.
  bool edit_list(const char* section, const std::function<bool(Json&)>& edit);

  log::Logger logger_;
  std::filesystem::path app_data_root_;
  std::filesystem::path shipped_config_;
  std::filesystem::path working_folder_;
  mutable std::recursive_mutex mutex_;
  Json app_config_ = Json::object();
  Json testjig_config_ = Json::object();
  std::vector<std::pair<std::string, std::unique_ptr<ConfigTemplate>>> templates_;
};

}  // namespace ombrix
