#pragma once
// The jig sections and simulated boards the panel tests run: each section
// as a production jig would have it (channels, pins, limits, tests), with
// waits made short; the board models give what a good board reads on the
// simulated chassis from the simulated supply's state.

#include <filesystem>
#include <string>

#include "OmbrixLib/json_parser.hpp"

namespace gui_testjig {

// `supply_port`: the simulated supply's pty (empty: no port named).
ombrix::Json tb1100_section(const std::string& supply_port = "", int duts = 4);
ombrix::Json tb2200_section(const std::string& supply_port = "");
ombrix::Json tb3300_section(const std::string& supply_port = "", bool work_order = true, bool programming = true);
ombrix::Json tb4400aa_section(int duts = 1);
// All four, for a window whose every jig panel opens.
ombrix::Json all_sections();

// The TB1100 jig's board of four DUTs: input voltage, 5 V rails, currents
// following the power command latched at DUT power-up and the NTC line.
// `psu_state` is the simulated supply's state file.
ombrix::Json tb1100_board(const std::filesystem::path& psu_state, bool handle_pressed = true);
// The TB2200 jig's board: the control card's 3.3 V line and the LED supply
// behind their relays.
ombrix::Json tb2200_board(const std::filesystem::path& psu_state, bool handle_pressed = true);
// The TB3300 jig's board: the 22 V input follows the 48 V channel.
ombrix::Json tb3300_board(const std::filesystem::path& psu_state, bool handle_pressed = true);

// Writes `model` whole under `path` (temporary file, then renamed), as the
// simulated chassis expects a model changed mid-run.
void write_model(const std::filesystem::path& path, const ombrix::Json& model);

}  // namespace gui_testjig
