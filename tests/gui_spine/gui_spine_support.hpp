#pragma once
// Helpers shared by the GUI spine tests.

#include <wx/app.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app.hpp"
#include "tests/support/wx_suite.hpp"

namespace gui_spine {

using ombrix::test::wx::make_temp_dir;
using ombrix::test::wx::run_main_loop;

inline ombrix::OmbrixLoopApp& loop_app() { return *static_cast<ombrix::OmbrixLoopApp*>(wxTheApp); }


}  // namespace gui_spine
