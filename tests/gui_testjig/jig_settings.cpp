#include "tests/gui_testjig/jig_settings.hpp"

#include <fstream>

namespace gui_testjig {

using ombrix::Json;

namespace {

const char* const kHandleLine = "cDAQ1Mod3/port0/line0";
const char* const kDutOnLine = "cDAQ1Mod3/port0/line2";
const char* const kNtcLine = "cDAQ1Mod3/port0/line3";

Json supply_of(const std::string& port, const char* first, int first_channel, const char* second,
               int second_channel) {
  Json s{{"enabled", true}, {"power_output_stable_time", 0.05}};
  if (!port.empty()) s["com_port"] = port;
  s[first] = Json{{"channel", first_channel}};
  s[second] = Json{{"channel", second_channel}};
  return s;
}

}  // namespace

Json tb1100_section(const std::string& supply_port, int duts) {
  Json ni9221{{"tolerance", 0.05}, {"voltage_vin_dut", 0}};
  for (int d = 1; d <= duts; ++d) ni9221["voltage_5v_dut" + std::to_string(d)] = d;
  Json ni9403{{"di_jig_open_close_relay", 0}, {"do_jig_enable", 1}, {"do_dut_on", 2}, {"do_dut_ntc", 3},
              {"do_pwm_bit_1", 4},           {"do_pwm_bit_2", 5},  {"do_pwm_bit_3", 6}, {"do_pwm_bit_4", 7}};
  for (int d = 1; d <= 4; ++d) {
    ni9403["do_dut" + std::to_string(d) + "_led_pass"] = 7 + d;
    ni9403["do_dut" + std::to_string(d) + "_led_fail"] = 11 + d;
  }
  Json limits = Json::parse(R"({
    "30": {"minimum": 0.13, "maximum": 0.17},
    "50": {"minimum": 0.23, "maximum": 0.27},
    "100": {"minimum": 0.48, "maximum": 0.52}})");
  Json section{
      {"number_of_dut", duts},
      {"display_msg", "Load the PCB board into jig"},
      {"busy_box_while_running_test", true},
      {"gui_panels", {{"start_button", true}, {"work_order_number", false}}},
      {"supported_PCB_boards", {"TB1100_A_A", "TB1100_A_B", "TB1100_B_A"}},
      {"current_map_on_power", {{"TB1100_A_A", limits}, {"TB1100_B_A", limits}}},
      {"discharge_time", 0.2},
      {"power_supply", supply_of(supply_port, "channel_20V", 1, "channel_5V", 2)},
      {"ni",
       {{"wait_time_before_measuring", 0.01},
        {"ni9221", ni9221},
        {"ni9227", {{"tolerance", 0.01}}},
        {"ni9403", ni9403}}},
  };
  section["test_names"] = Json::parse(R"([
    {"DUT input voltage": {"test_steps": [
      {"set_power_20V": {"voltage": 20, "current": 1.0}},
      {"turn_jig_on_off": 1},
      {"measure_dut_input_voltage": {"voltage": 20, "tolerance": 0.5}}]}},
    {"DUT 5V rail": {"test_steps": [
      {"measure_5V_dut_voltage": {"voltage": 5, "tolerance": 0.25}}]}},
    {"Current at chosen power": {"test_steps": [
      {"measure_current_for_gui_power": null}]}},
    {"Current with NTC hot": {"test_steps": [
      {"set_ntc_via_gpio": 1},
      {"measure_current_after_setting_ntc": {"minimum": 0.23, "maximum": 0.27}},
      {"set_ntc_via_gpio": 0}]}}])");
  section["test_completion"] = Json::parse(R"([{"turn_jig_on_off": 0}])");
  return section;
}

Json tb2200_section(const std::string& supply_port) {
  Json section{
      {"number_of_dut", 1},
      {"gui_panels", {{"start_button", true}, {"work_order_number", true}}},
      {"supported_PCB_boards", {"TB2200_RGBW", "TB2200_WW"}},
      {"configure_onboard_control_card", false},
      {"power_supply", supply_of(supply_port, "channel_3v3", 4, "channel_48v", 1)},
      {"ni",
       {{"wait_time_before_measuring", 0.01},
        {"ni9221", {{"tolerance", 0.1}, {"voltage_ai_3v3", 5}, {"voltage_ai_v_led", 6}}},
        {"ni9227", {{"tolerance", 0.01}, {"current_ai_i_3v3", 0}, {"current_ai_i_48v", 1}}},
        {"ni9403", {{"di_jig_open_close_relay", 0}, {"do_jig_enable", 1}, {"do_48v_relay", 16}, {"do_3v3_relay", 17}}}}},
  };
  section["reset_state"] = Json::parse(R"([{"set_48v_relay": 0}, {"set_3v3_relay": 0}])");
  section["idle_state"] = Json::parse(R"([{"set_48v_relay": 0}, {"set_3v3_relay": 0}])");
  section["test_names"] = Json::parse(R"([
    {"Control card supply": {"test_steps": [
      {"set_power_3v3": {"voltage": 3.3, "current": 0.5}},
      {"set_3v3_relay": 1},
      {"measure_3v3_voltage": {"minimum": 3.1, "maximum": 3.5}},
      {"measure_3v3_current": {"default": {"minimum": 0.01, "maximum": 0.2}}}]}},
    {"LED supply": {"test_steps": [
      {"set_power_48v": {"voltage": 28.5, "current": 1.0}},
      {"set_48v_relay": 1},
      {"measure_led_voltage": {"default": {"minimum": 27, "maximum": 30},
                               "TB2200_WW": {"minimum": 27.5, "maximum": 28.2}}}]}}])");
  return section;
}

Json tb3300_section(const std::string& supply_port, bool work_order, bool programming) {
  Json section{
      {"number_of_dut", 1},
      {"gui_panels",
       {{"start_button", true},
        {"work_order_number", work_order},
        {"binary_file_selector", programming},
        {"com_port_selector", programming}}},
      {"power_supply", supply_of(supply_port, "channel_3v3", 4, "channel_48v", 1)},
      {"ni",
       {{"wait_time_before_measuring", 0.01},
        {"ni9221", {{"tolerance", 0.1}, {"voltage_ai_3v3", 5}, {"voltage_ai_22v", 7}}},
        {"ni9227", {{"tolerance", 0.01}, {"current_ai_i_3v3", 0}, {"current_ai_i_48v", 1}}},
        {"ni9403",
         {{"di_jig_open_close_relay", 0},
          {"do_jig_enable", 1},
          {"do_48v_relay", 16},
          {"do_3v3_relay", 17},
          {"do_data_hv", 18},
          {"do_led_enable", 19},
          {"do_program", 20}}}}},
  };
  section["reset_state"] = Json::parse(R"([{"set_48v_relay": 0}, {"do_program": 0}])");
  section["idle_state"] = Json::parse(R"([{"set_48v_relay": 0}])");
  section["test_names"] = Json::parse(R"([
    {"Board supply": {"test_steps": [
      {"set_power_48v": {"voltage": 22, "current": 1.0}},
      {"set_48v_relay": 1},
      {"measure_22v_voltage": {"minimum": 21.5, "maximum": 22.5}}]}},
    {"LED enable": {"test_steps": [
      {"led_enable": 1},
      {"delay": 0.1},
      {"led_enable": 0}]}}])");
  return section;
}

Json tb4400aa_section(int duts) {
  Json section = Json::parse(R"({
    "number_of_dut": 1,
    "gui_panels": {"start_button": true},
    "test_names": [
      {"Discover DUT": {"test_steps": [{"discover_dut": null}]}},
      {"LED check": {"test_steps": [{"user_input_test": "Are all LEDs on?"}]}}
    ]})");
  section["number_of_dut"] = duts;
  return section;
}

Json all_sections() {
  return Json{{"tb4400aa", tb4400aa_section()},
              {"tb1100", tb1100_section()},
              {"tb2200", tb2200_section()},
              {"tb3300", tb3300_section()}};
}

Json tb1100_board(const std::filesystem::path& psu_state, bool handle_pressed) {
  Json inputs = Json::object();
  // The DUTs' input follows the 20 V channel through the DUT power relay.
  inputs["cDAQ1Mod1/ai0"] = Json{{"mul", {Json{{"supply", 1}}, Json{{"line", kDutOnLine}}}}};
  for (int d = 1; d <= 4; ++d) {
    inputs["cDAQ1Mod1/ai" + std::to_string(d)] =
        Json{{"mul", {Json{{"supply", 2}}, Json{{"dut", d}, {"dead_controller", 0.0}, {"default", 1.0}}}}};
    // 0.05 A per tenth of power commanded, 0.1 A more while the NTC reads hot.
    Json drawn{{"add",
                {Json{{"mul", {Json{{"latch", "pwm"}}, 0.05}}}, Json{{"mul", {Json{{"line", kNtcLine}}, 0.1}}}}}};
    inputs["cDAQ1Mod2/ai" + std::to_string(d - 1)] =
        Json{{"mul",
              {Json{{"line", kDutOnLine}}, Json{{"above", {Json{{"supply", 1}}, 15.0}}}, drawn,
               Json{{"dut", d}, {"good", 1.0}, {"open_led_string", 0.1}, {"shorted_driver", 2.0},
                    {"dead_controller", 0.0}}}}};
  }
  return Json{{"psu_state", psu_state.string()},
              {"duts", {"good", "good", "good", "good"}},
              {"jig_handle", {{"line", kHandleLine}, {"pressed", handle_pressed}}},
              // The DUT takes the command on the bits when it is powered.
              {"latches",
               {{"pwm",
                 {{"clock", kDutOnLine},
                  {"bits",
                   {"cDAQ1Mod3/port0/line4", "cDAQ1Mod3/port0/line5", "cDAQ1Mod3/port0/line6",
                    "cDAQ1Mod3/port0/line7"}}}}}},
              {"inputs", inputs}};
}

Json tb2200_board(const std::filesystem::path& psu_state, bool handle_pressed) {
  const Json relay_3v3{{"line", "cDAQ1Mod3/port0/line17"}};
  const Json relay_48v{{"line", "cDAQ1Mod3/port0/line16"}};
  Json inputs = Json::object();
  inputs["cDAQ1Mod1/ai5"] = Json{{"mul", {Json{{"supply", 4}}, relay_3v3}}};
  inputs["cDAQ1Mod1/ai6"] = Json{{"mul", {Json{{"supply", 1}}, relay_48v}}};
  inputs["cDAQ1Mod2/ai0"] = Json{{"mul", {relay_3v3, Json{{"above", {Json{{"supply", 4}}, 3.0}}}, 0.05}}};
  return Json{{"psu_state", psu_state.string()},
              {"duts", {"good"}},
              {"jig_handle", {{"line", kHandleLine}, {"pressed", handle_pressed}}},
              {"inputs", inputs}};
}

Json tb3300_board(const std::filesystem::path& psu_state, bool handle_pressed) {
  Json inputs = Json::object();
  inputs["cDAQ1Mod1/ai7"] = Json{{"mul", {Json{{"supply", 1}}, Json{{"line", "cDAQ1Mod3/port0/line16"}}}}};
  return Json{{"psu_state", psu_state.string()},
              {"duts", {"good"}},
              {"jig_handle", {{"line", kHandleLine}, {"pressed", handle_pressed}}},
              {"inputs", inputs}};
}

void write_model(const std::filesystem::path& path, const Json& model) {
  const auto temp = path.string() + ".new";
  std::ofstream(temp) << model.dump(2);
  std::filesystem::rename(temp, path);
}

}  // namespace gui_testjig
