#pragma once
// Editions and build-time constants.

#include <string>
#include <string_view>

namespace ombrix {

enum class BuildType { MANUFACTURING = 0, CUSTOMER = 1, ENGINEERING = 2 };

// "Limited-M", "Limited-C", "Full".
std::string_view edition_text(BuildType b);

struct AppConfig {
  static BuildType get_build();
  static std::string get_version() { return "1.4.4"; }
  static bool is_dev();
  // Each edition's executable records its edition first thing in main(); the
  // library itself is built once for all three.
  static void set_build(BuildType b, bool dev = false);
};

// "OmbrixTool - {edition text} Edition v{version}".
std::string make_title(BuildType b, std::string_view version);

}  // namespace ombrix
