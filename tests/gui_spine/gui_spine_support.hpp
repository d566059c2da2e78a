#pragma once
// Helpers shared by the GUI spine tests.

#include <wx/app.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app.hpp"

namespace gui_spine {

std::filesystem::path make_temp_dir(const std::string& prefix);

inline ombrix::OmbrixLoopApp& loop_app() { return *static_cast<ombrix::OmbrixLoopApp*>(wxTheApp); }

// Runs the real main loop until something leaves it. A watchdog asks the
// program to close after `limit`, so a broken loop fails the test instead
// of hanging it; returns false when the watchdog had to step in.
bool run_main_loop(std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace gui_spine
