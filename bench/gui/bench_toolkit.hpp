#pragma once
// Start-up shared by the GUI benchmarks.

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

#include "app.hpp"

namespace ombrix::bench {

// False (after a message) when there is no display to open windows on.
inline bool have_display(const char* argv0) {
  if (std::getenv("DISPLAY")) return true;
  std::fprintf(stderr, "%s needs a display: run it under xvfb-run -a\n", argv0);
  return false;
}

// The toolkit with the program's own loop application, or null (after a
// message) when it does not start.
inline OmbrixLoopApp* start_toolkit(char* argv0) {
  auto* app = new OmbrixLoopApp(0.005);
  wxApp::SetInstance(app);
  int wx_argc = 1;
  char* wx_argv[] = {argv0, nullptr};
  if (!wxEntryStart(wx_argc, wx_argv) || !app->CallOnInit()) {
    std::fprintf(stderr, "the toolkit did not start\n");
    return nullptr;
  }
  return app;
}

}  // namespace ombrix::bench
