#pragma once
// Personality descriptions shared by every fixture of the process that runs
// the same firmware on the same hardware, so that only the first of them is
// asked. The firmware family, told by the first six characters of the
// software version label, decides which hardware facts belong to the key.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

// Personality number to description text.
using PersonalityMap = std::map<int, std::string>;

class PersonalitiesLookupCtrl {
 public:
  static inline const std::vector<std::string> FW_VERSION_T4_R8_PREFIX{"RQ5021", "RQ5022", "RQ5023"};
  static inline const std::vector<std::string> FW_VERSION_G5_OLVANE_PREFIX{"RQ5031", "RQ5012"};

  // The one instance of the process.
  static PersonalitiesLookupCtrl& instance() { return Singleton<PersonalitiesLookupCtrl>::instance(); }

  static bool is_t4_or_r8(std::string_view label);
  static bool is_g5_or_olvane(std::string_view label);

  // Each stores the map under its family's key and reports whether it did.
  bool add_t4_r8_personalities(const std::string& label, std::optional<int> panel_type,
                               std::optional<int> fitting_length, const PersonalityMap& personalities);
  bool add_olvane_g5_personalities(const std::string& label, const PersonalityMap& personalities);
  bool add_other_personalities(const std::string& label, std::optional<int> panel_type,
                               const PersonalityMap& personalities);

  // The stored map, or an empty one.
  PersonalityMap get_t4_R8_personalities(const std::string& label, std::optional<int> panel_type,
                                         std::optional<int> fitting_length) const;
  PersonalityMap get_g5_olvane_personalities(const std::string& label) const;
  PersonalityMap get_other_personalities(const std::string& label, std::optional<int> panel_type) const;

 private:
  friend class Singleton<PersonalitiesLookupCtrl>;
  PersonalitiesLookupCtrl();

  static std::string t4_r8_key(const std::string& label, int panel_type, int fitting_length);
  static std::string other_key(const std::string& label, int panel_type);
  PersonalityMap find(const std::string& key) const;

  mutable std::mutex mutex_;  // fixtures on several interfaces may be read at once
  std::map<std::string, PersonalityMap> personalities_;
  log::Logger logger_;
};

}  // namespace ombrix
