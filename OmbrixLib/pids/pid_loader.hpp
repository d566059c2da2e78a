#pragma once
// Every RDM number of the tool through one name, and the map from a PID to
// the `Device` getter that reads it.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "OmbrixLib/pids/manufacture_pids.hpp"
#include "OmbrixLib/pids/pid_utils.hpp"
#include "OmbrixLib/pids/standard_pids.hpp"

namespace ombrix {

struct PidLoader : StandardPIDs, ManufacturePIDs {
  // True for a standard PID, false for one of the maker's (0x8000 and up).
  static constexpr bool is_native(std::uint16_t pid) { return pid < 0x8000; }

  static constexpr PidParam get_output_time_param() { return E137_1_OUTPUT_RESPONSE_TIME_PARAM; }
  static constexpr PidParam get_power_limit_param() { return POWER_LIMIT_PARAM; }
  static constexpr PidParam get_ntc_param() { return NTC_THRESHOLD_PARAM; }
  static constexpr PidParam get_channel_scale_param() { return CHANNEL_SCALE_PARAM; }
};

// PID -> name of the argument-free `Device` operation that reads it.
struct PIDInfoGetter {
  static const std::map<std::uint16_t, std::string_view> GETTER;

  // The getter name, or nothing when the PID has none.
  static std::optional<std::string_view> get(std::uint16_t pid);
};

}  // namespace ombrix
