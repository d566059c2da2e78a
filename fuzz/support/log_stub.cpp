// Fuzz targets log nowhere: one silent logger stands in for every class's.

#include <spdlog/sinks/null_sink.h>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix::log {

Logger get(std::string_view) {
  static Logger silent = [] {
    auto l = std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
    // Debug level so that every log call still formats its arguments.
    l->set_level(spdlog::level::debug);
    return l;
  }();
  return silent;
}

}  // namespace ombrix::log
