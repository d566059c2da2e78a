#include "OmbrixLib/network_interfaces/null_interface.hpp"

#include "OmbrixLib/app_utility.hpp"

namespace ombrix {

bool NullInterface::show_error() {
  if (app_utils.customer_app_version.load()) {
    logger()->info(
        "Enttec not Found. Check if Enttec plugged correctly. After unplugging/plugging, try restarting the "
        "OmbrixTool app");
  } else {
    logger()->info(
        "No interface selected. Please select an interface from the Settings panel (Configuration > Settings > "
        "Interface selection)");
  }
  return true;
}

}  // namespace ombrix
