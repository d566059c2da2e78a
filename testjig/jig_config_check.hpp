#pragma once
// Checks a jig's section of settings.json before the jig is built, so a
// wrong file gives one clear message naming the member instead of a run that
// stops half-way.

#include <optional>
#include <string>

#include "OmbrixLib/json_parser.hpp"

namespace ombrix::testjig {

// The jig keys the tool knows: "tb1100", "tb2200", "tb3300", "tb4400aa".
bool is_known_jig_key(const std::string& key);

// Nothing when `config` (the section of jig `key`) can be run; otherwise the
// message, naming the member ("tb1100.power_supply.channel_20V.channel: ...").
std::optional<std::string> check_jig_config(const std::string& key, const Json& config);

// The same for the whole settings file: its "testjig" member must be an
// object holding `key`; unknown jig keys in it are reported too.
std::optional<std::string> check_jig_settings(const std::string& key, const Json& settings);

}  // namespace ombrix::testjig
