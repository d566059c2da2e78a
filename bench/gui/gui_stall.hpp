#pragma once
// The GUI thread's longest stall while the Device List panel works on a
// simulated line: one full discovery of 32 fixtures, then a fixture picked
// and its sensors refreshed. Needs a display (run the benchmark under
// xvfb-run); without one it says so and measures nothing.

namespace ombrix::bench {

// Prints the figures; false when the measurement could not run.
bool gui_stall_figures(int argc, char** argv);

}  // namespace ombrix::bench
