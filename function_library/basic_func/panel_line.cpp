/*
 * Implements PanelLine. A shared Core holds named lanes, and each lane is a queue of Entry jobs
 * drained by one OmbrixThread at a time. Posting a job starts a worker only when the lane is not
 * already draining. The worker publishes a Running record on its own stack, both in the lane and
 * in the thread-local t_running; WriteSection uses that record to hold off stops and to mark a
 * write in progress. stop and stop_lane bump a lane's generation, so its old worker takes no more
 * jobs, and post the dropped continuations of waiting jobs. leave, shut_down and forget wait on
 * the core's condition variable for running work to end.
 */
#include "function_library/basic_func/panel_line.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

namespace {
// Each try of a SET may wait out an interface's watchdog for its answer
// (a second) and the read-back that follows a lost acknowledgement.
constexpr double TRY_BOUND_S = 2.0;
}  // namespace

// A sets value below 1 counts as 1. Example: sets 3 gives 3 × Device::RETRY_COUNT × 2 s, plus one
// second of margin.
double PanelLine::write_bound_s(int sets) { return std::max(1, sets) * Device::RETRY_COUNT * TRY_BOUND_S + 1.0; }

// post_ sets write from a non-empty what, so a read is simply an entry whose what is empty.
struct Entry {
  PanelLine::Work work;
  PanelLine::GuiFn dropped;
  const void* owner = nullptr;
  std::string what;
  int sets = 1;
  bool write = false;
};

// The job a worker runs, as the line sees it (guarded by the core's lock).
struct Running {
  PanelLine::Core* core = nullptr;
  std::shared_ptr<StopState> state;
  const void* owner = nullptr;
  std::string what;  // of the outermost write section
  int sets = 1;
  int depth = 0;  // write sections open
};

namespace {
// Non-null only while a job runs on this thread. Elsewhere WriteSection does nothing and
// on_worker() is false.
thread_local Running* t_running = nullptr;
}

struct PanelLine::Core : std::enable_shared_from_this<Core> {
  struct Lane {
    std::deque<Entry> jobs;
    std::optional<OmbrixThread> worker;  // the newest started
    // Bumped on each worker start and on each stop. A worker whose generation no longer matches
    // takes no more jobs, so an abandoned worker never picks up jobs meant for its successor.
    std::uint64_t generation = 0;
    // True while a worker owns the lane, so post_ never starts a second worker on the same lane.
    bool draining = false;
    // Points into the running worker's stack frame. It is set and cleared under m, before that
    // frame goes away.
    Running* running = nullptr;
  };

  std::string name;
  GuiPost post;
  log::Logger logger;
  mutable std::mutex m;
  std::condition_variable cv;
  std::map<std::string, Lane> lanes;
  // open is false between leave() and reopen(). shut is final and makes reopen() do nothing.
  bool open = true;
  bool shut = false;
  // GUI calls hold only weak copies of this token. Once shut_down resets it, calls already queued
  // do nothing.
  std::shared_ptr<char> alive = std::make_shared<char>();
  // Workers and stoppers not yet joined.
  std::vector<OmbrixThread> threads;

  void on_gui(GuiFn fn) const {
    if (!fn) return;
    std::weak_ptr<char> token;
    {
      std::lock_guard lk(m);
      if (!alive) return;
      token = alive;
    }
    post([token, fn = std::move(fn)] {
      if (token.lock()) fn();
    });
  }

  // m held: the jobs taken out of `lane` (all, or `owner`'s). They are
  // destroyed, and their dropped continuations posted, outside the lock.
  static std::deque<Entry> take_(Lane& lane, const void* owner, bool all) {
    std::deque<Entry> taken, kept;
    for (auto& e : lane.jobs) (all || e.owner == owner ? taken : kept).push_back(std::move(e));
    lane.jobs = std::move(kept);
    return taken;
  }

  // m held: the lane's waiting jobs go, its running job is abandoned.
  std::deque<Entry> stop_lane_(Lane& lane) {
    auto dropped = take_(lane, nullptr, true);
    ++lane.generation;
    lane.draining = false;
    // Only a job whose stop is not raised yet gets a stopper, so repeated stops do not start a
    // stopper each.
    if (lane.running && lane.running->state && !lane.running->state->stop_raised()) {
      auto state = lane.running->state;
      state->request_stop();
      // The stop flag first, so that a loop can end at its next step; the
      // forced stop after the grace for a worker that waits on the line.
      OmbrixThread stopper(
          [state] {
            sleep_s(READ_GRACE_S);
            state->request_forced_stop();
          },
          name + "Stopper");
      // The stopper is kept so that shut_down joins it too.
      keep_(stopper);
      stopper.start();
    }
    return dropped;
  }

  void keep_(const OmbrixThread& t) {
    // Ended threads are pruned on each add, so the list keeps only threads that may still need
    // joining.
    std::erase_if(threads, [](const OmbrixThread& x) { return !x.is_alive(); });
    threads.push_back(t);
  }

  void post_dropped_(std::deque<Entry> entries) {
    for (auto& e : entries) {
      e.work = nullptr;
      on_gui(std::move(e.dropped));
    }
  }

  // m held.
  void start_if_needed_(const std::string& lane_name) {
    Lane& lane = lanes[lane_name];
    if (lane.draining || lane.jobs.empty()) return;
    lane.draining = true;
    const std::uint64_t generation = ++lane.generation;
    // The new worker is handed the old one so it can wait for it before touching the line; see
    // drain_.
    std::optional<OmbrixThread> previous = lane.worker;
    OmbrixThread worker([core = shared_from_this(), lane_name, generation,
                         previous] { core->drain_(lane_name, generation, previous); },
                        name + (lane_name.empty() ? std::string() : "-" + lane_name));
    lane.worker = worker;
    keep_(worker);
    worker.start();
  }

  // Reports the first lane whose running job has an open write section (depth > 0). A running read
  // does not count.
  bool write_running_(std::string* what = nullptr, int* sets = nullptr) const {
    for (const auto& [_, lane] : lanes) {
      if (lane.running && lane.running->depth > 0) {
        if (what) *what = lane.running->what;
        if (sets) *sets = lane.running->sets;
        return true;
      }
    }
    return false;
  }

  void drain_(const std::string& lane_name, std::uint64_t generation, std::optional<OmbrixThread> previous) {
    try {
      // One fixture's operations never run on two threads: an abandoned
      // worker may still be inside its last transaction.
      if (previous) {
        while (!previous->join(0.05)) stop_point();
      }
      for (;;) {
        Entry entry;
        Running run;
        run.core = this;
        run.state = current_stop_state();
        {
          std::lock_guard lk(m);
          Lane& lane = lanes[lane_name];
          // The worker ends when a stop changed the generation, the queue is empty, or it was
          // itself asked to stop. Only the worker of the current generation clears draining, since
          // a newer worker may already own the lane.
          if (lane.generation != generation || lane.jobs.empty() || ombrix::stop_requested()) {
            if (lane.generation == generation) lane.draining = false;
            return;
          }
          entry = std::move(lane.jobs.front());
          lane.jobs.pop_front();
          run.owner = entry.owner;
          lane.running = &run;
        }
        t_running = &run;
        bool finished = false;
        try {
          if (entry.write) {
            // A write job runs wholly inside a WriteSection, so a stop cannot cut it, and a stop
            // raised before it began throws ForcedStop here.
            PanelLine::WriteSection section(entry.what, entry.sets);
            entry.work();
          } else {
            entry.work();
          }
          // A read that saw the stop flag and left early did not finish.
          finished = entry.write || !(run.state && run.state->stop_raised());
        } catch (const ForcedStop&) {
        } catch (const std::exception& e) {
          finished = true;
          logger->error("Error in line work: {}", e.what());
        } catch (...) {
          finished = true;
          logger->error("Error in line work");
        }
        t_running = nullptr;
        // The dropped continuation runs only for a job that did not finish: one that was forced,
        // or a read that left on the stop flag. A job that threw an error counts as finished.
        GuiFn dropped = finished ? GuiFn() : std::move(entry.dropped);
        // What the job holds goes before anyone hears that it ended.
        entry = Entry();
        {
          std::lock_guard lk(m);
          lanes[lane_name].running = nullptr;
        }
        cv.notify_all();
        if (dropped) on_gui(std::move(dropped));
        // An unfinished job means this worker was stopped, so it takes no further jobs.
        if (!finished) return;
      }
    } catch (const ForcedStop&) {
      // Forced while it waited for the worker before it.
    }
  }
};

PanelLine::PanelLine(std::string name, GuiPost post) : core_(std::make_shared<Core>()) {
  core_->name = std::move(name);
  core_->post = std::move(post);
  core_->logger = log::get("PanelLine");
}

PanelLine::~PanelLine() { shut_down(); }

void PanelLine::post_(const std::string& lane, Work work, GuiFn dropped, const void* owner, std::string what,
                      int sets) {
  Entry entry{std::move(work), std::move(dropped), owner, std::move(what), sets, false};
  entry.write = !entry.what.empty();
  std::unique_lock lk(core_->m);
  // A closed or shut line never queues work. The dropped continuation is posted at once, and
  // on_gui skips it after shut_down.
  if (!core_->open || core_->shut) {
    lk.unlock();
    core_->on_gui(std::move(entry.dropped));
    return;
  }
  core_->lanes[lane].jobs.push_back(std::move(entry));
  core_->start_if_needed_(lane);
}

void PanelLine::read(Work work, GuiFn dropped, const void* owner) {
  post_(MAIN_LANE, std::move(work), std::move(dropped), owner, {}, 1);
}

void PanelLine::write(std::string what, Work work, GuiFn dropped, const void* owner, int sets) {
  if (what.empty()) what = "a write";
  post_(MAIN_LANE, std::move(work), std::move(dropped), owner, std::move(what), sets);
}

void PanelLine::run_lane(const std::string& lane, Work work, GuiFn dropped, const void* owner) {
  post_(lane, std::move(work), std::move(dropped), owner, {}, 1);
}

PanelLine::WriteSection::WriteSection(std::string what, int sets) {
  Running* r = t_running;
  if (!r || !r->state) return;
  std::lock_guard lk(r->core->m);
  // A stop asked for before the write began: the write never starts.
  if (r->state->stop_raised()) throw ForcedStop{};
  // Every section holds the stop state, and its destructor releases it. Only the outermost section
  // records what and sets; nested ones just deepen the count.
  r->state->hold();
  running_ = r;
  if (r->depth++ == 0) {
    outer_ = true;
    r->what = std::move(what);
    r->sets = sets;
  }
}

PanelLine::WriteSection::~WriteSection() {
  if (!running_) return;
  {
    std::lock_guard lk(running_->core->m);
    // what is cleared when the outermost section closes, so writing() reports empty again. The
    // notify below wakes leave() and forget().
    if (--running_->depth == 0) running_->what.clear();
  }
  running_->core->cv.notify_all();
  running_->state->release();
}

void PanelLine::on_gui(GuiFn fn) const { core_->on_gui(std::move(fn)); }

void PanelLine::stop() {
  std::deque<Entry> dropped;
  {
    std::lock_guard lk(core_->m);
    for (auto& [_, lane] : core_->lanes) {
      auto d = core_->stop_lane_(lane);
      std::move(d.begin(), d.end(), std::back_inserter(dropped));
    }
  }
  core_->post_dropped_(std::move(dropped));
}

void PanelLine::stop_lane(const std::string& lane) {
  std::deque<Entry> dropped;
  {
    std::lock_guard lk(core_->m);
    auto it = core_->lanes.find(lane);
    if (it == core_->lanes.end()) return;
    dropped = core_->stop_lane_(it->second);
  }
  core_->post_dropped_(std::move(dropped));
}

bool PanelLine::leave(const std::function<void(const std::string&)>& finishing, Work farewell,
                      const std::string& farewell_what) {
  // True at once when there is no farewell. Otherwise the farewell job sets it under m, even when
  // it throws, so the wait in leave ends either way.
  auto farewell_done = std::make_shared<bool>(!farewell);
  {
    std::lock_guard lk(core_->m);
    core_->open = false;
  }
  // The line is closed before stop(), so nothing new can be queued between the stop and the
  // farewell.
  stop();
  if (farewell) {
    std::lock_guard lk(core_->m);
    if (!core_->shut) {
      // The farewell goes straight onto the queue, because post_ now drops work on a closed line.
      auto& lane = core_->lanes[MAIN_LANE];
      Entry entry{[work = std::move(farewell), farewell_done, core = core_.get()] {
                    try {
                      work();
                    } catch (...) {
                      std::lock_guard lk(core->m);
                      *farewell_done = true;
                      throw;
                    }
                    std::lock_guard lk(core->m);
                    *farewell_done = true;
                  },
                  {}, nullptr, farewell_what, 1, true};
      lane.jobs.push_back(std::move(entry));
      core_->start_if_needed_(MAIN_LANE);
    } else {
      *farewell_done = true;
    }
  }
  // On one of its own workers, leave must not wait for itself, so it only reports whether a write
  // is open.
  if (on_worker()) return !core_->write_running_();
  std::unique_lock lk(core_->m);
  std::string what = farewell_what;
  int sets = 1;
  if (*farewell_done && !core_->write_running_(&what, &sets)) return true;
  if (finishing) {
    lk.unlock();
    finishing(what);
    lk.lock();
  }
  // The farewell waits behind the write that was running.
  const double bound = write_bound_s(sets) + (*farewell_done ? 0.0 : write_bound_s(1));
  const auto deadline = process_clock().now() + seconds(bound);
  const bool done = process_clock().wait_until(
      lk, core_->cv, deadline, [&] { return *farewell_done && !core_->write_running_(); });
  if (!done) core_->logger->error("{}: still busy with {} after {:.0f} s; left it", core_->name, what, bound);
  return done;
}

void PanelLine::reopen() {
  std::lock_guard lk(core_->m);
  if (!core_->shut) core_->open = true;
}

bool PanelLine::is_open() const {
  std::lock_guard lk(core_->m);
  return core_->open && !core_->shut;
}

void PanelLine::shut_down() {
  {
    std::lock_guard lk(core_->m);
    if (core_->shut) return;
  }
  leave();
  std::vector<OmbrixThread> threads;
  {
    std::lock_guard lk(core_->m);
    core_->shut = true;
    core_->alive.reset();
    // Running jobs get both requests at once, without the grace that stop() gives.
    for (auto& [_, lane] : core_->lanes) {
      if (lane.running && lane.running->state) {
        lane.running->state->request_stop();
        lane.running->state->request_forced_stop();
      }
    }
    threads = core_->threads;
  }
  const auto self = OmbrixThread::current();
  // The workers run the panel's code: every one ends before the panel goes.
  for (auto& t : threads) {
    // When shut_down runs on one of the line's own threads, it skips joining that thread.
    if (self && t == *self) continue;
    t.stop_state()->request_stop();
    t.stop_state()->request_forced_stop();
    t.join();
  }
}

void PanelLine::forget(const void* owner) {
  // The owner is going: its jobs go without their continuations.
  std::deque<Entry> gone;
  std::unique_lock lk(core_->m);
  for (auto& [_, lane] : core_->lanes) {
    auto d = Core::take_(lane, owner, false);
    std::move(d.begin(), d.end(), std::back_inserter(gone));
  }
  // On any worker of this line, forget only drops the jobs; waiting there could wait on the
  // calling job itself.
  if (t_running && t_running->core == core_.get()) {
    lk.unlock();
    return;
  }
  // Waits with no time limit until no lane runs one of owner's jobs. It is woken each time a job
  // or a write section ends.
  core_->cv.wait(lk, [&] {
    for (const auto& [_, lane] : core_->lanes)
      if (lane.running && lane.running->owner == owner) return false;
    return true;
  });
}

bool PanelLine::busy() const {
  std::lock_guard lk(core_->m);
  for (const auto& [_, lane] : core_->lanes)
    if (lane.running || !lane.jobs.empty()) return true;
  return false;
}

bool PanelLine::on_worker() const { return t_running && t_running->core == core_.get(); }

std::string PanelLine::writing() const {
  std::lock_guard lk(core_->m);
  std::string what;
  core_->write_running_(&what);
  return what;
}

}  // namespace ombrix
