#pragma once
// The one way a panel, and every function module built in it, does line
// work (RDM and DMX) and comes back to the GUI thread. The panel base owns
// one; nothing else in a panel starts threads or posts to the GUI thread.
//
//   line().read([this, device] {                 // on the line's worker
//     auto address = device->get_start_address();
//     line().on_gui([this, address] { show(address); });  // GUI thread
//   }, [this] { show_idle(); });                 // dropped: GUI thread
//
//   line().write("Saving the start address", [this, device, v] {
//     device->set_start_address(v);              // never cut in the middle
//     line().on_gui([this] { saved(); });
//   }, [this] { show_idle(); });
//
// The example panel in tests/gui_dmx/example_panel_test.cpp is a whole
// panel written this way.
//
// Jobs of a lane run in order on one worker at a time. The main lane takes
// the panel's short reads and writes; a long run that must go on beside them
// (a chase, a periodic refresh) takes a lane of its own, named by the caller.
//
// Stops. stop() drops the jobs that wait (their `dropped` continuation runs
// on the GUI thread, so controls go back to idle) and abandons the job that
// runs: its worker gets the stop flag, then, READ_GRACE_S later, the forced
// stop that unwinds it at its next stop point. A write is never cut: inside
// a write (a write job, or a WriteSection in any job) the worker sees
// neither request until the write is over, and a stop asked for before a
// write begins keeps the write from reaching the line at all.
//
// Leaving. leave() is the panel's close: it stops the line, closes it (work
// posted until reopen() is dropped, never sent), and waits for a write in
// progress to end, at most as long as its retries can take. shut_down() is
// the end of the panel: the same, then every worker is ended and joined, and
// nothing posted to the GUI thread runs any more.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"

namespace ombrix {

class PanelLine {
 public:
  using Work = std::function<void()>;
  using GuiFn = std::function<void()>;
  // How a call reaches the GUI thread; the panel gives the application's
  // CallAfter. Called from any thread.
  using GuiPost = std::function<void(GuiFn)>;

  // How long an abandoned job is given to leave by its stop flag before
  // the forced stop.
  static constexpr double READ_GRACE_S = 0.2;
  // The longest one SET can take with its retries: each of the device's
  // tries may wait out an interface's own watchdog.
  static double write_bound_s(int sets = 1);

  PanelLine(std::string name, GuiPost post);
  // As shut_down().
  ~PanelLine();
  PanelLine(const PanelLine&) = delete;
  PanelLine& operator=(const PanelLine&) = delete;

  // Queues a read on the main lane. `owner` tags it for forget().
  void read(Work work, GuiFn dropped = {}, const void* owner = nullptr);
  // Queues a write on the main lane: `what` tells the user what leaving
  // waits for; `sets` is how many SETs it sends at most (its bound).
  void write(std::string what, Work work, GuiFn dropped = {}, const void* owner = nullptr, int sets = 1);
  // Queues work on the named lane, beside the main one.
  void run_lane(const std::string& lane, Work work, GuiFn dropped = {}, const void* owner = nullptr);

  // Inside a job: the part that must not be cut (a frame handed over, a
  // row being saved). Throws ForcedStop when the line was stopped before it
  // began. Outside a line's worker it does nothing.
  class WriteSection {
   public:
    explicit WriteSection(std::string what, int sets = 1);
    ~WriteSection();
    WriteSection(const WriteSection&) = delete;
    WriteSection& operator=(const WriteSection&) = delete;

   private:
    struct Running* running_ = nullptr;
    bool outer_ = false;
  };

  // Any thread: `fn` runs on the GUI thread later, unless the line has been
  // shut down by then.
  void on_gui(GuiFn fn) const;

  // Every lane: drops the waiting jobs and abandons the running ones (a
  // write finishes first). The line stays open.
  void stop();
  // One lane only.
  void stop_lane(const std::string& lane);
  // stop(), close the line and wait for a write in progress to end.
  // `finishing` hears (on the calling thread) what is waited for, before
  // the wait. `farewell` (when given) is the last write the line takes
  // before it closes, such as turning off what the panel turned on; leave
  // waits for it too. True when no write was left running.
  bool leave(const std::function<void(const std::string&)>& finishing = {}, Work farewell = {},
             const std::string& farewell_what = "Turning off what this panel turned on");
  // Work posted from now on reaches the line again.
  void reopen();
  bool is_open() const;
  // For good: leave(), then end and join every worker. Later work is
  // dropped, and calls posted to the GUI thread no longer run.
  void shut_down();

  // Drops `owner`'s waiting jobs and waits until none of its jobs runs, for
  // an owner about to be destroyed. From its own job it does not wait.
  void forget(const void* owner);

  // A job runs or waits on any lane.
  bool busy() const;
  // The calling thread is one of this line's workers.
  bool on_worker() const;
  // What a write in progress is doing, or empty.
  std::string writing() const;

  static constexpr const char* MAIN_LANE = "";

  struct Core;

 private:
  void post_(const std::string& lane, Work work, GuiFn dropped, const void* owner, std::string what, int sets);
  std::shared_ptr<Core> core_;
};

}  // namespace ombrix
