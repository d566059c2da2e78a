/*
 * Keeps two JSON maps in memory, the app configuration from the per-user copy of the configuration
 * file and the test-jig configuration from testjig_config_path(), and guards both with mutex_. The
 * constructor clears leftovers of cut-short saves, replaces an unusable user copy with the shipped
 * one, reads both files and registers one template per app section. Getters reread the files
 * before answering. Every change goes through update_section, which rereads, lets the section's
 * template apply the change to a copy, saves it and rereads again, restoring memory when the save
 * fails.
 */
#include "backend/config_reader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/utils.hpp"
#include "component_library/config_templates/config_names.hpp"

namespace ombrix {
namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A configuration worth keeping: a map with at least one section.
bool usable(const std::optional<Json>& content) { return content && content->is_object() && !content->empty(); }

// Name of a one-member catalogue entry; empty for anything else.
std::string entry_name(const Json& entry) {
  // The name is the key of the first member, so any non-empty map has one; lists and empty maps
  // never match a non-empty name.
  if (!entry.is_object() || entry.empty()) return {};
  return entry.begin().key();
}

}  // namespace

ConfigReader::ConfigReader() : ConfigReader(ConfigLocations{}) {}

// Empty locations pick the defaults: the shipped file from the resources and the current folder as
// working folder; app_data_root_ is kept as given.
ConfigReader::ConfigReader(ConfigLocations locations)
    : logger_(log::get("ConfigReader")),
      app_data_root_(std::move(locations.app_data_root)),
      shipped_config_(locations.shipped_config.empty() ? IOUtils::get_resource_path(APP_CONF_FILENAME)
                                                       : std::move(locations.shipped_config)),
      working_folder_(locations.working_folder.empty() ? fs::current_path() : std::move(locations.working_folder)) {
  try {
    remove_stale_temporaries();
    auto user = IOUtils::read_json_from_appdata(APP_CONF_FILENAME, APP_FOLDER_NAME, app_data_root_);
    // A user copy that is missing, unreadable, not a map or an empty map is overwritten by the
    // shipped file; a copy is kept aside only when the read returned nothing.
    if (!usable(user)) {
      // Keep a damaged copy aside before the shipped file replaces it, so
      // nothing the user had is lost beyond recovery.
      if (!user) keep_damaged_copy();
      IOUtils::copy_configs_to_appdata(shipped_config_, APP_FOLDER_NAME, APP_CONF_FILENAME, app_data_root_);
    }
  } catch (const std::exception& e) {
    // get_latest_config() below reports a missing folder; this is for the copy.
    logger_->warn("Couldn't prepare the user copy of configs.json: {}", e.what());
  }
  // Runs even when the preparation failed, so both maps exist, empty if need be, before any
  // getter.
  get_latest_config();
  // One template per app section, keyed by its section name; validate_all_app_config walks them in
  // this order and find_template searches them linearly.
  templates_.emplace_back(FixtureSettingConfig::CONFIG_NAME, std::make_unique<FixtureSettingConfig>());
  templates_.emplace_back(PotSettingConfig::CONFIG_NAME, std::make_unique<PotSettingConfig>());
  templates_.emplace_back(LPCProgConfig::CONFIG_NAME, std::make_unique<LPCProgConfig>());
  templates_.emplace_back(UartProgConfig::CONFIG_NAME, std::make_unique<UartProgConfig>());
  templates_.emplace_back(SipTestConfig::CONFIG_NAME, std::make_unique<SipTestConfig>());
  templates_.emplace_back(RDMProgConfig::CONFIG_NAME, std::make_unique<RDMProgConfig>());
  templates_.emplace_back(DmxUtilityConfig::CONFIG_NAME, std::make_unique<DmxUtilityConfig>());
  templates_.emplace_back(ArtNetConfig::CONFIG_NAME, std::make_unique<ArtNetConfig>());
}

// A save cut short (crash, power loss) leaves its temporary file behind; the
// real file is intact, so the leftover is only clutter.
void ConfigReader::remove_stale_temporaries() {
  std::error_code ec;
  fs::path folder = user_config_path().parent_path();
  std::string prefix = std::string(".") + APP_CONF_FILENAME + ".";
  // Errors only stop the walk; a missing folder ends it at once.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string n = it->path().filename().string();
    // Matches the dot-prefixed temporaries of the file: with a file named "c.json",
    // ".c.json.1a2b.tmp" is removed, "c.json.tmp" is not. Removal errors are ignored.
    if (n.rfind(prefix, 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) {
      std::error_code rm_ec;
      fs::remove(it->path(), rm_ec);
    }
  }
}

std::optional<fs::path> ConfigReader::keep_damaged_copy() const {
  try {
    fs::path current = user_config_path();
    // Always the same name beside the file, so each call overwrites the copy kept before.
    fs::path kept = fs::path(current).concat(".damaged");
    std::error_code ec;
    // Nothing is kept when there is no file or the copy fails; callers then leave the path out of
    // their messages.
    if (!fs::exists(current, ec)) return std::nullopt;
    fs::copy_file(current, kept, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::nullopt;
    return kept;
  } catch (const std::exception&) {
    return std::nullopt;  // no per-user folder: nothing there to keep
  }
}

fs::path ConfigReader::user_config_path() const {
  return IOUtils::appdata_file(APP_CONF_FILENAME, APP_FOLDER_NAME, app_data_root_);
}

// ---- reading -------------------------------------------------------------------

void ConfigReader::get_latest_config() {
  std::lock_guard lk(mutex_);
  read_app_config();
  read_testjig_config();
}

// Returns false only when the file exists but is not a JSON map, or reading throws; a missing file
// counts as readable with no sections. app_config_ is replaced in every case, by an empty map on
// failure.
bool ConfigReader::read_app_config() {
  Json config = Json::object();
  bool readable = true;
  try {
    std::error_code ec;
    // Checked before reading so that an absent file (no sections yet) is told apart from a damaged
    // one.
    bool present = fs::exists(user_config_path(), ec);
    auto content = IOUtils::read_json_from_appdata(APP_CONF_FILENAME, APP_FOLDER_NAME, app_data_root_);
    if (content && content->is_object()) {
      config = std::move(*content);
    } else if (present) {
      readable = false;
    }
  } catch (const std::exception& e) {
    logger_->warn("App config file fetching error: {}. Creating an empty config.", e.what());
    readable = false;
  }
  app_config_ = std::move(config);
  return readable;
}

void ConfigReader::read_testjig_config() {
  Json config = Json::object();
  try {
    Json content = ReadJson(testjig_config_path()).read_json_file();
    if (!content.is_object()) throw JsonFileError("settings.json does not hold a JSON object");
    // The jig panels keep their sections under "testjig" (beside the pot
    // panel's "pot"); a file with the sections at its top level still reads.
    auto jigs = content.find("testjig");
    // Example: {"testjig": {...}, "pot": {...}} keeps only the inner testjig map; a file without a
    // testjig map is used whole. Any failure leaves the map empty.
    if (jigs != content.end() && jigs->is_object()) config = *jigs;
    else config = std::move(content);
  } catch (const std::exception& e) {
    logger_->warn("Testjig config file fetching error: {}. Creating an empty config.", e.what());
  }
  testjig_config_ = std::move(config);
}

// Picks the map by which key list names the section, app list first. It does not reread, so
// callers wanting fresh values reread first. A section neither list names gives default_value with
// a warning; a listed but absent one gives it silently.
Json ConfigReader::get_configs_by_template(const std::string& name, const Json& default_value) {
  std::lock_guard lk(mutex_);
  const Json* source = nullptr;
  if (contains(ConfigReaderKey::get_app_config(), name)) {
    source = &app_config_;
  } else if (contains(ConfigReaderKey::get_testjig_config(), name)) {
    source = &testjig_config_;
  } else {
    logger_->warn("Config {} not found in app config file. Get default value", name);
    return default_value;
  }
  auto it = source->find(name);
  return it == source->end() ? default_value : *it;
}

std::optional<Json> ConfigReader::get_configs(const std::vector<std::string>& names) {
  std::lock_guard lk(mutex_);
  // get_latest_config locks mutex_ again on this thread, so this nesting relies on mutex_ allowing
  // that.
  get_latest_config();
  auto offered = ConfigReaderKey::get_all_config();
  // Any name outside the offered sections refuses the whole request.
  for (const auto& n : names)
    if (!contains(offered, n)) return std::nullopt;
  Json out = Json::object();
  for (const auto& n : names) {
    Json section = get_configs_by_template(n);
    // Null sections and empty maps or lists are left out: ["a","b"] with b stored as [] gives
    // {"a": ...}.
    if (!section.is_null() && !(section.is_structured() && section.empty())) out[n] = std::move(section);
  }
  return out;
}

// ---- validation -------------------------------------------------------------------

bool ConfigReader::validate_config(const std::string& name, const ConfigTemplate& tmpl) {
  Json section;
  {
    // Only the copy is made under the lock; the template check runs outside it.
    std::lock_guard lk(mutex_);
    auto it = app_config_.find(name);
    // A missing section is checked as an empty map.
    section = it == app_config_.end() ? Json::object() : *it;
  }
  if (tmpl.validate(section)) {
    logger_->debug("Validating {}: Successfully", name);
    return true;
  }
  logger_->warn("Validating {}: Failed", name);
  return false;
}

bool ConfigReader::validate_all_app_config() {
  get_latest_config();
  bool all = true;
  // The call comes before && all, so every template is still checked and logged after a failure.
  for (const auto& [name, tmpl] : templates_) all = validate_config(name, *tmpl) && all;
  return all;
}

const ConfigTemplate* ConfigReader::find_template(const std::string& name) const {
  for (const auto& [n, t] : templates_)
    if (n == name) return t.get();
  return nullptr;
}

std::string ConfigReader::convert_to_new_config_name(const std::string& old_name) {
  return ConfigReaderKey::get_new_config_key(old_name);
}

// ---- writing -------------------------------------------------------------------

bool ConfigReader::save_config_to_file() {
  std::lock_guard lk(mutex_);
  logger_->debug("Saving Config...");
  try {
    IOUtils::write_json_to_appdata(APP_CONF_FILENAME, app_config_, APP_FOLDER_NAME, app_data_root_);
    return true;
  } catch (const std::exception& e) {
    // Any write error turns into false; the exception text goes only to the debug log.
    logger_->warn("Couldn't save the file. App config file not found.");
    logger_->debug("Save failed: {}", e.what());
    return false;
  }
}

bool ConfigReader::update(std::string name, Json content) {
  std::string refusal;
  bool ok = update_section(std::move(name), std::move(content), refusal);
  report_refusal(refusal);
  return ok;
}

void ConfigReader::report_refusal(const std::string& refusal) {
  // An empty refusal means nothing to show; only update_section's unreadable-file case fills it.
  if (!refusal.empty()) Dlg().error(refusal);
}

bool ConfigReader::update_section(std::string name, Json content, std::string& refusal) {
  std::lock_guard lk(mutex_);
  logger_->info("=== Updating Config {}...", name);
  // Start from what is on disk, so a change never brings back stale sections.
  if (!read_app_config()) {
    // Writing now would put this one section over everything the file held.
    auto kept = keep_damaged_copy();
    refusal = fmt::format("configs.json cannot be read, so {} was not saved.{} Reset or upload the configuration "
                          "in the settings panel.",
                          name, kept ? fmt::format(" Its content was kept as {}.", kept->string()) : std::string());
    return false;
  }
  // An unknown name may be an old section name: when convert_to_new_config_name maps it, the new
  // name's template is used and the content is converted to its format.
  const ConfigTemplate* tmpl = find_template(name);
  bool convert = false;
  if (!tmpl) {
    logger_->warn("Config {} not found in new settings template mapping.", name);
    std::string new_name = convert_to_new_config_name(name);
    if (!new_name.empty()) {
      logger_->info("Detecting old version settings file format. Convert to new format...");
      name = new_name;
      tmpl = find_template(name);
      convert = true;
    }
  }
  if (!tmpl) {
    logger_->warn("Updating for {} isn't allowed. Please check your config name.", name);
    return false;
  }
  if (convert) content = tmpl->convert_to_new_format(content);
  // Content that is not a map is wrapped under its section name: a list L for section S becomes
  // {S: L}; a map is passed as it is.
  Json record = content.is_object() ? content : Json{{name, content}};
  // A record equal to the whole stored config changes nothing, so it returns true without writing.
  if (record == app_config_) {
    logger_->info("Done Updating {}.", name);
    return true;
  }
  Json updated = app_config_;
  // The template edits a copy, so a refused change leaves app_config_ as read.
  if (!tmpl->update(updated, record)) {
    logger_->warn("Updating for {} Failed. Please Ensure it is in correct format.", name);
    return false;
  }
  Json previous = std::move(app_config_);
  app_config_ = std::move(updated);
  if (!save_config_to_file()) {
    // The file still holds the old content; so does memory again.
    app_config_ = std::move(previous);
    return false;
  }
  // Rereads so memory holds what the file now holds.
  read_app_config();
  logger_->info("Done Updating {}.", name);
  return true;
}

// ---- getters -------------------------------------------------------------------

Json ConfigReader::fresh_section(const char* name, const Json& default_value) {
  // Rereads both files, then looks the section up, all under one lock.
  std::lock_guard lk(mutex_);
  get_latest_config();
  return get_configs_by_template(name, default_value);
}

Json ConfigReader::get_dmx_utility_config() { return fresh_section(ConfigReaderKey::DMX_UTILITY, Json::object()); }

bool ConfigReader::get_dmx_debug_mode() {
  Json section = get_dmx_utility_config();
  if (!section.is_object()) return false;
  auto it = section.find(DMXUtilityAttrName::DEBUG_MODE);
  // Only a stored boolean counts; a missing key or another type gives false.
  return it != section.end() && it->is_boolean() ? it->get<bool>() : false;
}

int ConfigReader::get_dmx_default_lvl() {
  Json section = get_dmx_utility_config();
  if (!section.is_object()) return 100;
  auto it = section.find(DMXUtilityAttrName::DEFAULT_LEVEL);
  // A missing key or a non-number gives 100.
  return it != section.end() && it->is_number() ? it->get<int>() : 100;
}

Json ConfigReader::get_lpc_config() { return fresh_section(ConfigReaderKey::LPC_PROGRAMMING, Json::object()); }

Json ConfigReader::get_rdm_config() { return fresh_section(ConfigReaderKey::RDM_PROGRAMMING, Json::object()); }

Json ConfigReader::get_uart_config() { return fresh_section(ConfigReaderKey::UART_PROGRAMMING, Json::object()); }

Json ConfigReader::get_artnet_config() { return fresh_section(ConfigReaderKey::ARTNET, Json::object()); }

bool ConfigReader::update_artnet_config(const Json& changes) {
  std::string refusal;
  bool ok = false;
  {
    // Read, merge and write happen under one lock, so no other update lands between them;
    // update_section locks again on this thread.
    std::lock_guard lk(mutex_);
    get_latest_config();
    auto it = app_config_.find(ConfigReaderKey::ARTNET);
    Json section = it != app_config_.end() && it->is_object() ? *it : Json::object();
    // Merges the given keys into the stored section, or into an empty map when there is none.
    section.update(changes);
    ok = update_section(ConfigReaderKey::ARTNET, Json{{ConfigReaderKey::ARTNET, std::move(section)}}, refusal);
  }
  // Shown after the lock block ends, so the lock is not held while the box is up.
  report_refusal(refusal);
  return ok;
}

Json ConfigReader::get_sip_test_config() { return fresh_section(ConfigReaderKey::SIP_TEST, Json::object()); }

Json ConfigReader::get_fixture_setting_config() { return fresh_section(ConfigReaderKey::FIXTURE_SETTING, Json::array()); }

// With raw false, flattens each list of one-entry maps into a map: [{"F": {TV: [{"P1": a}, {"P2":
// b}]}}] becomes {"F": {TV: {"P1": a, "P2": b}}}, TV being PotSettingAttrName::TYPE_VALUE. Entries
// that are not maps are skipped, and a later name overwrites an earlier one.
Json ConfigReader::get_pot_settings(bool raw) {
  Json stored = fresh_section(ConfigReaderKey::POT_SETTING, Json::array());
  if (raw) return stored;
  Json flat = Json::object();
  if (!stored.is_array()) return flat;
  for (const auto& entry : stored) {
    if (!entry.is_object()) continue;
    for (const auto& [fixture, body_in] : entry.items()) {
      Json body = body_in;
      if (body.is_object()) {
        auto tv = body.find(PotSettingAttrName::TYPE_VALUE);
        if (tv != body.end() && tv->is_array()) {
          Json panels = Json::object();
          for (const auto& p : *tv) {
            if (!p.is_object()) continue;
            for (const auto& [panel, channels] : p.items()) panels[panel] = channels;
          }
          *tv = std::move(panels);
        }
      }
      flat[fixture] = std::move(body);
    }
  }
  return flat;
}

Json ConfigReader::get_pot_setting_config(const std::string& fixture_type) {
  try {
    Json flat = get_pot_settings();
    auto it = flat.find(fixture_type);
    // An unknown fixture type, or any error while flattening, gives an empty map.
    return it == flat.end() ? Json::object() : *it;
  } catch (const std::exception& e) {
    logger_->error("Error in get_pot_setting_config: {}", e.what());
    return Json::object();
  }
}

// ---- catalogue editing ---------------------------------------------------------

bool ConfigReader::validate_entry(const ConfigTemplate& tmpl, const Json& entry) const {
  // Catalogue templates check whole lists, so the single entry is wrapped in a one-element list.
  return tmpl.validate(Json::array({entry}));
}

bool ConfigReader::validate_device_settings_config(const Json& entry) {
  return validate_entry(*find_template(ConfigReaderKey::FIXTURE_SETTING), entry);
}

bool ConfigReader::validate_pot_settings_config(const Json& entry) {
  return validate_entry(*find_template(ConfigReaderKey::POT_SETTING), entry);
}

bool ConfigReader::validate_pot_channels_config(const Json& entry) {
  if (!entry.is_object() || entry.empty()) return false;
  // Checks the value of the entry's first member, e.g. the channels of {"P1": channels}.
  return PotSettingConfig::validate_pot_channels(entry.begin().value());
}

// The catalogue as stored, whatever the edition offers: editing must start
// from the file's list, never from a getter's empty default.
Json ConfigReader::section_list(const char* name) const {
  // Expects the caller to hold mutex_ and to have just reread.
  auto it = app_config_.find(name);
  return it != app_config_.end() && it->is_array() ? *it : Json::array();
}

bool ConfigReader::edit_list(const char* section, const std::function<bool(Json&)>& edit) {
  std::string refusal;
  bool ok = false;
  {
    std::lock_guard lk(mutex_);
    get_latest_config();
    Json list = section_list(section);
    // A refusing edit returns false before anything is written or shown.
    if (!edit(list)) return false;
    // The edited list is not a map, so update_section stores it as {section: list}.
    ok = update_section(section, std::move(list), refusal);
  }
  report_refusal(refusal);
  return ok;
}

bool ConfigReader::replace_or_append(const char* section, const ConfigTemplate& tmpl, const std::string& old_name,
                                     const Json& entry) {
  // Checked before taking the lock; an invalid entry shows a warning box and writes nothing.
  if (!validate_entry(tmpl, entry)) {
    Dlg().showmsgbox("Invalid Value", "Invalid settings. Please check the values and try again", DlgIcon::Warning);
    return false;
  }
  return edit_list(section, [&](Json& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Json& e) { return entry_name(e) == old_name; });
    // Matched by the old name, so a renamed entry keeps its place in the list; with no match the
    // entry is appended.
    if (it != list.end()) {
      *it = entry;
    } else {
      list.push_back(entry);
    }
    return true;
  });
}

bool ConfigReader::delete_entry(const char* section, const std::string& name) {
  return edit_list(section, [&](Json& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Json& e) { return entry_name(e) == name; });
    // No entry of that name: false, with nothing written and no box shown.
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  });
}

bool ConfigReader::update_device_settings_config(const std::string& old_name, const Json& entry) {
  return replace_or_append(ConfigReaderKey::FIXTURE_SETTING, *find_template(ConfigReaderKey::FIXTURE_SETTING),
                           old_name, entry);
}

bool ConfigReader::delete_device_settings_config(const std::string& name) {
  return delete_entry(ConfigReaderKey::FIXTURE_SETTING, name);
}

bool ConfigReader::update_pot_settings_config(const std::string& old_name, const Json& entry) {
  return replace_or_append(ConfigReaderKey::POT_SETTING, *find_template(ConfigReaderKey::POT_SETTING), old_name,
                           entry);
}

bool ConfigReader::delete_pot_settings_config(const std::string& name) {
  return delete_entry(ConfigReaderKey::POT_SETTING, name);
}

bool ConfigReader::update_pot_channels_config(const std::string& fixture_type, const std::string& panel_type,
                                              const Json& entry) {
  if (!validate_pot_channels_config(entry)) return false;
  return edit_list(ConfigReaderKey::POT_SETTING, [&](Json& list) {
    auto fixture = std::find_if(list.begin(), list.end(), [&](const Json& e) { return entry_name(e) == fixture_type; });
    // The fixture must exist already; only its panel list is created when absent.
    if (fixture == list.end()) return false;
    Json& body = fixture->begin().value();
    if (!body.is_object()) return false;
    // Indexing creates the key as null when missing, which then becomes an empty list.
    Json& type_values = body[PotSettingAttrName::TYPE_VALUE];
    if (type_values.is_null()) type_values = Json::array();
    if (!type_values.is_array()) return false;
    auto panel = std::find_if(type_values.begin(), type_values.end(),
                              [&](const Json& e) { return entry_name(e) == panel_type; });
    // A panel of the same name is replaced in place, otherwise added at the end.
    if (panel != type_values.end()) {
      *panel = entry;
    } else {
      type_values.push_back(entry);
    }
    return true;
  });
}

Json ConfigReader::get_fixture_setting_add_template() { return FixtureSettingConfig::get_add_fixture_template(); }

Json ConfigReader::get_pot_setting_add_template() { return PotSettingConfig::get_add_fixture_pot_template(); }

// ---- upload and download -------------------------------------------------------

bool ConfigReader::upload_config_file(const fs::path& file) {
  // Reading errors and a top level that is not a map reach the caller as exceptions.
  Json content = ReadJson(file).read_json_file();
  if (!content.is_object()) throw std::invalid_argument("The settings file does not hold configuration sections.");
  bool all = true;
  // Each section is saved by its own update, so valid ones are kept when another fails and each
  // refusal shows its own box; && all keeps every section tried.
  for (const auto& [name, section] : content.items()) all = update(name, section) && all;
  return all;
}

// All or nothing, unlike upload_config_file: every section is applied to one copy, and the file is
// written only when all are accepted.
bool ConfigReader::upload_settings(const Json& content, std::string& refusal) {
  std::lock_guard lk(mutex_);
  if (!content.is_object()) {
    refusal = "The settings file does not hold configuration sections: its top level must be an object of sections.";
    return false;
  }
  if (!read_app_config()) {
    refusal = "configs.json cannot be read, so the settings were not uploaded.";
    return false;
  }
  Json updated = app_config_;
  for (const auto& [given_name, given] : content.items()) {
    std::string name = given_name;
    Json section = given;
    const ConfigTemplate* tmpl = find_template(name);
    if (!tmpl) {
      std::string new_name = convert_to_new_config_name(name);
      // An old name is taken only when its new name has a template; otherwise the section counts
      // as unknown.
      if (!new_name.empty() && (tmpl = find_template(new_name))) {
        logger_->info("Detecting old version settings file format. Convert {} to {}...", name, new_name);
        name = new_name;
        section = tmpl->convert_to_new_format(section);
      }
    }
    if (!tmpl) {
      refusal = fmt::format("Section \"{}\" is not a configuration section of this program; nothing was uploaded.",
                            given_name);
      return false;
    }
    Json record = section.is_object() ? section : Json{{name, section}};
    // Cleared per section so the reason read after a failure belongs to this section.
    ConfigTemplate::clear_last_refusal();
    if (!tmpl->update(updated, record)) {
      const std::string why = ConfigTemplate::last_refusal();
      refusal = fmt::format("Section \"{}\" is not valid{}; nothing was uploaded.", given_name,
                            why.empty() ? std::string() : ": " + why);
      return false;
    }
  }
  Json previous = std::move(app_config_);
  app_config_ = std::move(updated);
  // A failed write restores the previous map, so memory still matches the file.
  if (!save_config_to_file()) {
    app_config_ = std::move(previous);
    refusal = "The settings could not be written; nothing was uploaded.";
    return false;
  }
  read_app_config();
  logger_->info("Uploaded {} settings section(s).", content.size());
  return true;
}

std::optional<fs::path> ConfigReader::download_configs(const std::vector<std::string>& names) {
  auto configs = get_configs(names);
  // An unknown section name gives no file.
  if (!configs) return std::nullopt;
  // Written into the working folder, by default the folder that was current when the reader was
  // made.
  fs::path out = working_folder_ / DEFAULT_TEMPLATES_FILENAME;
  ReadJson(out).update(*configs, false);
  return out;
}

}  // namespace ombrix
