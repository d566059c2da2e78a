#include <gtest/gtest.h>

#include "OmbrixLib/logging_config.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "component_library/config_templates/config_template.hpp"
#include "component_library/config_templates/default_settings.hpp"
#include "config_test_util.hpp"

using namespace ombrix;
using ombrix::test::ScopedBuild;

namespace {

struct RuleCase {
  const char* what;
  const ConfigTemplate* tmpl;
  const char* section;
  bool valid;
};

const DmxUtilityConfig kDmx;
const FixtureSettingConfig kFixture;
const LPCProgConfig kLpc;
const UartProgConfig kUart;
const RDMProgConfig kRdm;
const SipTestConfig kSip;
const PotSettingConfig kPot;
const ArtNetConfig kArtNet;

}  // namespace

// Each section's rule accepts the right kinds and refuses near misses
// (a real for an integer, a boolean for an integer, wrong shapes of entries).
TEST(ConfigTemplates, RulesTable) {
  const RuleCase cases[] = {
      {"dmx integer level", &kDmx, R"({"default_dmx_level": 100})", true},
      {"dmx real level", &kDmx, R"({"default_dmx_level": 100.0})", false},
      {"dmx boolean level", &kDmx, R"({"default_dmx_level": true})", false},
      {"dmx level missing", &kDmx, R"({"debug_mode": true})", false},
      {"dmx section not a map", &kDmx, R"([100])", false},
      {"sip default above max", &kSip, R"({"frame_rate": {"default": 50, "min": 1, "max": 44}, "light_levels": [0]})",
       false},
      {"sip all equal", &kSip, R"({"frame_rate": {"default": 1, "min": 1, "max": 1}, "light_levels": [0, 100]})", true},
      {"sip real level", &kSip, R"({"frame_rate": {"default": 1, "min": 1, "max": 2}, "light_levels": [0, 1.5]})",
       false},
      {"sip frame rate not a map", &kSip, R"({"frame_rate": [1, 2, 3], "light_levels": []})", false},
      {"device empty list", &kFixture, R"([])", true},
      {"device map instead of list", &kFixture,
       R"({"A": {"len_in_tenth": false, "max_len": 1, "fan_ctrl": false, "panel_type": {}}})", false},
      {"device entry with two members", &kFixture,
       R"([{"A": {"len_in_tenth": false, "max_len": 1, "fan_ctrl": false, "panel_type": {}}, "B": {}}])", false},
      {"device good entry", &kFixture,
       R"([{"A": {"len_in_tenth": true, "max_len": 3, "fan_ctrl": false, "panel_type": {"X": 1}}}])", true},
      {"device text panel code", &kFixture,
       R"([{"A": {"len_in_tenth": true, "max_len": 3, "fan_ctrl": false, "panel_type": {"X": "1"}}}])", false},
      {"uart without debug_mode", &kUart,
       R"({"baudrate_erase": 2400, "baudrate_program": 57600, "erase_bin": "b.bin", "log_file": "u.log", "sync_retries": 1})",
       true},
      {"uart real baud rate", &kUart,
       R"({"baudrate_erase": 2400.5, "baudrate_program": 57600, "erase_bin": "b.bin", "log_file": "u.log", "sync_retries": 1})",
       false},
      {"lpc without debug_mode", &kLpc,
       R"({"debug_fw_files": 2, "custom_path": "a", "default_path": "b", "log_file": "c"})", false},
      {"lpc complete", &kLpc,
       R"({"debug_fw_files": 2, "debug_mode": false, "custom_path": "a", "default_path": "b", "log_file": "c"})", true},
      {"rdm shared rule only", &kRdm, R"({"debug_fw_files": 1, "debug_mode": false})", true},
      {"rdm debug files as text", &kRdm, R"({"debug_fw_files": "1", "debug_mode": false})", false},
      {"pot good", &kPot, R"([{"A": {"ch_cnt": 1, "min": 0, "max": 9, "type_values": [{"X": {"c1": 1}}]}}])", true},
      {"pot type_values as map", &kPot, R"([{"A": {"ch_cnt": 1, "min": 0, "max": 9, "type_values": {"X": {"c1": 1}}}}])",
       false},
      {"pot text channel value", &kPot,
       R"([{"A": {"ch_cnt": 1, "min": 0, "max": 9, "type_values": [{"X": {"c1": "12"}}]}}])", false},
      {"pot panel entry with two members", &kPot,
       R"([{"A": {"ch_cnt": 1, "min": 0, "max": 9, "type_values": [{"X": {}, "Y": {}}]}}])", false},
      {"artnet defaults", &kArtNet, R"({"bind_address": "", "poll_address": ""})", true},
      {"artnet absent (a file from before)", &kArtNet, R"({})", true},
      {"artnet addresses", &kArtNet, R"({"bind_address": "192.168.1.20", "poll_address": "192.168.1.255"})", true},
      {"artnet host name", &kArtNet, R"({"bind_address": "lighting-pc"})", false},
      {"artnet address as number", &kArtNet, R"({"poll_address": 3232235775})", false},
      {"artnet rdm wait", &kArtNet, R"({"bind_address": "", "rdm_wait": 0.05})", true},
      {"artnet rdm wait at its minimum", &kArtNet, R"({"rdm_wait": 0.005})", true},
      {"artnet rdm wait whole seconds", &kArtNet, R"({"rdm_wait": 2})", true},
      {"artnet rdm wait below the minimum", &kArtNet, R"({"rdm_wait": 0.004})", false},
      {"artnet rdm wait above the maximum", &kArtNet, R"({"rdm_wait": 2.5})", false},
      {"artnet rdm wait negative", &kArtNet, R"({"rdm_wait": -0.02})", false},
      {"artnet rdm wait in milliseconds by mistake", &kArtNet, R"({"rdm_wait": 20})", false},
      {"artnet rdm wait as text", &kArtNet, R"({"rdm_wait": "0.05"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.tmpl->validate(Json::parse(c.section)), c.valid) << c.what;
  }
}

// A failed kind check names the member, the expected and the actual kind; the
// frame-rate order failure is a warning.
TEST(ConfigTemplates, FailureLines) {
  log::ScopedCapture cap;
  EXPECT_FALSE(kDmx.validate(Json::parse(R"({"default_dmx_level": true})")));
  EXPECT_TRUE(cap.contains("Validation Failed: default_dmx_level should be of type integer but it is boolean"));
  EXPECT_FALSE(kLpc.validate(Json::parse(R"({"debug_fw_files": 2})")));
  EXPECT_TRUE(cap.contains("Validation Failed: debug_mode should be of type boolean but it is none"));
  EXPECT_FALSE(kArtNet.validate(Json::parse(R"({"rdm_wait": 20})")));
  EXPECT_TRUE(cap.contains("Validation Failed: rdm_wait 20 s is outside 0.005 to 2 s"));
  EXPECT_FALSE(kSip.validate(Json::parse(R"({"frame_rate": {"default": 50, "min": 1, "max": 44}, "light_levels": []})")));
  bool warned = false;
  for (auto& r : cap.sink().records())
    warned |= r.level == spdlog::level::warn &&
              r.message == "Please ensure frame_rate is following this format min =< default =< max";
  EXPECT_TRUE(warned);
}

// The older pot layout (maps) becomes the list layout, keeping the order of
// fixture types and panel types; something that is not the older layout
// gives null and then fails the rule.
TEST(ConfigTemplates, PotConversion) {
  Json old = Json::parse(R"({"B": {"ch_cnt": 8, "min": 0, "max": 243, "type_values": {"Y": {"c1": 2}, "X": {"c1": 1}}},
                             "A": {"ch_cnt": 8, "min": 0, "max": 243, "type_values": {"X": {"c1": 1}}}})");
  Json expected = Json::parse(R"([{"B": {"ch_cnt": 8, "min": 0, "max": 243, "type_values": [{"Y": {"c1": 2}}, {"X": {"c1": 1}}]}},
                                  {"A": {"ch_cnt": 8, "min": 0, "max": 243, "type_values": [{"X": {"c1": 1}}]}}])");
  Json converted = kPot.convert_to_new_format(old);
  EXPECT_EQ(converted, expected);
  EXPECT_EQ(converted.dump(), expected.dump());  // order kept, not only content
  EXPECT_TRUE(kPot.validate(converted));

  log::ScopedCapture cap;
  Json bad = kPot.convert_to_new_format(Json::parse(R"({"A": 5})"));
  EXPECT_TRUE(bad.is_null());
  EXPECT_TRUE(cap.contains("Failed to convert to new format:"));
  EXPECT_FALSE(kPot.validate(bad));
  // Other sections convert by name alone.
  Json dmx = Json::parse(R"({"default_dmx_level": 5})");
  EXPECT_EQ(kDmx.convert_to_new_format(dmx), dmx);
}

// A template stores the record's member of its name, or the whole record,
// and only when valid.
TEST(ConfigTemplates, UpdateTakesMemberOrWholeRecord) {
  Json config = Json::object();
  EXPECT_TRUE(kDmx.update(config, Json::parse(R"({"default_dmx_level": 7})")));
  EXPECT_EQ(config["dmx_utility"]["default_dmx_level"], 7);
  EXPECT_TRUE(kDmx.update(config, Json::parse(R"({"dmx_utility": {"default_dmx_level": 8}})")));
  EXPECT_EQ(config["dmx_utility"]["default_dmx_level"], 8);
  log::ScopedCapture cap;
  EXPECT_FALSE(kDmx.update(config, Json::parse(R"({"default_dmx_level": "9"})")));
  EXPECT_TRUE(cap.contains("dmx_utility: Update failed due to wrong format"));
  EXPECT_EQ(config["dmx_utility"]["default_dmx_level"], 8);
  // An emptied catalogue is a valid section and is stored as such.
  config["device_setting"] = Json::parse(R"([{"A": {"len_in_tenth": false, "max_len": 1, "fan_ctrl": false, "panel_type": {}}}])");
  EXPECT_TRUE(kFixture.update(config, Json{{"device_setting", Json::array()}}));
  EXPECT_EQ(config["device_setting"], Json::array());
}

// Single panel-type channel maps accept integers and texts that read as whole numbers.
TEST(ConfigTemplates, PotChannels) {
  EXPECT_FALSE(PotSettingConfig::validate_pot_channels(Json::object()));
  EXPECT_TRUE(PotSettingConfig::validate_pot_channels(Json::parse(R"({"a": 1, "b": " 12 ", "c": "-3"})")));
  EXPECT_FALSE(PotSettingConfig::validate_pot_channels(Json::parse(R"({"a": 1, "b": "12x"})")));
  EXPECT_FALSE(PotSettingConfig::validate_pot_channels(Json::parse(R"({"a": 1.5})")));
}

// Each edition offers its own sections; older names map to current ones.
TEST(ConfigTemplates, NamesAndEditions) {
  using V = std::vector<std::string>;
  {
    ScopedBuild b(BuildType::CUSTOMER);
    EXPECT_EQ(ConfigReaderKey::get_app_config(), (V{"dmx_utility", "rdm_programming", "uart_programming"}));
    EXPECT_TRUE(ConfigReaderKey::get_testjig_config().empty());
  }
  {
    ScopedBuild b(BuildType::MANUFACTURING);
    EXPECT_TRUE(ConfigReaderKey::get_app_config().empty());
    EXPECT_EQ(ConfigReaderKey::get_all_config(), (V{"tb1100", "tb2200", "tb3300", "tb4400aa"}));
  }
  {
    ScopedBuild b(BuildType::ENGINEERING);
    EXPECT_EQ(ConfigReaderKey::get_app_config(), (V{"dmx_utility", "device_setting", "lpc_programming", "pot_setting",
                                                     "rdm_programming", "uart_programming", "sip_test", "artnet"}));
    EXPECT_EQ(ConfigReaderKey::get_all_config().size(), 12u);
  }
  EXPECT_EQ(ConfigReaderKey::get_new_config_key("fixturesetting"), "device_setting");
  EXPECT_EQ(ConfigReaderKey::get_new_config_key("pot"), "pot_setting");
  EXPECT_EQ(ConfigReaderKey::get_new_config_key("tb1100"), "tb1100");
  EXPECT_EQ(ConfigReaderKey::get_new_config_key("tb3300"), "");
  EXPECT_EQ(ConfigReaderKey::get_new_config_key("dmx_utility"), "");
}

// The built-in defaults pass their own rules, hold the documented values,
// and the shipped configs.json holds exactly them.
TEST(ConfigTemplates, DefaultsAndShippedFile) {
  const ConfigTemplate* all[] = {&kDmx, &kFixture, &kLpc, &kUart, &kRdm, &kSip, &kPot, &kArtNet};
  for (const auto* t : all) {
    Json d = t->get_default_config();
    ASSERT_FALSE(d.is_null()) << t->config_name();
    EXPECT_TRUE(t->validate(d)) << t->config_name();
  }
  EXPECT_EQ(kDmx.get_default_config(), Json::parse(R"({"default_dmx_level": 100, "debug_mode": true})"));
  Json rdm = kRdm.get_default_config();
  EXPECT_TRUE(rdm["firmware_update"]["erase_flash_delay_sec"].is_number_integer());
  EXPECT_EQ(rdm["firmware_update"]["launch_bt_erase_delay_sec"], 0.5);
  EXPECT_EQ(kLpc.get_default_config()["custom_path"], "C:\\nxp\\LPCXpresso_7.8.0_426\\lpcxpresso\\bin");
  EXPECT_EQ(kSip.get_default_config()["light_levels"], Json::parse("[0, 20, 40, 50, 60, 80, 100]"));
  EXPECT_EQ(kFixture.get_default_config().size(), 8u);
  EXPECT_TRUE(DefaultSettings::get_config("tb1100").is_null());

  Json shipped = ReadJson(std::filesystem::path(OMBRIX_SOURCE_DIR) / "resources" / "configs.json").read_json_file();
  EXPECT_EQ(shipped.dump(), DefaultSettings::DEFAULT_CONFIG().dump());
  // Beside the executables in the build folder too.
  Json copied = ReadJson(std::filesystem::path(OMBRIX_BINARY_DIR) / "configs.json").read_json_file();
  EXPECT_EQ(copied, shipped);
}

// New catalogue entries start from bodies that the editors fill in.
TEST(ConfigTemplates, AddTemplates) {
  EXPECT_EQ(FixtureSettingConfig::get_add_fixture_template(),
            Json::parse(R"({"len_in_tenth": false, "max_len": 0, "fan_ctrl": false, "panel_type": {}})"));
  EXPECT_EQ(PotSettingConfig::get_add_fixture_pot_template(),
            Json::parse(R"({"ch_cnt": 0, "min": 0, "max": 0, "type_values": []})"));
}
