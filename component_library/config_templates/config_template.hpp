#pragma once
// One template per configuration section: its validation rule, the
// conversion from the older file layout, and its built-in default.

#include <string>
#include <string_view>

#include "OmbrixLib/json_parser.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

// JSON kinds as the rules speak of them. An integer is a number written
// without fraction or exponent; a boolean is never an integer and an integer
// never a real.
enum class JsonKind { Integer, Real, Boolean, Text, List, Map };

std::string_view kind_name(JsonKind kind);
// Kind name of a value; "none" for a missing one.
std::string_view kind_of(const Json* value);

class ConfigTemplate {
 public:
  static constexpr const char* CONFIG_NAME = "";

  ConfigTemplate();
  virtual ~ConfigTemplate() = default;

  virtual std::string config_name() const { return CONFIG_NAME; }

  // The section's rule; the base accepts everything.
  virtual bool validate(const Json& section) const;
  // Section of the older layout -> current layout; the base changes nothing.
  virtual Json convert_to_new_format(const Json& section) const;

  // Takes the record's member named after the section when it has one,
  // otherwise the whole record; stores it in `configuration` when valid.
  bool update(Json& configuration, const Json& record) const;

  Json get_default_config() const;

  // Why the last check on this thread failed: the member and the kind it
  // should have had; empty when the rule named no member.
  static std::string last_refusal();
  static void clear_last_refusal();

 protected:
  explicit ConfigTemplate(std::string_view logger_name);
  bool _valid_type(std::string_view name, const Json* value, JsonKind kind) const;
  // Member `name` of `map` (absent when `map` is not a map) checked for `kind`.
  bool _valid_member(const Json& map, std::string_view name, JsonKind kind) const;

  log::Logger logger_;
};

class DmxUtilityConfig : public ConfigTemplate {
 public:
  static constexpr const char* CONFIG_NAME = "dmx_utility";
  DmxUtilityConfig();
  std::string config_name() const override { return CONFIG_NAME; }
  bool validate(const Json& section) const override;
};

class FixtureSettingConfig : public ConfigTemplate {
 public:
  static constexpr const char* CONFIG_NAME = "device_setting";
  FixtureSettingConfig();
  std::string config_name() const override { return CONFIG_NAME; }
  bool validate(const Json& section) const override;
  // Body of a new family.
  static Json get_add_fixture_template();
};

// The rule shared by the programming sections; no section of its own.
class ProgConfig : public ConfigTemplate {
 public:
  static constexpr const char* CONFIG_NAME = "";
  ProgConfig();
  bool validate(const Json& section) const override;

 protected:
  explicit ProgConfig(std::string_view logger_name);
};

class LPCProgConfig : public ProgConfig {
 public:
  static constexpr const char* CONFIG_NAME = "lpc_programming";
  LPCProgConfig();
  std::string config_name() const override { return CONFIG_NAME; }
  bool validate(const Json& section) const override;
};

class SipTestConfig : public ConfigTemplate {
 public:
  static constexpr const char* CONFIG_NAME = "sip_test";
  SipTestConfig();
  std::string config_name() const override { return CONFIG_NAME; }
  bool validate(const Json& section) const override;
};

// The Art-Net interface's bind address and poll destination: each member,
// when present, is text holding an IPv4 address or nothing (the default).
// The RDM answer wait, when present, is a number of seconds in the range
// ArtNetSettings allows.
class ArtNetConfig : public ConfigTemplate {
 public:
  static constexpr const char* CONFIG_NAME = "artnet";
  ArtNetConfig();
  std::string config_name() const override { return CONFIG_NAME; }
  bool validate(const Json& section) const override;
};

// Its rule replaces the shared programming rule.
class UartProgConfig : public ProgConfig {
 public:
  static constexpr const char* CONFIG_NAME = "uart_programming";
  UartProgConfig();
  std::string config_name() const override { return CONFIG_NAME; }
  bool validate(const Json& section) const override;
};

class RDMProgConfig : public ProgConfig {
 public:
  static constexpr const char* CONFIG_NAME = "rdm_programming";
  RDMProgConfig();
  std::string config_name() const override { return CONFIG_NAME; }
};

class PotSettingConfig : public ConfigTemplate {
 public:
  static constexpr const char* CONFIG_NAME = "pot_setting";
  PotSettingConfig();
  std::string config_name() const override { return CONFIG_NAME; }
  bool validate(const Json& section) const override;
  // Older layout: one map fixture type -> body with `type_values` a map.
  // Null when the section is not of that layout (logged at ERROR).
  Json convert_to_new_format(const Json& section) const override;
  // Body of a new fixture type.
  static Json get_add_fixture_pot_template();
  // False for an empty map; otherwise true when every value is an integer or
  // a text that reads as one.
  static bool validate_pot_channels(const Json& channel_map);
};

}  // namespace ombrix
