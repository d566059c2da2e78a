#pragma once
// The GUI thread's longest stall while the Device List panel of the main
// window works on a simulated line: one full discovery of 32 fixtures, then
// a fixture picked and its sensors refreshed. Part of ombrix_gui_bench,
// which runs the toolkit and the main window.

#include <string>

namespace ombrix {
class MainFrame;
}

namespace ombrix::bench {

// The line of 32 fixtures the figures need: the simulated widget's
// configuration, served by the caller and declared in OMBRIX_PORTS.
constexpr int STALL_FIXTURES = 32;

// Switches the backend to the interface on `port`, opens the Device List
// panel of `frame`, lets it be laid out and drawn, and prints the figures;
// false when a step did not finish.
bool device_list_stall_figures(MainFrame& frame, const std::string& port);

}  // namespace ombrix::bench
