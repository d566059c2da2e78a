#pragma once
// Built-in content of every application section. The shipped configs.json
// holds the same content.

#include <string_view>

#include "OmbrixLib/json_parser.hpp"

namespace ombrix {

class DefaultSettings {
 public:
  // Section name -> default section.
  static const Json& DEFAULT_CONFIG();
  // The default of one section; null for a name it does not hold.
  static Json get_config(std::string_view name);
};

}  // namespace ombrix
