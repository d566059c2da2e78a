#include <gtest/gtest.h>

#include <set>
#include <string>

// The build's manufacturer ID, seen before the catalogue takes the name over.
static constexpr unsigned BUILD_MFR_ID = MFR_OMBRIX_ID;

#include "OmbrixLib/pids/pids.hpp"

using namespace ombrix;

namespace {

std::int64_t num(const PidParamDesc& d, std::string_view key) {
  return std::get<std::int64_t>(*d.get_value(key));
}

}  // namespace

// Numbers written on the wire carry the standards' values, reached through PidLoader.
TEST(PidLoaderTest, StandardAndMakerNumbersThroughOneName) {
  static_assert(PidLoader::E120_SC_RDM == 0xCC && PidLoader::E120_SC_SUB_MESSAGE == 0x01);
  static_assert(PidLoader::E120_SC_MFR == 0x91 && PidLoader::E120_SC_DMX == 0x00);
  static_assert(PidLoader::E120_GET_COMMAND == 0x20 && PidLoader::E120_SET_COMMAND_RESPONSE == 0x31);
  static_assert(PidLoader::E120_RESPONSE_TYPE_NACK_REASON == 0x02);
  static_assert(PidLoader::E120_RESPONSE_TYPE_ACK_OVERFLOW == 0x03);
  static_assert(PidLoader::E120_NR_DATA_OUT_OF_RANGE == 0x0006);
  static_assert(PidLoader::E120_DEVICE_INFO == 0x0060 && PidLoader::E137_1_DMX_STARTUP_MODE == 0x0142);
  static_assert(PidLoader::E137_1_PRESET_INFO == 0x1041 && PidLoader::E120_DEVICE_POWER_CYCLES == 0x0405);
  static_assert(PidLoader::WOW_ID == 0x8104 && PidLoader::MONITOR_VALUES == 0x820E);
  static_assert(PidLoader::COMMS_THOUGH_DATA == 0x801C && PidLoader::FIRMWARE_UPGRADE == 0x8033);
  static_assert(PidLoader::BOOT_SC_MODE::PROG == 0xF3 && PidLoader::BOOT_SC_MODE::TEST_EXIT == 0xF7);
  static_assert(PidLoader::FIXTURE_ADDRESSED_MODE::DONE_LAST == 2);
}

// The build's manufacturer ID is reachable under its own name everywhere:
// through PidLoader, in namespace ombrix, and still as a defined macro name.
TEST(PidLoaderTest, ManufacturerIdFromBuild) {
  EXPECT_EQ(PidLoader::MFR_OMBRIX_ID, BUILD_MFR_ID);
  EXPECT_EQ(ombrix::MFR_OMBRIX_ID, BUILD_MFR_ID);
  EXPECT_EQ(MFR_OMBRIX_ID, BUILD_MFR_ID);
#ifndef MFR_OMBRIX_ID
  ADD_FAILURE() << "the macro name is gone";
#endif
}

// A PID is native (standard) exactly when it lies below the maker's range.
TEST(PidLoaderTest, IsNativeSplitsAt0x8000) {
  EXPECT_TRUE(PidLoader::is_native(0x0000));
  EXPECT_TRUE(PidLoader::is_native(0x7FFF));
  EXPECT_FALSE(PidLoader::is_native(0x8000));
  EXPECT_FALSE(PidLoader::is_native(PidLoader::MONITOR_VALUES));
  EXPECT_FALSE(PidLoader::is_native(0xFFFF));
}

// The value-range getters hand out the ranges the setting panels and SET checks use.
TEST(PidLoaderTest, ValueRanges) {
  EXPECT_EQ(PidLoader::get_output_time_param(), PidParam(1, 10, 1));
  EXPECT_EQ(PidLoader::get_power_limit_param(), PidParam(1, 100, 1));
  EXPECT_EQ(PidLoader::get_ntc_param(), PidParam(40, 120, 5));
  EXPECT_EQ(PidLoader::get_channel_scale_param(), PidParam(0, 100, 1));
  PidParam p(40, 120, 5);
  EXPECT_EQ(p.min, 40);
  EXPECT_EQ(p.max, 120);
  EXPECT_EQ(p.step, 5);
  EXPECT_TRUE(p.contains(120));
  EXPECT_FALSE(p.contains(121));
  EXPECT_FALSE(p.contains(39));
}

// Command class and data type texts exist for the defined codes only.
TEST(PidTextTest, CodeTexts) {
  EXPECT_EQ(E120CmdType::get_info(1), "GET only");
  EXPECT_EQ(E120CmdType::get_info(2), "SET only");
  EXPECT_EQ(E120CmdType::get_info(3), "GET and SET");
  EXPECT_EQ(E120CmdType::get_info(0), "");
  EXPECT_EQ(E120CmdType::get_info(4), "");
  EXPECT_EQ(E120DataType::get_info(0), "Not defined");
  EXPECT_EQ(E120DataType::get_info(2), "String");
  EXPECT_EQ(E120DataType::get_info(8), "Array of signed 32-bit words");
  EXPECT_EQ(E120DataType::get_info(9), "");
  EXPECT_EQ(E120DataType::get_info(-1), "");
}

// The getter map names a Device operation for listed PIDs and nothing for the rest.
TEST(PIDInfoGetterTest, Lookup) {
  EXPECT_EQ(PIDInfoGetter::get(PidLoader::E120_SUPPORTED_PARAMETERS), "get_parameters_information");
  EXPECT_EQ(PIDInfoGetter::get(PidLoader::POT_WIPER_VALUE), "get_pots_value");
  EXPECT_EQ(PIDInfoGetter::get(PidLoader::REVERSE_FITTING_DIRECTION), "get_direction");
  EXPECT_EQ(PIDInfoGetter::get(PidLoader::MONITOR_VALUES), "get_monitor_values");
  EXPECT_FALSE(PIDInfoGetter::get(PidLoader::E120_DEVICE_INFO).has_value());
  EXPECT_FALSE(PIDInfoGetter::get(PidLoader::FACTORY_KEY).has_value());
  EXPECT_EQ(PIDInfoGetter::GETTER.size(), 36u);
  std::set<std::string_view> names;
  for (const auto& [pid, name] : PIDInfoGetter::GETTER) names.insert(name);
  EXPECT_EQ(names.size(), PIDInfoGetter::GETTER.size()) << "two PIDs share a getter";
}

// A description lays out its fields in PARAMETER_DESCRIPTION order with the standard lengths.
TEST(PidParamDescTest, LayoutMatchesParameterDescriptionAnswer) {
  const PidParamDesc& d = PidParamDescCtrl::get(PidLoader::E120_DMX_START_ADDRESS);
  struct Row {
    std::string_view key;
    int index;
    int length;
  };
  const Row rows[] = {
      {"pid", 0, 2},       {"data_sz", 1, 1},   {"data_type", 2, 1},     {"cmd_class", 3, 1},
      {"type", 4, 1},      {"unit", 5, 1},      {"prefix", 6, 1},        {"min_value", 7, 4},
      {"max_value", 8, 4}, {"default_value", 9, 4}, {"description", 10, 32},
  };
  int total = 0;
  for (const auto& r : rows) {
    EXPECT_EQ(d.get_index(r.key), r.index) << r.key;
    EXPECT_EQ(d.get_length(r.key), r.length) << r.key;
    total += r.length;
  }
  EXPECT_EQ(total, 52);  // the fixed part of a PARAMETER_DESCRIPTION answer
  EXPECT_EQ(d.get_index("nope"), -1);
  EXPECT_EQ(d.get_length("nope"), -1);
  EXPECT_FALSE(d.get_value("nope").has_value());

  ASSERT_EQ(d.editable_val_keys.size(), 10u);
  EXPECT_EQ(d.editable_val_keys.front(), "data_sz");
  EXPECT_EQ(d.editable_val_keys.back(), "description");

  auto raw = d.get_raw_data();
  ASSERT_EQ(raw.size(), 11u);
  EXPECT_EQ(std::get<std::int64_t>(raw[0]), PidLoader::E120_DMX_START_ADDRESS);
  EXPECT_EQ(std::get<std::int64_t>(raw[2]), E120DataType::UNSIGNED_WORD);
  EXPECT_EQ(std::get<std::int64_t>(raw[3]), E120CmdType::GET_SET);
  EXPECT_EQ(std::get<std::int64_t>(raw[8]), 65535);
  EXPECT_EQ(std::get<std::string>(raw[10]), "DMX_START_ADDRESS");
  EXPECT_EQ(d.pid, PidLoader::E120_DMX_START_ADDRESS);
}

// Every listed standard PID has its own description; anything else falls back to UNKNOWN.
TEST(PidParamDescTest, DefaultsAndFallback) {
  EXPECT_EQ(PidParamDescCtrl::PARAM_DESC_DEFAULT.size(), 29u);
  for (const auto& [pid, desc] : PidParamDescCtrl::PARAM_DESC_DEFAULT) {
    EXPECT_EQ(desc.pid, pid);
    EXPECT_TRUE(PidLoader::is_native(pid));
    EXPECT_EQ(num(desc, "min_value"), 0);
    EXPECT_EQ(num(desc, "default_value"), 0);
  }
  const PidParamDesc& wow = PidParamDescCtrl::get(PidLoader::WOW_ID);
  EXPECT_EQ(&wow, &PidParamDescCtrl::UNKNOWN_PID_DESC);
  EXPECT_EQ(wow.pid, 0);
  EXPECT_EQ(std::get<std::string>(*wow.get_value("description")), "UNKNOWN");
  EXPECT_EQ(num(wow, "cmd_class"), E120CmdType::GET_SET);
  EXPECT_EQ(&PidParamDescCtrl::get(PidLoader::E120_DEVICE_INFO), &PidParamDescCtrl::UNKNOWN_PID_DESC);

  const PidParamDesc& identify = PidParamDescCtrl::get(PidLoader::E120_IDENTIFY_DEVICE);
  EXPECT_EQ(num(identify, "max_value"), 1);
  EXPECT_EQ(num(PidParamDescCtrl::get(PidLoader::E120_RESET_DEVICE), "cmd_class"), E120CmdType::SET);
  EXPECT_EQ(num(PidParamDescCtrl::get(PidLoader::E137_1_MODULATION_FREQUENCY_DESCRIPTION), "max_value"), 255);
}

// The help text writes numbers in upper-case hex without leading zeros, full 32-bit range included.
TEST(PidParamDescTest, InfoString) {
  EXPECT_EQ(PidParamDescCtrl::get(PidLoader::E120_DEVICE_POWER_CYCLES).get_info_str(),
            "Command Class: GET and SET\n"
            "Data Type: Array of unsigned 32-bit words\n"
            "Min Value: 0x0\n"
            "Max Value: 0xFFFFFFFF\n"
            "Default Value: 0x0\n");
  EXPECT_EQ(PidParamDescCtrl::get(PidLoader::E120_SLOT_DESCRIPTION).get_info_str(),
            "Command Class: GET only\n"
            "Data Type: Array of unsigned 16-bit words\n"
            "Min Value: 0x0\n"
            "Max Value: 0xFFFF\n"
            "Default Value: 0x0\n");
  PidParamDesc odd(0x1234, 42, 9, 0xAB, "X");
  EXPECT_EQ(odd.get_info_str(),
            "Command Class: \nData Type: \nMin Value: 0x0\nMax Value: 0xAB\nDefault Value: 0x0\n");
}
