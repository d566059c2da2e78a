#include "component_library/config_templates/config_template.hpp"

#include <asio/ip/address_v4.hpp>

#include <stdexcept>

#include "OmbrixLib/network_interfaces/artnet_settings.hpp"
#include "OmbrixLib/validation.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "component_library/config_templates/default_settings.hpp"

namespace ombrix {

std::string_view kind_name(JsonKind kind) {
  switch (kind) {
    case JsonKind::Integer: return "integer";
    case JsonKind::Real: return "real";
    case JsonKind::Boolean: return "boolean";
    case JsonKind::Text: return "text";
    case JsonKind::List: return "list";
    case JsonKind::Map: return "map";
  }
  return "none";
}

std::string_view kind_of(const Json* v) {
  if (!v) return "none";
  if (v->is_number_integer()) return "integer";
  if (v->is_number_float()) return "real";
  if (v->is_boolean()) return "boolean";
  if (v->is_string()) return "text";
  if (v->is_array()) return "list";
  if (v->is_object()) return "map";
  return "null";
}

namespace {
bool is_kind(const Json& v, JsonKind kind) {
  switch (kind) {
    case JsonKind::Integer: return v.is_number_integer();
    case JsonKind::Real: return v.is_number_float();
    case JsonKind::Boolean: return v.is_boolean();
    case JsonKind::Text: return v.is_string();
    case JsonKind::List: return v.is_array();
    case JsonKind::Map: return v.is_object();
  }
  return false;
}

const Json* member(const Json& map, std::string_view name) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(std::string(name));
  return it == map.end() ? nullptr : &*it;
}

// The one member of an entry (name -> body), or null when the entry is not a
// map of exactly one member.
const Json* single_entry(const Json& entry, std::string* name) {
  if (!entry.is_object() || entry.size() != 1) return nullptr;
  *name = entry.begin().key();
  return &entry.begin().value();
}
}  // namespace

// ---- ConfigTemplate ----------------------------------------------------------

ConfigTemplate::ConfigTemplate() : ConfigTemplate("ConfigTemplate") {}
ConfigTemplate::ConfigTemplate(std::string_view logger_name) : logger_(log::get(logger_name)) {}

bool ConfigTemplate::validate(const Json&) const { return true; }

Json ConfigTemplate::convert_to_new_format(const Json& section) const { return section; }

bool ConfigTemplate::update(Json& configuration, const Json& record) const {
  const std::string name = config_name();
  // A present member is the section even when empty: an empty catalogue
  // (the last entry deleted) is a valid section.
  const Json* named = member(record, name);
  const Json& section = named ? *named : record;
  if (!validate(section)) {
    logger_->debug("{}: Update failed due to wrong format", name);
    return false;
  }
  if (!configuration.is_object()) configuration = Json::object();
  configuration[name] = section;
  return true;
}

Json ConfigTemplate::get_default_config() const { return DefaultSettings::get_config(config_name()); }

namespace {
thread_local std::string g_template_last_refusal;
}  // namespace

std::string ConfigTemplate::last_refusal() { return g_template_last_refusal; }
void ConfigTemplate::clear_last_refusal() { g_template_last_refusal.clear(); }

bool ConfigTemplate::_valid_type(std::string_view name, const Json* value, JsonKind kind) const {
  if (value && is_kind(*value, kind)) return true;
  if (g_template_last_refusal.empty())
    g_template_last_refusal = fmt::format("key \"{}\" should be of type {} but it is {}", name, kind_name(kind), kind_of(value));
  logger_->debug("Validation Failed: {} should be of type {} but it is {}", name, kind_name(kind), kind_of(value));
  return false;
}

bool ConfigTemplate::_valid_member(const Json& map, std::string_view name, JsonKind kind) const {
  return _valid_type(name, member(map, name), kind);
}

// ---- sections ------------------------------------------------------------------

DmxUtilityConfig::DmxUtilityConfig() : ConfigTemplate("DmxUtilityConfig") {}

bool DmxUtilityConfig::validate(const Json& s) const {
  return _valid_member(s, DMXUtilityAttrName::DEFAULT_LEVEL, JsonKind::Integer);
}

FixtureSettingConfig::FixtureSettingConfig() : ConfigTemplate("FixtureSettingConfig") {}

bool FixtureSettingConfig::validate(const Json& s) const {
  if (!_valid_type(CONFIG_NAME, &s, JsonKind::List)) return false;
  for (const auto& entry : s) {
    std::string name;
    const Json* body = single_entry(entry, &name);
    if (!body) {
      logger_->debug("Validation Failed: each {} entry should hold exactly one fixture", CONFIG_NAME);
      return false;
    }
    logger_->debug("Validating fixture : {} ...", name);
    if (!_valid_member(*body, FixtureSettingAttrName::LEN_IN_TENTH, JsonKind::Boolean) ||
        !_valid_member(*body, FixtureSettingAttrName::MAX_LEN, JsonKind::Integer) ||
        !_valid_member(*body, FixtureSettingAttrName::FAN_CTRL, JsonKind::Boolean) ||
        !_valid_member(*body, FixtureSettingAttrName::PANEL_TYPE, JsonKind::Map)) {
      return false;
    }
    for (const auto& [panel, code] : body->at(FixtureSettingAttrName::PANEL_TYPE).items()) {
      if (!_valid_type(panel, &code, JsonKind::Integer)) return false;
    }
  }
  return true;
}

Json FixtureSettingConfig::get_add_fixture_template() {
  return Json{{FixtureSettingAttrName::LEN_IN_TENTH, false},
              {FixtureSettingAttrName::MAX_LEN, 0},
              {FixtureSettingAttrName::FAN_CTRL, false},
              {FixtureSettingAttrName::PANEL_TYPE, Json::object()}};
}

ProgConfig::ProgConfig() : ProgConfig("ProgConfig") {}
ProgConfig::ProgConfig(std::string_view logger_name) : ConfigTemplate(logger_name) {}

bool ProgConfig::validate(const Json& s) const {
  return _valid_member(s, ProgAttrName::NUM_DEBUG_FILE, JsonKind::Integer) &&
         _valid_member(s, ProgAttrName::DEBUG_MODE, JsonKind::Boolean);
}

LPCProgConfig::LPCProgConfig() : ProgConfig("LPCProgConfig") {}

bool LPCProgConfig::validate(const Json& s) const {
  return ProgConfig::validate(s) && _valid_member(s, LPCProgAttrName::CUSTOM_PATH, JsonKind::Text) &&
         _valid_member(s, LPCProgAttrName::DEFAULT_PATH, JsonKind::Text) &&
         _valid_member(s, LPCProgAttrName::LOG_FILE, JsonKind::Text);
}

UartProgConfig::UartProgConfig() : ProgConfig("UartProgConfig") {}

bool UartProgConfig::validate(const Json& s) const {
  return _valid_member(s, UartProgAttrName::BAUDRATE_ERASE, JsonKind::Integer) &&
         _valid_member(s, UartProgAttrName::BAUDRATE_PROG, JsonKind::Integer) &&
         _valid_member(s, UartProgAttrName::ERASE_BIN, JsonKind::Text) &&
         _valid_member(s, UartProgAttrName::LOG_FILE, JsonKind::Text) &&
         _valid_member(s, UartProgAttrName::SYNC_RETRIES, JsonKind::Integer);
}

RDMProgConfig::RDMProgConfig() : ProgConfig("RDMProgConfig") {}

ArtNetConfig::ArtNetConfig() : ConfigTemplate("ArtNetConfig") {}

bool ArtNetConfig::validate(const Json& s) const {
  if (!_valid_type(CONFIG_NAME, &s, JsonKind::Map)) return false;
  for (const char* name : {ArtNetAttrName::BIND_ADDRESS, ArtNetAttrName::POLL_ADDRESS}) {
    const Json* v = member(s, name);
    if (!v) continue;
    if (!_valid_type(name, v, JsonKind::Text)) return false;
    const auto text = v->get<std::string>();
    asio::error_code ec;
    (void)asio::ip::make_address_v4(text, ec);
    if (!text.empty() && ec) {
      if (g_template_last_refusal.empty())
        g_template_last_refusal = fmt::format("key \"{}\" should be an IPv4 address but it is \"{}\"", name, text);
      logger_->warn("Validation Failed: {} '{}' is not an IPv4 address", name, text);
      return false;
    }
  }
  if (const Json* wait = member(s, ArtNetAttrName::RDM_WAIT)) {
    if (!wait->is_number()) {
      if (g_template_last_refusal.empty())
        g_template_last_refusal =
            fmt::format("key \"{}\" should be a number of seconds but it is {}", ArtNetAttrName::RDM_WAIT, kind_of(wait));
      logger_->warn("Validation Failed: {} should be a number of seconds but it is {}", ArtNetAttrName::RDM_WAIT,
                    kind_of(wait));
      return false;
    }
    if (!ArtNetSettings::valid_rdm_wait(wait->get<double>())) {
      if (g_template_last_refusal.empty())
        g_template_last_refusal = fmt::format("key \"{}\" should be from {} to {} seconds but it is {}",
                                              ArtNetAttrName::RDM_WAIT, ArtNetSettings::MIN_RDM_WAIT_S,
                                              ArtNetSettings::MAX_RDM_WAIT_S, wait->get<double>());
      logger_->warn("Validation Failed: {} {} s is outside {} to {} s", ArtNetAttrName::RDM_WAIT, wait->get<double>(),
                    ArtNetSettings::MIN_RDM_WAIT_S, ArtNetSettings::MAX_RDM_WAIT_S);
      return false;
    }
  }
  return true;
}

SipTestConfig::SipTestConfig() : ConfigTemplate("SipTestConfig") {}

bool SipTestConfig::validate(const Json& s) const {
  if (!_valid_member(s, SipTestAttrName::FRAME_RATE, JsonKind::Map)) return false;
  const Json& fr = s.at(SipTestAttrName::FRAME_RATE);
  if (!_valid_member(fr, SipTestAttrName::DEFAULT_FR, JsonKind::Integer) ||
      !_valid_member(fr, SipTestAttrName::MIN_FR, JsonKind::Integer) ||
      !_valid_member(fr, SipTestAttrName::MAX_FR, JsonKind::Integer)) {
    return false;
  }
  auto def = fr.at(SipTestAttrName::DEFAULT_FR).get<long long>();
  auto lo = fr.at(SipTestAttrName::MIN_FR).get<long long>();
  auto hi = fr.at(SipTestAttrName::MAX_FR).get<long long>();
  if (!(lo <= def && def <= hi)) {
    if (g_template_last_refusal.empty())
      g_template_last_refusal = fmt::format("key \"{}\" should hold min <= default <= max but it holds {} <= {} <= {}",
                                            SipTestAttrName::FRAME_RATE, lo, def, hi);
    logger_->warn("Please ensure frame_rate is following this format min =< default =< max");
    return false;
  }
  if (!_valid_member(s, SipTestAttrName::LIGHT_LEVELS, JsonKind::List)) return false;
  for (const auto& level : s.at(SipTestAttrName::LIGHT_LEVELS)) {
    if (!_valid_type(SipTestAttrName::LIGHT_LEVELS, &level, JsonKind::Integer)) return false;
  }
  return true;
}

PotSettingConfig::PotSettingConfig() : ConfigTemplate("PotSettingConfig") {}

bool PotSettingConfig::validate(const Json& s) const {
  if (!_valid_type(CONFIG_NAME, &s, JsonKind::List)) return false;
  for (const auto& entry : s) {
    std::string name;
    const Json* body = single_entry(entry, &name);
    if (!body) {
      logger_->debug("Validation Failed: each {} entry should hold exactly one fixture type", CONFIG_NAME);
      return false;
    }
    logger_->debug("Validating fixture type: {}...", name);
    if (!_valid_member(*body, PotSettingAttrName::CH_COUNT, JsonKind::Integer) ||
        !_valid_member(*body, PotSettingAttrName::CH_MIN, JsonKind::Integer) ||
        !_valid_member(*body, PotSettingAttrName::CH_MAX, JsonKind::Integer) ||
        !_valid_member(*body, PotSettingAttrName::TYPE_VALUE, JsonKind::List)) {
      return false;
    }
    for (const auto& panel_entry : body->at(PotSettingAttrName::TYPE_VALUE)) {
      std::string panel;
      const Json* channels = single_entry(panel_entry, &panel);
      if (!channels) {
        logger_->debug("Validation Failed: each {} entry of {} should hold exactly one panel type",
                       PotSettingAttrName::TYPE_VALUE, name);
        return false;
      }
      if (!_valid_type(panel, channels, JsonKind::Map)) return false;
      for (const auto& [label, value] : channels->items()) {
        if (!_valid_type(label, &value, JsonKind::Integer)) return false;
      }
    }
  }
  return true;
}

Json PotSettingConfig::convert_to_new_format(const Json& section) const {
  try {
    if (!section.is_object()) throw std::invalid_argument("the older pot section is a map of fixture types");
    Json out = Json::array();
    for (const auto& [fixture, body_in] : section.items()) {
      Json body = body_in;
      if (!body.is_object()) throw std::invalid_argument("fixture type " + fixture + " is not a map");
      auto it = body.find(PotSettingAttrName::TYPE_VALUE);
      if (it != body.end() && it->is_object() && !it->empty()) {
        Json list = Json::array();
        for (const auto& [panel, channels] : it->items()) list.push_back(Json{{panel, channels}});
        *it = std::move(list);
      }
      out.push_back(Json{{fixture, std::move(body)}});
    }
    return out;
  } catch (const std::exception& e) {
    logger_->error("Failed to convert to new format: {}", e.what());
    return Json();
  }
}

Json PotSettingConfig::get_add_fixture_pot_template() {
  return Json{{PotSettingAttrName::CH_COUNT, 0},
              {PotSettingAttrName::CH_MIN, 0},
              {PotSettingAttrName::CH_MAX, 0},
              {PotSettingAttrName::TYPE_VALUE, Json::array()}};
}

bool PotSettingConfig::validate_pot_channels(const Json& channel_map) {
  if (!channel_map.is_object() || channel_map.empty()) return false;
  for (const auto& [label, value] : channel_map.items()) {
    if (value.is_number_integer()) continue;
    if (value.is_string() && Validate::parse_int(value.get<std::string>())) continue;
    return false;
  }
  return true;
}

}  // namespace ombrix
