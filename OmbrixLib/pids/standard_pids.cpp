#include "OmbrixLib/pids/standard_pids.hpp"

namespace ombrix {

// The standard numbers are all compile-time constants; this unit only checks
// the few relations other code relies on.
static_assert(StandardPIDs::E120_GET_COMMAND_RESPONSE == StandardPIDs::E120_GET_COMMAND + 1);
static_assert(StandardPIDs::E120_SET_COMMAND_RESPONSE == StandardPIDs::E120_SET_COMMAND + 1);
static_assert(StandardPIDs::E120_DISCOVERY_COMMAND_RESPONSE == StandardPIDs::E120_DISCOVERY_COMMAND + 1);

}  // namespace ombrix
