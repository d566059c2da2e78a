#pragma once
// State shared between the application and the device library.

#include <atomic>

namespace ombrix {

struct AppUtility {
  // True when the running edition is the customer edition; written once at
  // start-up before any worker exists.
  std::atomic<bool> customer_app_version{false};
};

extern AppUtility app_utils;

}  // namespace ombrix
