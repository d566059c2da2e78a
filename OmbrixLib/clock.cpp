#include "OmbrixLib/clock.hpp"

#include <atomic>

namespace ombrix {
namespace {
SystemClock g_system_clock;
std::atomic<Clock*> g_clock{&g_system_clock};
}  // namespace

Clock& process_clock() { return *g_clock.load(); }

ScopedClock::ScopedClock(Clock& c) : previous_(g_clock.exchange(&c)) {}
ScopedClock::~ScopedClock() { g_clock.store(previous_); }

Clock::time_point VirtualClock::now() const {
  std::lock_guard lk(m_);
  return now_;
}

bool VirtualClock::wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable&, time_point deadline,
                              const std::function<bool()>& pred) {
  if (pred()) return true;
  {
    std::lock_guard g(m_);
    if (deadline > now_) now_ = deadline;
  }
  (void)lk;
  return pred();
}

void VirtualClock::advance(duration d) {
  std::lock_guard lk(m_);
  now_ += d;
}

}  // namespace ombrix
