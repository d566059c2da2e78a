/*
 * Picks which configuration sections the running edition offers, using AppConfig's build, and maps
 * section names of the older layout to the current ones. get_all_config returns the application
 * sections first and then the test-jig ones, so its order follows both lists.
 */
#include "component_library/config_templates/config_names.hpp"

#include <utility>

#include "header.hpp"

namespace ombrix {

std::vector<std::string> ConfigReaderKey::get_app_config() {
  switch (AppConfig::get_build()) {
    case BuildType::MANUFACTURING:
      return {};
    case BuildType::CUSTOMER:
      return {DMX_UTILITY, RDM_PROGRAMMING, UART_PROGRAMMING};
    case BuildType::ENGINEERING:
      return {DMX_UTILITY, FIXTURE_SETTING, LPC_PROGRAMMING, POT_SETTING, RDM_PROGRAMMING, UART_PROGRAMMING, SIP_TEST,
              ARTNET};
  }
  // Reached only for a build value outside the three cases above; such a build gets no sections.
  return {};
}

std::vector<std::string> ConfigReaderKey::get_testjig_config() {
  if (AppConfig::get_build() == BuildType::CUSTOMER) return {};
  return {TB_1100, TB_2200, TB_3300, TB_4400aa};
}

std::vector<std::string> ConfigReaderKey::get_all_config() {
  auto all = get_app_config();
  for (auto& n : get_testjig_config()) all.push_back(std::move(n));
  return all;
}

std::string ConfigReaderKey::get_new_config_key(const std::string& old_name) {
  static const std::pair<const char*, const char*> kMap[] = {
      {OldConfigReaderKey::DMX_UTILITY, DMX_UTILITY},
      {OldConfigReaderKey::FIXTURE_SETTING, FIXTURE_SETTING},
      {OldConfigReaderKey::LPC_PROGRAMMING, LPC_PROGRAMMING},
      {OldConfigReaderKey::POT_SETTING, POT_SETTING},
      {OldConfigReaderKey::RDM_PROGRAMMING, RDM_PROGRAMMING},
      {OldConfigReaderKey::SIP_TEST, SIP_TEST},
      {OldConfigReaderKey::UART_PROGRAMMING, UART_PROGRAMMING},
      {OldConfigReaderKey::TB_1100, TB_1100},
      {OldConfigReaderKey::TB_2200, TB_2200},
      {OldConfigReaderKey::TB_4400aa, TB_4400aa},
  };
  // A linear scan of ten pairs that returns the first match. There is no older entry for tb3300 or
  // artnet, so they, like any unknown name, give empty text.
  for (auto& [old_key, new_key] : kMap)
    if (old_name == old_key) return new_key;
  return {};
}

}  // namespace ombrix
