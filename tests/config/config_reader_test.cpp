#include <gtest/gtest.h>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/utils.hpp"
#include "backend/config_reader.hpp"
#include "component_library/config_templates/default_settings.hpp"
#include "config_test_util.hpp"

using namespace ombrix;
using namespace ombrix::test;
namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(OMBRIX_SOURCE_DIR) / "resources" / "configs.json";

class ConfigReaderTest : public ::testing::Test {
 protected:
  ConfigLocations locations(fs::path shipped = kShipped) {
    return ConfigLocations{dir.path() / "appdata", std::move(shipped), dir.path() / "work"};
  }
  fs::path user_file() const { return dir.path() / "appdata" / "OmbrixTool" / "configs.json"; }
  Json user_content() const { return ReadJson(user_file()).read_json_file(); }
  void write_user(const std::string& text) { write_text(user_file(), text); }
  static Json fixture(const std::string& name, int max_len = 1) {
    return Json{{name, {{"len_in_tenth", false}, {"max_len", max_len}, {"fan_ctrl", false}, {"panel_type", Json::object()}}}};
  }
  static std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.begin().key());
    return out;
  }

  TempDir dir;
  ScopedBuild build{BuildType::ENGINEERING};
};

}  // namespace

// First run: the per-user folder is created, the shipped file copied in,
// read and validated.
TEST_F(ConfigReaderTest, FirstRunCopiesShippedFile) {
  log::ScopedCapture cap;
  ConfigReader reader(locations());
  ASSERT_TRUE(fs::exists(user_file()));
  EXPECT_EQ(read_text(user_file()), read_text(kShipped));
  EXPECT_TRUE(cap.contains("Moved configs.json to " + user_file().string()));
  EXPECT_TRUE(reader.validate_all_app_config());
  EXPECT_EQ(reader.get_dmx_default_lvl(), 100);
  EXPECT_EQ(reader.get_fixture_setting_config().size(), 8u);
}

// A user copy that is empty or not JSON is replaced by the shipped copy at
// start (the damaged one is kept aside); a good copy is left alone.
TEST_F(ConfigReaderTest, DamagedOrEmptyUserCopyReplaced) {
  struct Case {
    const char* what;
    const char* text;
    bool replaced;
    bool kept_aside;
  } cases[] = {
      {"empty object", "{}", true, false},
      {"empty list", "[]", true, false},
      {"truncated JSON", R"({"dmx_utility": {"default_dmx_le)", true, true},
      {"empty file", "", true, true},
      {"good copy", R"({"dmx_utility": {"default_dmx_level": 42}})", false, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir.path() / "appdata");
    write_user(c.text);
    ConfigReader reader(locations());
    EXPECT_EQ(read_text(user_file()) == read_text(kShipped), c.replaced) << c.what;
    EXPECT_EQ(fs::exists(fs::path(user_file()).concat(".damaged")), c.kept_aside) << c.what;
    if (!c.replaced) EXPECT_EQ(reader.get_dmx_default_lvl(), 42);
  }
}

// Without a shipped copy the configuration is empty and every section fails.
TEST_F(ConfigReaderTest, NoShippedCopyGivesEmptyConfig) {
  log::ScopedCapture cap;
  ConfigReader reader(locations(dir.path() / "nowhere" / "configs.json"));
  EXPECT_TRUE(cap.contains("Source configs.json not found at"));
  EXPECT_FALSE(reader.validate_all_app_config());
  EXPECT_TRUE(cap.contains("Validating dmx_utility: Failed"));
  EXPECT_TRUE(cap.contains("Validating device_setting: Failed"));  // all checked, not only the first
  EXPECT_EQ(reader.get_dmx_default_lvl(), 100);
  EXPECT_FALSE(reader.get_dmx_debug_mode());
}

// Every getter answers from what is on disk at that moment.
TEST_F(ConfigReaderTest, GettersReReadTheFile) {
  ConfigReader reader(locations());
  EXPECT_TRUE(reader.get_dmx_debug_mode());
  Json c = user_content();
  c["dmx_utility"] = {{"default_dmx_level", 55}, {"debug_mode", false}};
  write_text(user_file(), c.dump());
  EXPECT_EQ(reader.get_dmx_default_lvl(), 55);
  EXPECT_FALSE(reader.get_dmx_debug_mode());
}

// The customer edition never reads the sections it does not offer, even when
// the file holds them; offered sections come from the file.
TEST_F(ConfigReaderTest, CustomerEditionFiltersSections) {
  ScopedBuild customer(BuildType::CUSTOMER);
  ConfigReader reader(locations());
  Json c = user_content();
  c["dmx_utility"]["default_dmx_level"] = 77;
  write_text(user_file(), c.dump());
  log::ScopedCapture cap;
  EXPECT_EQ(reader.get_lpc_config(), Json::object());
  EXPECT_TRUE(cap.contains("Config lpc_programming not found in app config file. Get default value"));
  EXPECT_EQ(reader.get_fixture_setting_config(), Json::array());
  EXPECT_EQ(reader.get_dmx_default_lvl(), 77);
  EXPECT_FALSE(reader.get_rdm_config().empty());
  // The file's full content still validates in this edition.
  EXPECT_TRUE(reader.validate_all_app_config());
}

// Test-jig sections come from settings.json in the working folder, in every
// edition but the customer one.
TEST_F(ConfigReaderTest, TestjigSectionsFromSettingsJson) {
  write_text(dir.path() / "work" / "settings.json", R"({"tb1100": {"port": "COM3"}})");
  {
    ScopedBuild m(BuildType::MANUFACTURING);
    ConfigReader reader(locations());
    EXPECT_EQ(reader.get_configs_by_template("tb1100"), Json::parse(R"({"port": "COM3"})"));
    EXPECT_TRUE(reader.get_configs_by_template("tb2200").is_null());
    EXPECT_TRUE(reader.get_configs_by_template("dmx_utility").is_null());  // no application sections
  }
  {
    ScopedBuild cst(BuildType::CUSTOMER);
    ConfigReader reader(locations());
    EXPECT_TRUE(reader.get_configs_by_template("tb1100").is_null());
  }
  // The jig panels' layout: the sections under "testjig", beside "pot".
  write_text(dir.path() / "work" / "settings.json",
             R"({"pot": {"x": 1}, "testjig": {"tb2200": {"number_of_dut": 2}}})");
  {
    ScopedBuild e(BuildType::ENGINEERING);
    ConfigReader reader(locations());
    EXPECT_EQ(reader.get_configs_by_template("tb2200"), Json::parse(R"({"number_of_dut": 2})"));
    EXPECT_TRUE(reader.get_configs_by_template("tb1100").is_null());
  }
  write_text(dir.path() / "work" / "settings.json", "{ not json");
  log::ScopedCapture cap;
  ConfigReader reader(locations());
  EXPECT_TRUE(cap.contains("Testjig config file fetching error:"));
  EXPECT_TRUE(reader.get_configs_by_template("tb1100").is_null());
}

// get_configs refuses names the edition does not offer and leaves out
// sections that are missing.
TEST_F(ConfigReaderTest, GetConfigs) {
  ConfigReader reader(locations());
  EXPECT_FALSE(reader.get_configs({"dmx_utility", "foo"}).has_value());
  auto two = reader.get_configs({"dmx_utility", "sip_test"});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  write_text(user_file(), R"({"sip_test": {"frame_rate": {"default": 1, "min": 1, "max": 1}, "light_levels": []}})");
  auto none = reader.get_configs({"dmx_utility"});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, Json::object());
}

// A valid update is written and read back; an invalid one writes nothing.
TEST_F(ConfigReaderTest, UpdateValidatesBeforeWriting) {
  ConfigReader reader(locations());
  log::ScopedCapture cap;
  EXPECT_TRUE(reader.update("dmx_utility", Json::parse(R"({"default_dmx_level": 64, "debug_mode": false})")));
  EXPECT_TRUE(cap.contains("=== Updating Config dmx_utility..."));
  EXPECT_TRUE(cap.contains("Done Updating dmx_utility."));
  EXPECT_EQ(user_content()["dmx_utility"]["default_dmx_level"], 64);
  // Other sections and their order survive.
  EXPECT_EQ(user_content().begin().key(), "dmx_utility");
  EXPECT_EQ(user_content()["pot_setting"], DefaultSettings::get_config("pot_setting"));

  std::string before = read_text(user_file());
  EXPECT_FALSE(reader.update("dmx_utility", Json::parse(R"({"default_dmx_level": 64.5})")));
  EXPECT_TRUE(cap.contains("Updating for dmx_utility Failed. Please Ensure it is in correct format."));
  EXPECT_EQ(read_text(user_file()), before);
}

// An Art-Net change writes only the members it names: choosing an adapter
// keeps the RDM wait and the other way round; a wait out of range is refused
// and the file left as it was.
TEST_F(ConfigReaderTest, ArtNetMembersUpdatedOneByOne) {
  ConfigReader reader(locations());
  ASSERT_TRUE(reader.update_artnet_config(Json{{"rdm_wait", 0.05}}));
  ASSERT_TRUE(reader.update_artnet_config(Json{{"bind_address", "192.168.1.20"}, {"poll_address", "192.168.1.255"}}));
  EXPECT_EQ(reader.get_artnet_config(),
            Json::parse(R"({"bind_address": "192.168.1.20", "poll_address": "192.168.1.255", "rdm_wait": 0.05})"));

  const std::string before = read_text(user_file());
  for (double wait : {0.001, 3.0}) {
    EXPECT_FALSE(reader.update_artnet_config(Json{{"rdm_wait", wait}})) << wait;
    EXPECT_EQ(read_text(user_file()), before) << wait;
  }
  EXPECT_FALSE(reader.update_artnet_config(Json{{"bind_address", "lighting-pc"}}));
  EXPECT_EQ(read_text(user_file()), before);
}

// Test-jig sections have no template and can never be updated.
TEST_F(ConfigReaderTest, TestjigUpdateRefused) {
  ScopedBuild m(BuildType::MANUFACTURING);
  ConfigReader reader(locations());
  std::string before = read_text(user_file());
  log::ScopedCapture cap;
  EXPECT_FALSE(reader.update("tb1100", Json::parse(R"({"port": "COM1"})")));
  EXPECT_TRUE(cap.contains("Updating for tb1100 isn't allowed. Please check your config name."));
  EXPECT_FALSE(reader.update("tb3300", Json::parse(R"({"port": "COM1"})")));
  EXPECT_TRUE(cap.contains("Updating for tb3300 isn't allowed. Please check your config name."));
  EXPECT_EQ(read_text(user_file()), before);
}

// An update under the older name "pot" in the older layout is converted and
// stored as pot_setting in the list layout, with the three lines logged.
TEST_F(ConfigReaderTest, OlderPotLayoutConverted) {
  ConfigReader reader(locations());
  log::ScopedCapture cap;
  Json old = Json::parse(R"({"A": {"ch_cnt": 8, "min": 0, "max": 243, "type_values": {"X": {"c1": 1}}}})");
  EXPECT_TRUE(reader.update("pot", old));
  auto msgs = cap.messages();
  ASSERT_GE(msgs.size(), 3u);
  EXPECT_EQ(msgs[0], "=== Updating Config pot...");
  EXPECT_TRUE(cap.contains("Config pot not found in new settings template mapping."));
  EXPECT_TRUE(cap.contains("Detecting old version settings file format. Convert to new format..."));
  EXPECT_EQ(user_content()["pot_setting"],
            Json::parse(R"([{"A": {"ch_cnt": 8, "min": 0, "max": 243, "type_values": [{"X": {"c1": 1}}]}}])"));
  EXPECT_FALSE(user_content().contains("pot"));
}

// Uploading a whole file of the older layout converts it member by member;
// unknown and test-jig members are refused while the rest applies; text that
// is not JSON stops the upload before anything is written.
TEST_F(ConfigReaderTest, UploadOlderLayoutFile) {
  ConfigReader reader(locations());
  fs::path up = dir / "upload.json";
  write_text(up, R"({"dmxutility": {"default_dmx_level": 12, "debug_mode": true},
                     "rdm": {"debug_fw_files": 3, "debug_mode": true},
                     "tb1100": {"port": "COM9"},
                     "bogus": {},
                     "pot": {"A": {"ch_cnt": 1, "min": 0, "max": 9, "type_values": {"X": {"c1": 1}}}}})");
  EXPECT_FALSE(reader.upload_config_file(up));  // two members refused
  Json c = user_content();
  EXPECT_EQ(c["dmx_utility"]["default_dmx_level"], 12);
  EXPECT_EQ(c["rdm_programming"], Json::parse(R"({"debug_fw_files": 3, "debug_mode": true})"));
  EXPECT_TRUE(c["pot_setting"].is_array());
  EXPECT_FALSE(c.contains("tb1100"));
  EXPECT_FALSE(c.contains("bogus"));

  std::string before = read_text(user_file());
  write_text(up, "{ \"dmxutility\": ");
  EXPECT_THROW(reader.upload_config_file(up), JsonFileError);
  write_text(up, "[1, 2]");
  EXPECT_THROW(reader.upload_config_file(up), std::invalid_argument);
  EXPECT_EQ(read_text(user_file()), before);
}

// Download writes the offered sections, in order, to Default_Templates.json.
TEST_F(ConfigReaderTest, DownloadWritesDefaultTemplates) {
  fs::create_directories(dir / "work");
  ConfigReader reader(locations());
  EXPECT_FALSE(reader.download_configs({"dmx_utility", "foo"}).has_value());
  auto path = reader.download_configs({"sip_test", "dmx_utility"});
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir.path() / "work" / "Default_Templates.json");
  std::string text = read_text(*path);
  EXPECT_NE(text.find("\n    \"sip_test\": {"), std::string::npos);  // 4-space indentation
  Json back = Json::parse(text);
  EXPECT_EQ(back.begin().key(), "sip_test");
  EXPECT_EQ(back["dmx_utility"], user_content()["dmx_utility"]);
}

// Renaming an entry keeps its place; an unknown old name appends; deleting
// removes the first entry of that name, and deleting the last one leaves a
// valid empty catalogue.
TEST_F(ConfigReaderTest, DeviceSettingListEditing) {
  ConfigReader reader(locations());
  auto before = names(reader.get_fixture_setting_config());
  ASSERT_GE(before.size(), 3u);
  EXPECT_TRUE(reader.update_device_settings_config(before[1], fixture("Renamed", 4)));
  auto after = names(reader.get_fixture_setting_config());
  auto expected = before;
  expected[1] = "Renamed";
  EXPECT_EQ(after, expected);
  EXPECT_EQ(reader.get_fixture_setting_config()[1]["Renamed"]["max_len"], 4);

  EXPECT_TRUE(reader.update_device_settings_config("Not there", fixture("Brand new")));
  EXPECT_EQ(names(reader.get_fixture_setting_config()).back(), "Brand new");

  EXPECT_FALSE(reader.delete_device_settings_config("Not there"));
  EXPECT_TRUE(reader.delete_device_settings_config("Renamed"));
  EXPECT_EQ(names(reader.get_fixture_setting_config()).size(), before.size());

  for (const auto& n : names(reader.get_fixture_setting_config())) EXPECT_TRUE(reader.delete_device_settings_config(n));
  EXPECT_EQ(user_content()["device_setting"], Json::array());
  EXPECT_TRUE(reader.validate_all_app_config());
}

// An invalid entry shows the "Invalid Value" box and changes nothing.
TEST_F(ConfigReaderTest, InvalidEntryShowsBox) {
  ConfigReader reader(locations());
  ScopedPresenter presenter;
  std::string before = read_text(user_file());
  Json bad = fixture("X");
  bad["X"]["max_len"] = "3";
  EXPECT_FALSE(reader.update_device_settings_config("X", bad));
  EXPECT_FALSE(reader.update_pot_settings_config("Y", Json::parse(R"({"Y": {"ch_cnt": 1}})")));
  ASSERT_EQ(presenter->boxes.size(), 2u);
  EXPECT_EQ(presenter->boxes[0].title, "Invalid Value");
  EXPECT_EQ(presenter->boxes[0].msg, "Invalid settings. Please check the values and try again");
  EXPECT_EQ(presenter->boxes[0].icon, DlgIcon::Warning);
  EXPECT_EQ(read_text(user_file()), before);
}

// Editing a catalogue starts from the file, not from an edition's empty
// default, so the other entries are never lost.
TEST_F(ConfigReaderTest, EditingKeepsEntriesTheEditionHides) {
  ScopedBuild customer(BuildType::CUSTOMER);
  ConfigReader reader(locations());
  EXPECT_TRUE(reader.update_device_settings_config("New", fixture("New")));
  EXPECT_EQ(user_content()["device_setting"].size(), 9u);
}

// Pot settings flatten to maps; later duplicates win; a panel type is
// replaced in place or appended; channel texts pass the first check but not
// the section rule.
TEST_F(ConfigReaderTest, PotSettings) {
  ConfigReader reader(locations());
  ASSERT_TRUE(reader.update("pot_setting", Json::parse(R"([
      {"A": {"ch_cnt": 2, "min": 0, "max": 9, "type_values": [{"X": {"c1": 1, "c2": 2}}, {"Y": {"c1": 3, "c2": 4}}]}},
      {"B": {"ch_cnt": 2, "min": 0, "max": 9, "type_values": []}},
      {"A": {"ch_cnt": 2, "min": 0, "max": 5, "type_values": [{"X": {"c1": 5, "c2": 6}}, {"X": {"c1": 7, "c2": 8}}]}}])")));
  Json flat = reader.get_pot_settings();
  EXPECT_EQ(flat["A"], Json::parse(R"({"ch_cnt": 2, "min": 0, "max": 5, "type_values": {"X": {"c1": 7, "c2": 8}}})"));
  EXPECT_EQ(reader.get_pot_settings(true).size(), 3u);
  EXPECT_EQ(reader.get_pot_setting_config("B")["type_values"], Json::object());
  EXPECT_EQ(reader.get_pot_setting_config("nope"), Json::object());

  EXPECT_TRUE(reader.update_pot_channels_config("B", "P", Json::parse(R"({"P": {"c1": 10, "c2": 11}})")));
  EXPECT_TRUE(reader.update_pot_channels_config("B", "P", Json::parse(R"({"Q": {"c1": 12, "c2": 13}})")));
  EXPECT_EQ(reader.get_pot_settings(true)[1]["B"]["type_values"], Json::parse(R"([{"Q": {"c1": 12, "c2": 13}}])"));
  EXPECT_FALSE(reader.update_pot_channels_config("nope", "P", Json::parse(R"({"P": {"c1": 1}})")));
  EXPECT_FALSE(reader.update_pot_channels_config("B", "P", Json::parse(R"({"P": {}})")));
  EXPECT_TRUE(reader.validate_pot_channels_config(Json::parse(R"({"P": {"c1": "12"}})")));
  EXPECT_FALSE(reader.update_pot_channels_config("B", "Q", Json::parse(R"({"Q": {"c1": "12"}})")));
  EXPECT_EQ(reader.get_pot_settings(true)[1]["B"]["type_values"][0]["Q"]["c1"], 12);
}

// A save that cannot be written reports failure and leaves the file and the
// answers as they were.
TEST_F(ConfigReaderTest, FailedSaveReportsFailure) {
  ConfigReader reader(locations());
  std::string before = read_text(user_file());
  // A plain file where the user folder was: nothing can be written there.
  fs::path folder = user_file().parent_path();
  fs::rename(folder, dir.path() / "moved");
  write_text(folder, "not a folder");
  log::ScopedCapture cap;
  EXPECT_FALSE(reader.update("dmx_utility", Json::parse(R"({"default_dmx_level": 1, "debug_mode": false})")));
  fs::remove(folder);
  fs::rename(dir.path() / "moved", folder);
  EXPECT_EQ(read_text(user_file()), before);
  EXPECT_EQ(reader.get_dmx_default_lvl(), 100);
}

// A configs.json that became unreadable after start is never overwritten by a
// save: the write is refused with an "Error" box, the damaged content is kept
// as configs.json.damaged, and the catalogue editors refuse the same way. A
// file that is JSON but holds no sections map counts as damaged too.
TEST_F(ConfigReaderTest, UpdateRefusedWhenFileBecameUnreadable) {
  ConfigReader reader(locations());
  ScopedPresenter presenter;
  const Json section = Json::parse(R"({"default_dmx_level": 1, "debug_mode": false})");
  for (std::string damaged : {R"({"dmx_utility": {"default_dmx_le)", "[1, 2]"}) {
    presenter->boxes.clear();
    write_user(damaged);
    EXPECT_FALSE(reader.update("dmx_utility", section)) << damaged;
    EXPECT_FALSE(reader.update_device_settings_config("New", fixture("New"))) << damaged;
    EXPECT_EQ(read_text(user_file()), damaged);
    EXPECT_EQ(read_text(fs::path(user_file()).concat(".damaged")), damaged);
    ASSERT_EQ(presenter->boxes.size(), 2u) << damaged;
    EXPECT_EQ(presenter->boxes[0].title, "Error");
    EXPECT_NE(presenter->boxes[0].msg.find("configs.json cannot be read, so dmx_utility was not saved."),
              std::string::npos)
        << presenter->boxes[0].msg;
    EXPECT_NE(presenter->boxes[1].msg.find("so device_setting was not saved."), std::string::npos);
  }
  // Once the file reads again, saving works as before.
  write_text(user_file(), read_text(kShipped));
  EXPECT_TRUE(reader.update("dmx_utility", section));
  EXPECT_EQ(reader.get_dmx_default_lvl(), 1);
}
