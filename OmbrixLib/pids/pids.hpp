#pragma once
// The whole RDM vocabulary of the tool: start codes, command classes,
// response types, NACK reasons, standard and maker PIDs, boot sub start
// codes, value ranges and default parameter descriptions. Reach the numbers
// through `PidLoader` (e.g. `PidLoader::E120_GET_COMMAND`,
// `PidLoader::WOW_ID`, `PidLoader::BOOT_SC_MODE::PROG`).

#include "OmbrixLib/pids/manufacture_pids.hpp"
#include "OmbrixLib/pids/pid_loader.hpp"
#include "OmbrixLib/pids/pid_param_desc.hpp"
#include "OmbrixLib/pids/pid_utils.hpp"
#include "OmbrixLib/pids/standard_pids.hpp"
