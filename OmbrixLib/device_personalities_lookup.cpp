/*
 * Keeps personality maps in one process-wide table behind a mutex and hands out copies. The first
 * six characters of a fixture's software version label put it in a family, and each family has its
 * own key. T4/R8 keys hold the label, panel type and fitting length, G5/Olvane keys are the bare
 * label, and other labels pair with panel type. The G5/Olvane and other adders check the family.
 * The T4/R8 and other adders refuse a missing or zero fact. Getters return an empty map when a
 * fact is missing or nothing is stored.
 */
#include "OmbrixLib/device_personalities_lookup.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace ombrix {

namespace {

constexpr std::size_t FAMILY_PREFIX_LEN = 6;

bool in_family(std::string_view label, const std::vector<std::string>& prefixes) {
  // A label of exactly six characters is in no family, so "RQ5021" alone is not T4/R8 but
  // "RQ5021.1" is.
  if (label.size() <= FAMILY_PREFIX_LEN) return false;
  auto head = label.substr(0, FAMILY_PREFIX_LEN);
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return head == p; });
}

// Zero counts as missing for the add methods; the get methods accept zero but find nothing stored
// under it.
bool usable(const std::optional<int>& v) { return v.has_value() && *v != 0; }

}  // namespace

PersonalitiesLookupCtrl::PersonalitiesLookupCtrl() : logger_(log::get("PersonalitiesLookupCtrl")) {}

bool PersonalitiesLookupCtrl::is_t4_or_r8(std::string_view label) { return in_family(label, FW_VERSION_T4_R8_PREFIX); }

bool PersonalitiesLookupCtrl::is_g5_or_olvane(std::string_view label) {
  return in_family(label, FW_VERSION_G5_OLVANE_PREFIX);
}

std::string PersonalitiesLookupCtrl::t4_r8_key(const std::string& label, int panel_type, int fitting_length) {
  // The key shape, e.g. "(RQ5021.3, 2, 120)", keeps the three facts apart from a bare G5/Olvane
  // label key.
  return fmt::format("({}, {}, {})", label, panel_type, fitting_length);
}

std::string PersonalitiesLookupCtrl::other_key(const std::string& label, int panel_type) {
  return fmt::format("({}, {})", label, panel_type);
}

PersonalityMap PersonalitiesLookupCtrl::find(const std::string& key) const {
  std::lock_guard lk(mutex_);
  auto it = personalities_.find(key);
  // A copy is returned so the caller still holds it after the lock is released.
  return it == personalities_.end() ? PersonalityMap{} : it->second;
}

bool PersonalitiesLookupCtrl::add_t4_r8_personalities(const std::string& label, std::optional<int> panel_type,
                                                      std::optional<int> fitting_length,
                                                      const PersonalityMap& personalities) {
  if (!usable(panel_type) || !usable(fitting_length)) {
    logger_->debug("Couldn't add the personality of T4/R8 fixture");
    return false;
  }
  auto key = t4_r8_key(label, *panel_type, *fitting_length);
  {
    std::lock_guard lk(mutex_);
    // A second add under the same key replaces the earlier map.
    personalities_[key] = personalities;
  }
  logger_->debug("T4/R8 Personalities added for: {}", key);
  return true;
}

bool PersonalitiesLookupCtrl::add_olvane_g5_personalities(const std::string& label,
                                                          const PersonalityMap& personalities) {
  if (!is_g5_or_olvane(label)) {
    logger_->debug("Couldn't add the personality of G5/Olvane fixture");
    return false;
  }
  {
    std::lock_guard lk(mutex_);
    // The bare label is the key, so fixtures with that label share one map whatever their
    // hardware.
    personalities_[label] = personalities;
  }
  logger_->debug("G5/Olvane Personalities added for: {}", label);
  return true;
}

bool PersonalitiesLookupCtrl::add_other_personalities(const std::string& label, std::optional<int> panel_type,
                                                      const PersonalityMap& personalities) {
  // Labels of either named family are refused here so they never land under the other-family key.
  if (is_t4_or_r8(label) || is_g5_or_olvane(label) || !usable(panel_type)) return false;
  auto key = other_key(label, *panel_type);
  {
    std::lock_guard lk(mutex_);
    personalities_[key] = personalities;
  }
  logger_->debug("Personalities added for: {}", key);
  return true;
}

PersonalityMap PersonalitiesLookupCtrl::get_t4_R8_personalities(const std::string& label,
                                                                std::optional<int> panel_type,
                                                                std::optional<int> fitting_length) const {
  if (!panel_type || !fitting_length) return {};
  return find(t4_r8_key(label, *panel_type, *fitting_length));
}

PersonalityMap PersonalitiesLookupCtrl::get_g5_olvane_personalities(const std::string& label) const {
  return find(label);
}

PersonalityMap PersonalitiesLookupCtrl::get_other_personalities(const std::string& label,
                                                                std::optional<int> panel_type) const {
  if (!panel_type) return {};
  return find(other_key(label, *panel_type));
}

}  // namespace ombrix
