#include "OmbrixLib/pids/manufacture_pids.hpp"

namespace ombrix {

// Every maker PID lives in the manufacturer-specific range of E1.20.
static_assert(ManufacturePIDs::POWER_LIMIT_PERCENT >= 0x8000);
static_assert(ManufacturePIDs::MONITOR_VALUES <= 0xFFDF);
static_assert(ManufacturePIDs::MFR_OMBRIX_ID == MFR_OMBRIX_ID);

}  // namespace ombrix
