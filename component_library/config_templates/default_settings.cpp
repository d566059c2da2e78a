#include "component_library/config_templates/default_settings.hpp"

#include <string>

namespace ombrix {
namespace {

// Kept as JSON text so it reads like configs.json; split into pieces because
// some compilers limit the length of one string literal.
constexpr const char* kDefaultConfigText =
    R"json({"dmx_utility":{"default_dmx_level":100,"debug_mode":true},"device_setting":[{"Linea 40":{"len_in_tenth":false,"max_len":8,"fan_ctrl":false,"panel_type":{"Clear":1,"Frosted":2,"Asymmetric":3}}},{"Linea 60":{"len_in_tenth":false,"max_len":6,"fan_ctrl":false,"panel_type":{"Clear":1,"Frosted":2,"Asymmetric":3}}},{"Linea 60 RGBW":{"len_in_tenth":false,"max_len":6,"fan_ctrl":true,"panel_type":{"Clear":1,"Frosted":2}}},{"Cove 24":{"len_in_tenth":true,"max_len":5,"fan_ctrl":false,"panel_type":{"Warm":1,"Neutral":2,"Cool":3}}},{"Graze 30":{"len_in_tenth":false,"max_len":4,"fan_ctrl":false,"panel_type":{"Narrow":1,"Medium":2,"Wide":3}}},{"Graze 50":{"len_in_tenth":false,"max_len":4,"fan_ctrl":true,"panel_type":{"Narrow":1,"Medium":2,"Wide":3}}},{"Beam 90":{"len_in_tenth":false,"max_len":0,"fan_ctrl":true,"panel_type":{"Spot":1,"Flood":2}}},{"Flood 150":{"len_in_tenth":false,"max_len":0,"fan_ctrl":true,"panel_type":{"Wide":1,"Elliptical":2}}}],"lpc_programming":{"custom_path":"C:\\nxp\\LPCXpresso_7.8.0_426\\lpcxpresso\\bin","debug_fw_files":2,"debug_mode":false,"default_path":"C:\\nxp\\LPCXpresso_7.8.0_426\\lpcxpresso\\bin","log_file":"lpc.log"},"pot_setting":[{"Linea 40":{"ch_cnt":8,"min":0,"max":255,"type_values":[{"Clear":{"CH1":166,"CH2":246,"CH3":144,"CH4":175,"CH5":208,"CH6":131,"CH7":134,"CH8":230}},{"Frosted":{"CH1":193,"CH2":137,"CH3":171,"CH4":199,"CH5":132,"CH6":241,"CH7":189,"CH8":152}}]}},{"Linea 60":{"ch_cnt":8,"min":0,"max":255,"type_values":[{"Clear":{"CH1":129,"CH2":136,"CH3":180,"CH4":178,"CH5":133,"CH6":155,"CH7":136,"CH8":195}},{"Frosted":{"CH1":179,"CH2":132,"CH3":230,"CH4":197,"CH5":140,"CH6":246,"CH7":153,"CH8":205}},{"Asymmetric":{"CH1":205,"CH2":199,"CH3":246,"CH4":132,"CH5":198,"CH6":199,"CH7":175,"CH8":131}}]}},{"Linea 60 RGBW":{"ch_cnt":16,"min":0,"max":255,"type_values":[{"Clear":{"CH1":153,"CH2":130,"CH3":196,"CH4":234,"CH5":142,"CH6":162,"CH7":178,"CH8":143,"CH9":194,"CH10":140,"CH11":198,"CH12":164,"CH13":196,"CH14":229,"CH15":212,"CH16":148}},{"Frosted":{"CH1":138,"CH2":199,"CH3":198,"CH4":206,"CH5":149,"CH6":172,"CH7":137,"CH8":195,"CH9":216,"CH10":133,"CH11":197,"CH12":132,"CH13":204,"CH14":151,"CH15":188,"CH16":212}}]}},{"Cove 24":{"ch_cnt":8,"min":0,"max":255,"type_values":[{"Warm":{"CH1":193,"CH2":179,"CH3":224,"CH4":165,"CH5":184,"CH6":199,"CH7":243,"CH8":183}},{"Neutral":{"CH1":171,"CH2":163,"CH3":156,"CH4":226,"CH5":148,"CH6":214,"CH7":224,"CH8":156}},{"Cool":{"CH1":135,"CH2":198,"CH3":163,"CH4":192,"CH5":188,"CH6":237,"CH7":168,"CH8":218}}]}},{"Graze 30":{"ch_cnt":8,"min":0,"max":255,"type_values":[{"Narrow":{"CH1":182,"CH2":161,"CH3":202,"CH4":134,"CH5":140,"CH6":190,"CH7":178,"CH8":146}},{"Wide":{"CH1":221,"CH2":168,"CH3":144,"CH4":244,"CH5":187,"CH6":178,"CH7":130,"CH8":248}}]}},{"Beam 90":{"ch_cnt":16,"min":0,"max":255,"type_values":[{"Spot":{"CH1":210,"CH2":134,"CH3":222,"CH4":196,"CH5":198,"CH6":226,"CH7":237,"CH8":229,"CH9":165,"CH10":168,"CH11":213,"CH12":169,"CH13":201,"CH14":188,"CH15":199,"CH16":227}},{")json"
    R"json(Flood":{"CH1":183,"CH2":133,"CH3":232,"CH4":136,"CH5":245,"CH6":159,"CH7":185,"CH8":214,"CH9":210,"CH10":133,"CH11":132,"CH12":218,"CH13":214,"CH14":164,"CH15":207,"CH16":198}}]}}],"rdm_programming":{"debug_fw_files":1,"debug_mode":false,"gui_enabled":true,"firmware_update":{"erase_flash_delay_sec":1,"erase_retry_cnt":5,"data_resend_count":3,"launch_bt_erase_delay_sec":0.5,"send_data_delay_sec":0.5},"relay_open_delay_sec":3},"sip_test":{"frame_rate":{"default":20,"max":44,"min":1},"light_levels":[0,20,40,50,60,80,100]},"uart_programming":{"baudrate_erase":2400,"baudrate_program":57600,"debug_fw_files":2,"debug_mode":false,"erase_bin":"blank.bin","log_file":"uart.log","sync_retries":1},"artnet":{"bind_address":"","poll_address":""}})json";

}  // namespace

const Json& DefaultSettings::DEFAULT_CONFIG() {
  static const Json config = Json::parse(kDefaultConfigText);
  return config;
}

Json DefaultSettings::get_config(std::string_view name) {
  const Json& all = DEFAULT_CONFIG();
  auto it = all.find(std::string(name));
  return it == all.end() ? Json() : *it;
}

}  // namespace ombrix
