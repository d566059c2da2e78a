/*
 * Holds the process-wide edition and developer flag in atomics, so any thread may read what main()
 * stored, and builds the window title from an edition's text.
 */
#include "header.hpp"

#include <atomic>
#include <fmt/format.h>

namespace ombrix {
namespace {
std::atomic<BuildType> g_build{BuildType::CUSTOMER};
std::atomic<bool> g_dev{false};
}  // namespace

std::string_view edition_text(BuildType b) {
  switch (b) {
    case BuildType::MANUFACTURING: return "Limited-M";
    case BuildType::CUSTOMER: return "Limited-C";
    case BuildType::ENGINEERING: return "Full";
  }
  // Reached only for a value outside the three enumerators, such as an integer cast to BuildType.
  return "Limited-C";
}

BuildType AppConfig::get_build() { return g_build.load(); }
bool AppConfig::is_dev() { return g_dev.load(); }
void AppConfig::set_build(BuildType b, bool dev) {
  g_build.store(b);
  g_dev.store(dev);
}

std::string make_title(BuildType b, std::string_view version) {
  return fmt::format("OmbrixTool - {} Edition v{}", edition_text(b), version);
}

}  // namespace ombrix
