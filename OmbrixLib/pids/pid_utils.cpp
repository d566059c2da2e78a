#include "OmbrixLib/pids/pid_utils.hpp"

namespace ombrix {

const std::map<int, std::string> E120CmdType::CMD_CLS_STR_MAP = {
    {GET, "GET only"},
    {SET, "SET only"},
    {GET_SET, "GET and SET"},
};

std::string E120CmdType::get_info(int cmd_type) {
  auto it = CMD_CLS_STR_MAP.find(cmd_type);
  return it == CMD_CLS_STR_MAP.end() ? std::string() : it->second;
}

const std::map<int, std::string> E120DataType::DATA_TYPE_STR_MAP = {
    {NOT_DEFINED, "Not defined"},
    {BIT_FIELD, "Bit packed"},
    {ASCII, "String"},
    {UNSIGNED_BYTE, "Array of unsigned bytes"},
    {SIGNED_BYTE, "Array of signed bytes"},
    {UNSIGNED_WORD, "Array of unsigned 16-bit words"},
    {SIGNED_WORD, "Array of signed 16-bit words"},
    {UNSIGNED_DWORD, "Array of unsigned 32-bit words"},
    {SIGNED_DWORD, "Array of signed 32-bit words"},
};

std::string E120DataType::get_info(int data_type) {
  auto it = DATA_TYPE_STR_MAP.find(data_type);
  return it == DATA_TYPE_STR_MAP.end() ? std::string() : it->second;
}

}  // namespace ombrix
