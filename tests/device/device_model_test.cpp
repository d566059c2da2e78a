#include <gtest/gtest.h>

#include <stdexcept>

#include "OmbrixLib/logging_config.hpp"
#include "device_test_support.hpp"

using namespace ombrix;
using namespace ombrix::test;
using P = PidLoader;
using json = nlohmann::json;

namespace {

RETURNVAL acked(Bytes data) { return RETURNVAL(EC_NO_ERROR, std::move(data)); }

}  // namespace

// The attribute map starts as the default table; an unknown name has no default.
TEST(DeviceAttr, Defaults) {
  auto d = DeviceAttr::get_default_vals();
  EXPECT_EQ(d.size(), 18u);
  EXPECT_EQ(d[DeviceAttr::SENSOR_COUNT], -1);
  EXPECT_TRUE(d[DeviceAttr::RDM_VERSION].is_null());
  EXPECT_EQ(d[DeviceAttr::SLOT_DESC], json::array());
  EXPECT_EQ(DeviceAttr::get_default_val("device_label"), "");
  EXPECT_TRUE(DeviceAttr::get_default_val("no_such_attribute").is_null());
  Bench b;
  EXPECT_EQ(b.dev.attributes(), d);
  EXPECT_TRUE(b.engine->sent.empty());  // constructing sends nothing
  EXPECT_EQ(b.dev.get_uid_str(), "7a7000c0ffee");
}

// Every read of the device model returns what the simulated fixture holds.
TEST(DeviceReads, MatchTheSimulatedFixture) {
  auto cfg = line_with(0);
  cfg.fixtures[0].device_label = "Hall left";
  cfg.fixtures[0].start_address = 17;
  cfg.fixtures[0].personality = 2;
  cfg.fixtures[0].wow_id = "AB12";
  Bench b(cfg);
  auto& d = b.dev;

  ASSERT_TRUE(d.get_basic_info());
  EXPECT_EQ(d.get_rdm_version(), "1.0");
  EXPECT_EQ(d.get_product_category(), 0x0101);
  EXPECT_EQ(d.get_attribute(DeviceAttr::MODEL_ID), 0x0120);
  EXPECT_EQ(d.get_attribute(DeviceAttr::SW_VERSION), "05.03.05.03");
  EXPECT_EQ(d.get_footprint(), 8);
  EXPECT_EQ(d.get_personality_current(), 2);
  EXPECT_EQ(d.get_personality_count(), 3);
  EXPECT_EQ(d.get_start_address(), 17);
  EXPECT_EQ(d.get_sub_device_count(), 0);
  EXPECT_EQ(d.get_sensor_count(), 2);

  EXPECT_EQ(d.get_software_version_label(), "RQ5031.05.3");
  EXPECT_EQ(d.get_device_label(), "Hall left");
  EXPECT_EQ(d.get_manufacturer_label(), "Ombrix");
  EXPECT_EQ(d.get_boot_version_label(), "BL-G2 1.02");
  EXPECT_EQ(d.get_model_description(), "Linear 1200 RGBW");

  EXPECT_EQ(d.get_personalities_description(),
            (std::vector<std::string>{"RGBW 8 bit", "RGBW 16 bit", "Dimmer"}));
  EXPECT_EQ(d.get_slots_description(), (std::vector<std::string>{"Red", "Red Fine", "Green", "Green Fine", "Blue",
                                                                 "Blue Fine", "White", "White Fine"}));

  auto defs = d.get_sensors_definition();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0]["description"], "LED Temperature");
  EXPECT_DOUBLE_EQ(defs[0]["range_min"].get<double>(), -40.0);
  EXPECT_DOUBLE_EQ(defs[0]["normal_max"].get<double>(), 85.0);
  EXPECT_EQ(defs[1]["description"], "Driver Temperature");
  auto values = d.get_sensors_value();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_NEAR(values[0]["curr_val"].get<double>(), 30.0, 2.5);
  EXPECT_NEAR(values[1]["curr_val"].get<double>(), 42.0, 1.5);

  auto pids = d.get_supported_pids();
  EXPECT_NE(std::find(pids.begin(), pids.end(), P::WOW_ID), pids.end());
  d.update_parameter_description(P::FITTING_LENGTH);
  ASSERT_EQ(d.parameter_information().size(), 1u);
  auto rec = d.parameter_information()[0];
  EXPECT_EQ(rec["pid"], P::FITTING_LENGTH);
  EXPECT_EQ(rec["min_value"], 1);
  EXPECT_EQ(rec["max_value"], 50);
  EXPECT_EQ(rec["description"], "FITTING_LENGTH");

  EXPECT_EQ(d.get_fan(), 2);
  EXPECT_EQ(d.get_fixture_addressed(), 1);
  EXPECT_EQ(d.get_direction(), false);
  EXPECT_EQ(d.get_identify(), false);
  EXPECT_EQ(d.get_dmx_startup_mode(), false);
  EXPECT_EQ(d.get_ntc_thresh(), (Bytes{10, 8, 12, 11}));
  EXPECT_EQ(d.get_factory_mode(), false);
  EXPECT_EQ(d.get_pwm_scale(), 1);
  EXPECT_EQ(d.get_channel_scale(), (Bytes{100, 100, 100, 100, 100}));
  EXPECT_EQ(d.get_power_limit(), 100);
  EXPECT_EQ(d.get_powercycle_count(), 57u);
  EXPECT_EQ(d.get_output_response_time(), 1);
  EXPECT_EQ(d.get_sip_active(), 0);
  EXPECT_EQ(d.get_pwm_polarity(), 0);
  EXPECT_EQ(d.get_pwm_frequency(), 2000);
  EXPECT_EQ(d.get_personality(), 2);
  EXPECT_EQ(d.get_luminaire_type(), 1);
  EXPECT_EQ(d.get_panel_type(), 4);
  EXPECT_EQ(d.get_fitting_length(), 12);
  EXPECT_EQ(d.get_pwm_pin_mirrored(), 0);
  EXPECT_EQ(d.get_uid_override(), 0u);
  EXPECT_EQ(d.get_wow_id(), "AB12");
  EXPECT_EQ(d.get_pot_value(3), 128);
  auto pots = d.get_pots_value();
  ASSERT_EQ(pots.size(), 16u);
  EXPECT_EQ(pots[15].at(16), 128);
  EXPECT_EQ(d.get_comms_through_data_relay(), 0);
  EXPECT_EQ(d.get_sip_info(), SipInfo{});
  EXPECT_EQ(d.get_sip_test_info(), SipInfo{});
  EXPECT_EQ(d.get_sip_error(), SipError{});
  auto [current, voltage] = d.get_monitor_values();
  EXPECT_EQ(current.size(), 2u);
  EXPECT_NEAR(get_u16(voltage).first, 2400, 20);
}

// Every getter that PIDInfoGetter names can be called by name without arguments.
TEST(DeviceReads, GettersByName) {
  Bench b;
  for (const auto& [pid, name] : PIDInfoGetter::GETTER) {
    auto v = b.dev.call_getter(name);
    ASSERT_TRUE(v.has_value()) << name;
    EXPECT_FALSE(v->is_null()) << name;
  }
  EXPECT_FALSE(b.dev.call_getter("get_nothing").has_value());
}

// Every write changes the simulated fixture, as a fresh read shows.
TEST(DeviceWrites, ChangeTheSimulatedFixture) {
  Bench b;
  auto& d = b.dev;
  struct Case {
    const char* name;
    std::function<bool()> set;
    std::function<json()> get;
    json expected;
  };
  const std::vector<Case> cases{
      {"label", [&] { return d.set_device_label("Stage 3"); }, [&] { return json(d.get_device_label(true)); },
       "Stage 3"},
      {"fan", [&] { return d.set_fan(0); }, [&] { return json(*d.get_fan()); }, 0},
      {"addressed", [&] { return d.set_fixture_addressed_done_last(); },
       [&] { return json(*d.get_fixture_addressed()); }, 2},
      {"direction", [&] { return d.set_direction(1); }, [&] { return json(*d.get_direction()); }, true},
      {"identify", [&] { return d.set_identify(1); }, [&] { return json(*d.get_identify()); }, true},
      {"ntc", [&] { return d.set_ntc_thresh(120, 40, 57, 100); }, [&] { return json(*d.get_ntc_thresh()); },
       json::array({16, 0, 3, 12})},
      {"factory mode", [&] { return d.set_factory_mode(1); }, [&] { return json(*d.get_factory_mode()); }, true},
      {"channel scale", [&] { return d.set_channel_scale(0, 100, 50, 50, 50); },
       [&] { return json(*d.get_channel_scale()); }, json::array({0, 100, 50, 50, 50})},
      {"power", [&] { return d.set_power_limit(40); }, [&] { return json(*d.get_power_limit()); }, 40},
      {"response", [&] { return d.set_output_response_time(4); },
       [&] { return json(*d.get_output_response_time()); }, 4},
      {"sip", [&] { return d.set_sip_active(1); }, [&] { return json(*d.get_sip_active()); }, 1},
      {"polarity", [&] { return d.set_pwm_polarity(1); }, [&] { return json(*d.get_pwm_polarity()); }, 1},
      {"frequency", [&] { return d.set_pwm_frequency(16000); }, [&] { return json(*d.get_pwm_frequency()); },
       16000},
      {"address", [&] { return d.set_start_address(301); }, [&] { return json(d.get_start_address()); }, 301},
      {"personality", [&] { return d.set_personality(3); }, [&] { return json(*d.get_personality()); }, 3},
      {"luminaire", [&] { return d.set_luminaire_type(7); }, [&] { return json(*d.get_luminaire_type()); }, 7},
      {"panel", [&] { return d.set_panel_type(9); }, [&] { return json(*d.get_panel_type()); }, 9},
      {"fitting", [&] { return d.set_fitting_length(50); }, [&] { return json(*d.get_fitting_length()); }, 50},
      {"mirrored", [&] { return d.set_pwm_pin_mirrored(1); }, [&] { return json(*d.get_pwm_pin_mirrored()); }, 1},
      {"pot", [&] { return d.set_pot_value(3, 200); }, [&] { return json(*d.get_pot_value(3)); }, 200},
      {"relay", [&] { return d.set_comms_through_data_relay({1}); },
       [&] { return json(d.get_comms_through_data_relay()); }, 1},
      {"startup", [&] { return d.set_dmx_startup_mode(1); }, [&] { return json(*d.get_dmx_startup_mode()); }, true},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.set()) << c.name;
    EXPECT_EQ(c.get(), c.expected) << c.name;
  }
  EXPECT_EQ(b.fixture().device_label(), "Stage 3");
  EXPECT_EQ(b.fixture().start_address(), 301);

  // Settings behind the factory lock take effect once it is open.
  EXPECT_FALSE(d.set_wow_id("ZZ9"));
  EXPECT_FALSE(d.set_uid_override(0x01020304));
  ASSERT_TRUE(d.unlock());
  EXPECT_TRUE(d.set_wow_id("ZZ9"));
  EXPECT_EQ(d.get_wow_id(), "ZZ9");
  EXPECT_TRUE(d.clear_wow_id());
  EXPECT_TRUE(Device::is_empty_wow_id(*d.get_wow_id()));
  EXPECT_TRUE(d.set_uid_override(0x01020304));
  EXPECT_EQ(d.get_uid_override(), 0x01020304u);

  // Custom model description and factory default have no GET; they are acknowledged.
  EXPECT_TRUE(d.set_custom_model_description(std::string(32, 'M')));
  EXPECT_TRUE(d.set_factory_default());
  EXPECT_TRUE(d.set_reset_config());
  EXPECT_EQ(b.engine->data_of(P::RESET_CONFIG, true).back(), Bytes{5});
  EXPECT_TRUE(d.set_capture_preset_mode(2));
  EXPECT_EQ(b.engine->data_of(P::E120_CAPTURE_PRESET, true).back(), (Bytes{0, 2}));
}

// A NACK, a lost answer, a garbled answer, a short answer and an error carrying another request's answer each
// give the documented result after the documented attempts.
TEST(DeviceFaults, RetriesAndResults) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::function<json(Device&)> op;
    uint16_t pid;
    json expected;
    std::size_t attempts;
  };
  auto power = [](Device& d) { auto v = d.get_power_limit(); return v ? json(*v) : json(); };
  auto freq = [](Device& d) { auto v = d.get_pwm_frequency(); return v ? json(*v) : json(); };
  auto wow = [](Device& d) { auto v = d.get_wow_id(); return v ? json(*v) : json(); };
  auto set_power = [](Device& d) { return json(d.set_power_limit(30)); };
  auto relay = [](Device& d) { return json(d.get_comms_through_data_relay()); };
  auto footprint = [](Device& d) { return json(d.get_footprint()); };
  auto label = [](Device& d) { return json(d.get_device_label(true)); };
  auto param = [](Device& d) { return json(d.get_param(P::E120_DEVICE_LABEL, std::nullopt, 2)); };
  const std::vector<Case> cases{
      // Write retry: repeats errors only.
      {"nack x3", {Fault::Nack, Fault::Nack, Fault::Nack}, power, P::POWER_LIMIT_PERCENT, json(), 3},
      {"lost then ok", {Fault::Lost}, power, P::POWER_LIMIT_PERCENT, 100, 2},
      {"garbled getter", {Fault::Garbled}, power, P::POWER_LIMIT_PERCENT, 100, 2},
      {"short 16-bit", {Fault::Short}, freq, P::PWM_FREQUENCY, json(), 1},
      {"set nack x2", {Fault::Nack, Fault::Nack}, set_power, P::POWER_LIMIT_PERCENT, true, 3},
      // Three acknowledgements lost: the value is read back; the fixture took it, so the write stands.
      {"set lost x3", {Fault::Lost, Fault::Lost, Fault::Lost}, set_power, P::POWER_LIMIT_PERCENT, true, 4},
      {"set unheard x3", {Fault::Unheard, Fault::Unheard, Fault::Unheard}, set_power, P::POWER_LIMIT_PERCENT, false,
       4},
      // Read retry: repeats short answers, whatever their code.
      {"read garbled x2", {Fault::Garbled, Fault::Garbled}, wow, P::WOW_ID, "AB12", 3},
      {"read garbled x3", {Fault::Garbled, Fault::Garbled, Fault::Garbled}, wow, P::WOW_ID, json(), 3},
      {"read nack x3", {Fault::Nack, Fault::Nack, Fault::Nack}, relay, P::COMMS_THOUGH_DATA, -1, 3},
      {"read lost once", {Fault::Lost}, relay, P::COMMS_THOUGH_DATA, 0, 2},
      // An error is never decoded, whatever it carries: the late SOFTWARE_VERSION_LABEL answer would read as
      // footprint 13056 and as the device label.
      {"stale device info", {Fault::Stale}, footprint, P::E120_DEVICE_INFO, 8, 2},
      {"stale label", {Fault::Stale}, label, P::E120_DEVICE_LABEL, "Hall", 2},
      {"stale param x3", {Fault::Stale, Fault::Stale, Fault::Stale}, param, P::E120_DEVICE_LABEL, json::array(), 3},
  };
  for (const auto& c : cases) {
    auto cfg = line_with();
    cfg.fixtures[0].wow_id = "AB12";
    cfg.fixtures[0].device_label = "Hall";
    cfg.fixtures[0].personality = 2;
    Bench b(cfg);
    b.engine->faults.assign(c.faults.begin(), c.faults.end());
    EXPECT_EQ(c.op(b.dev), c.expected) << c.name;
    EXPECT_EQ(b.engine->count(c.pid), c.attempts) << c.name;
  }
}

// How a failed write ended is kept for the message: a refusal is not read back; no acknowledgement is, and the
// value then decides between "written" and "no answer".
TEST(DeviceFaults, WriteOutcomeTellsNoAnswerFromRefused) {
  struct Case {
    const char* name;
    Fault fault;
    bool ok;
    int error;
    const char* word;  // as the user is told
    std::size_t gets;  // read-backs
    int address_after;
  };
  for (const auto& c : {Case{"refused", Fault::Nack, false, EC_NACK, "refused", 0, 1},
                        Case{"acknowledgement lost", Fault::Lost, true, EC_NO_ERROR, "", 1, 300},
                        Case{"request lost", Fault::Unheard, false, EC_NO_RESPONSE, "no answer", 1, 1}}) {
    Bench b;
    b.engine->faults.assign(Device::RETRY_COUNT, c.fault);
    EXPECT_EQ(b.dev.set_start_address(300), c.ok) << c.name;
    EXPECT_EQ(b.dev.last_write_error(), c.error) << c.name;
    if (!c.ok) EXPECT_STREQ(failure_word(b.dev.last_write_error()), c.word) << c.name;
    EXPECT_EQ(b.engine->count(P::E120_DMX_START_ADDRESS, false), c.gets) << c.name;
    EXPECT_EQ(b.fixture().start_address(), c.address_after) << c.name;
  }
}

// A personality description answer shorter than four bytes is retried three times and then skipped.
TEST(DeviceFaults, ShortPersonalityDescriptionIsSkipped) {
  auto cfg = line_with();
  cfg.fixtures[0].software_version_label = "RQ5031.90.1";  // not yet in the process-wide lookup
  Bench b(cfg);
  ASSERT_TRUE(b.dev.get_basic_info());
  b.engine->overrides[P::E120_DMX_PERSONALITY_DESCRIPTION] = [](const SentCommand& c) {
    if (c.data == Bytes{2}) return acked({2, 0});
    return acked({c.data[0], 0, 1, 'P', static_cast<uint8_t>('0' + c.data[0])});
  };
  log::ScopedCapture cap;
  EXPECT_EQ(b.dev.get_personalities_description(), (std::vector<std::string>{"P1", "P3"}));
  EXPECT_EQ(b.engine->count(P::E120_DMX_PERSONALITY_DESCRIPTION), 5u);
  EXPECT_TRUE(cap.contains("uid:7a7000c0ffee Personality description: No data found"));
}

// Values outside their ranges are refused before anything is sent, with the fixed texts.
TEST(DeviceRanges, RefusedBeforeSending) {
  Bench b;
  auto& d = b.dev;
  log::ScopedCapture cap;
  EXPECT_FALSE(d.set_ntc_thresh(90, 80, 125, 95));
  EXPECT_FALSE(d.set_ntc_thresh(39, 80, 100, 95));
  EXPECT_FALSE(d.set_channel_scale(0, 101, 50, 50, 50));
  EXPECT_FALSE(d.set_channel_scale(-1, 100, 50, 50, 50));
  EXPECT_FALSE(d.set_panel_type(10));
  EXPECT_TRUE(cap.contains("Invalid panel type 10. Supported 0 to 9"));
  EXPECT_FALSE(d.set_custom_model_description(std::string(33, 'x')));
  EXPECT_TRUE(cap.contains("uid:7a7000c0ffee - Model description is more than 32 bits.'"));
  EXPECT_FALSE(d.set_device_label(""));
  try {
    d.set_power_limit(101);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid Power 101. Supported 0 to 100");
  }
  try {
    d.set_fitting_length(51);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid fitting length 51. Supported 1 to 50");
  }
  EXPECT_THROW(d.set_fitting_length(0), std::invalid_argument);
  EXPECT_THROW(d.set_power_limit(-1), std::invalid_argument);
  EXPECT_THROW(d.set_device_label("Caf\xC3\xA9"), std::invalid_argument);
  EXPECT_THROW(d.set_wow_id("\xFF"), std::invalid_argument);
  EXPECT_TRUE(b.engine->sent.empty());

  // The edges of each range are accepted.
  EXPECT_TRUE(d.set_power_limit(0));
  EXPECT_TRUE(d.set_fitting_length(1));
  EXPECT_TRUE(d.set_panel_type(0));
  EXPECT_TRUE(d.set_ntc_thresh(40, 120, 57, 40));
  EXPECT_EQ(b.engine->data_of(P::NTC_THRESHOLD, true).back(), (Bytes{0, 16, 3, 0}));
}

// DEVICE_INFO decoding pads short answers with zeros and writes versions as text.
TEST(DeviceDecoding, DeviceInfo) {
  Bench b;
  b.engine->overrides[P::E120_DEVICE_INFO] = [](const SentCommand&) {
    return acked({1, 0, 0x01, 0x20, 0x01, 0x01, 0x01, 0x02, 0x0A, 0xFF});
  };
  ASSERT_TRUE(b.dev.get_basic_info());
  EXPECT_EQ(b.dev.get_attribute(DeviceAttr::RDM_VERSION), "1.0");
  EXPECT_EQ(b.dev.get_attribute(DeviceAttr::SW_VERSION), "01.02.0A.FF");
  for (auto key : {DeviceAttr::FOOTPRINT, DeviceAttr::PERSONALITY_COUNT, DeviceAttr::START_ADDR,
                   DeviceAttr::SUB_DEV_COUNT, DeviceAttr::SENSOR_COUNT})
    EXPECT_EQ(b.dev.get_attribute(key), 0) << key;

  // A failed read keeps what was cached.
  b.engine->overrides[P::E120_DEVICE_INFO] = [](const SentCommand&) {
    return acked({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 3, 0, 9, 0, 0, 2});
  };
  EXPECT_EQ(b.dev.get_start_address(), 9);
  b.engine->faults = {Fault::Lost, Fault::Lost, Fault::Lost};
  EXPECT_EQ(b.dev.get_start_address(), 9);
  EXPECT_EQ(b.engine->count(P::E120_DEVICE_INFO), 5u);
}

// Sensor values are signed hundredths; answers too short decode as absent.
TEST(DeviceDecoding, SensorValues) {
  Bench b;
  b.engine->overrides[P::E120_SENSOR_VALUE] = [](const SentCommand& c) {
    if (c.data[0] == 1) return acked({1, 0x0B});
    return acked({0, 0x0B, 0xB8, 0xFF, 0x38, 0x21, 0x34, 0, 0});
  };
  auto values = b.dev.get_sensors_value();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_DOUBLE_EQ(values[0]["curr_val"].get<double>(), 30.0);
  EXPECT_DOUBLE_EQ(values[0]["low_detect"].get<double>(), -2.0);
  EXPECT_DOUBLE_EQ(values[0]["high_detect"].get<double>(), 85.0);
  EXPECT_TRUE(values[1]["curr_val"].is_null());
  EXPECT_EQ(values[1]["description"], "Driver Temperature");
  auto [code, raw] = b.dev.get_sensors_value_raw(1);
  EXPECT_EQ(code, EC_ERROR);
  EXPECT_TRUE(raw.is_null());
}

// A sensor whose definition could not be read leaves a gap, and the next sensor's value stays with the next
// sensor's definition; an answer that names another sensor is not taken for this one.
TEST(DeviceDecoding, SensorValuesPairedBySensorNumber) {
  Bench b;
  b.engine->fault_for = [](const SentCommand& c) -> std::optional<Fault> {
    if (c.pid == P::E120_SENSOR_DEFINITION && c.data == Bytes{0}) return Fault::Nack;
    return std::nullopt;
  };
  auto defs = b.dev.get_sensors_definition();
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0]["description"], "Driver Temperature");
  EXPECT_EQ(defs[0]["number"], 1);
  auto values = b.dev.get_sensors_value();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]["description"], "Driver Temperature");
  EXPECT_NEAR(values[0]["curr_val"].get<double>(), 42.0, 1.5) << "the LED sensor's value under the driver's name";

  b.engine->overrides[P::E120_SENSOR_VALUE] = [](const SentCommand&) {
    return acked({0, 0x0B, 0xB8, 0xFF, 0x38, 0x21, 0x34, 0, 0});  // always sensor 0's
  };
  EXPECT_TRUE(b.dev.get_sensors_value()[0]["curr_val"].is_null());
}

// Odd answers of single settings: a fan state above 3, a one-byte start-up mode, a short parameter description.
TEST(DeviceDecoding, OddAnswers) {
  Bench b;
  b.engine->overrides[P::ADD_FAN] = [](const SentCommand&) { return acked({7}); };
  EXPECT_EQ(b.dev.get_fan(), std::nullopt);
  b.engine->overrides[P::E137_1_DMX_STARTUP_MODE] = [](const SentCommand&) { return acked({1}); };
  EXPECT_EQ(b.dev.get_dmx_startup_mode(), true);

  b.dev.update_parameter_description(P::FITTING_LENGTH);
  auto before = b.dev.parameter_information();
  b.engine->overrides[P::E120_PARAMETER_DESCRIPTION] = [](const SentCommand&) { return acked(Bytes(19, 1)); };
  log::ScopedCapture cap;
  b.dev.update_parameter_description(P::FITTING_LENGTH);
  EXPECT_EQ(b.dev.parameter_information(), before);
  EXPECT_TRUE(cap.contains("uid:7a7000c0ffee - Manufacture parameter description pid: 0x8041 : No data found"));

  // A standard PID comes from the default table, the fixture is not asked.
  auto asked = b.engine->sent.size();
  b.dev.update_parameter_description(P::E120_DEVICE_LABEL);
  b.dev.update_parameter_description(0x7FF0);
  EXPECT_EQ(b.engine->sent.size(), asked);
  ASSERT_EQ(b.dev.parameter_information().size(), 3u);
  EXPECT_EQ(b.dev.parameter_information()[2]["description"], "32752");
}

// Factory mode depends on the firmware index of H9/S7 labels, read by value
// whatever its length (an index past any integer type counts as large);
// unsupported fixtures are not asked.
TEST(DeviceFactoryMode, SupportByLabel) {
  struct Case {
    const char* label;
    bool supported;
  };
  for (auto c : {Case{"RQ5012.13.2", false}, Case{"RQ5012.14.0", true}, Case{"RQ5031.02.0", true},
                 Case{"RQ5012.xx.0", true}, Case{"RQ5012", true}, Case{"RQ5012.99999999999.0", true},
                 Case{"RQ5012.18446744073709551616.0", true}, Case{"RQ5012.0000000000000013.1", false},
                 Case{"RQ5012.-13.0", true}, Case{"RQ5012..0", true}}) {
    auto cfg = line_with(2);
    cfg.fixtures[0].software_version_label = c.label;
    Bench b(cfg);
    EXPECT_EQ(b.dev.is_factory_mode_supported(), c.supported) << c.label;
    EXPECT_EQ(b.dev.get_factory_mode().has_value(), c.supported) << c.label;
    EXPECT_EQ(b.dev.set_factory_mode(1), c.supported) << c.label;
    EXPECT_EQ(b.engine->count(P::FACTORY_MODE), c.supported ? 2u : 0u) << c.label;
  }
}

// The retry helpers route every command to the device's Art-Net node and universe.
TEST(DeviceRouting, NodeAndPortBeforeEachCommand) {
  Bench b;
  b.dev.set_node_ip("10.0.0.7");
  b.dev.set_port_address(3);
  b.dev.get_power_limit();
  EXPECT_EQ(b.engine->dest_ip, "10.0.0.7");
  EXPECT_EQ(b.engine->dest_port, 3);
}

// A device made by an interface without an RDM engine sends nothing and fails every read.
TEST(DeviceRouting, NoInterface) {
  Device d(Bytes{0x7A, 0x70, 0, 0, 0, 1}, nullptr);
  EXPECT_EQ(d.get_power_limit(), std::nullopt);
  EXPECT_FALSE(d.set_start_address(5));
  EXPECT_FALSE(d.unlock());
  EXPECT_FALSE(d.reset(1));
}
