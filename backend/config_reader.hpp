#pragma once
// Configuration store (configs.json). Minimal until the full store lands:
// it loads nothing and every section is valid.

namespace ombrix {

class ConfigReader {
 public:
  ConfigReader() = default;
  // True when every section of the application configuration is valid.
  bool validate_all_app_config() { return true; }
};

}  // namespace ombrix
