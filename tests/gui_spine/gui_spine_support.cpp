/*
 * Makes fresh temporary folders and runs the application's main loop under a watchdog thread that
 * asks the loop to close once a time limit passes, reporting whether the loop ended by itself.
 */
#include "tests/gui_spine/gui_spine_support.hpp"

#include <condition_variable>
#include <mutex>
#include <random>

namespace gui_spine {

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    auto p = std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(rd()));
    // create_directory returns false when the name already exists, so a clashing random name just
    // draws again; after 100 clashes it throws.
    if (std::filesystem::create_directory(p)) return p;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

bool run_main_loop(std::chrono::milliseconds limit) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> fired{false};
  std::thread watchdog([&] {
    std::unique_lock lk(m);
    // False only when the limit ran out before the loop finished; then the close request ends
    // MainLoop and the result reports the timeout.
    if (!cv.wait_for(lk, limit, [&] { return finished; })) {
      fired = true;
      ombrix::OmbrixLoopApp::request_close();
    }
  });
  loop_app().MainLoop();
  {
    // Set under the lock so the watchdog's predicate sees it and wakes at once.
    std::lock_guard lk(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  return !fired;
}

}  // namespace gui_spine
