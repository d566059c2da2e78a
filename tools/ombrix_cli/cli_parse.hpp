#pragma once
// What the command line hands in, checked: UIDs, PIDs by number or catalogue
// name, hexadecimal data, DMX levels and interface types.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixLib/helper.hpp"

namespace ombrix::cli {

struct PidName {
  const char* name;
  uint16_t pid;
};

// Every named parameter of the catalogue, standard and the maker's.
const std::vector<PidName> & pid_catalogue();
// The catalogue name without its E120_/E137_1_ prefix, or "0x...." for an unnamed PID.
std::string pid_name(uint16_t pid);

// A number (decimal or 0x hexadecimal) or a catalogue name, with or without
// its E120_/E137_1_ prefix, in any case: "DEVICE_INFO", "0x0060", "96".
std::optional<uint16_t> parse_pid(std::string_view text);
// A UID as parse_uid_text reads it: "7a70:00000001", "7A70 00000001".
std::optional<Bytes> parse_uid(std::string_view text);
// Hexadecimal byte pairs; blanks, ':' ',' and "0x" prefixes allowed.
std::optional<Bytes> parse_hex_data(std::string_view text);
// DMX levels 0-255, given as separate words and/or comma-separated.
std::optional<std::vector<uint8_t>> parse_levels(const std::vector<std::string>& items);
// "pro", "mk2", "vantrel", "dali", "artnet" -> the interface type key.
std::optional<std::string> type_key_of(std::string_view type);

}  // namespace ombrix::cli
