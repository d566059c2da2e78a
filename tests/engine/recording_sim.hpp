#pragma once
// A simulated widget served on a pty from its own thread that also records
// every RDM request it took from the host, in order, and can tell how much
// CPU time its thread has used (so a measurement can leave the simulator out).

#include <pthread.h>
#include <time.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/lib/pty_server.hpp"

namespace ombrix::test {

inline double thread_cpu_seconds(clockid_t id) {
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time of the calling thread.
inline double this_thread_cpu_seconds() { return thread_cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }

class RecordingSim {
 public:
  explicit RecordingSim(sim::LineConfig config) : server_(std::move(config)) {
    if (!server_.open()) throw std::runtime_error(server_.error());
    // Set before the serving thread exists, so the hook needs no guard of its own.
    server_.widget().on_rdm_frame = [this](const Bytes& frame, bool from_line) {
      if (from_line) return;
      Bytes b{0xCC};
      b.insert(b.end(), frame.begin(), frame.end());
      std::lock_guard lk(m_);
      requests_.push_back(std::move(b));
    };
    thread_ = std::thread([this] { server_.run(); });
    pthread_getcpuclockid(thread_.native_handle(), &cpu_clock_);
  }
  ~RecordingSim() { stop(); }
  RecordingSim(const RecordingSim&) = delete;
  RecordingSim& operator=(const RecordingSim&) = delete;

  // Stops serving; the widget and line can then be inspected safely.
  void stop() {
    if (thread_.joinable()) {
      sim_cpu_at_stop_ = sim_cpu_seconds();
      server_.stop();
      thread_.join();
    }
  }

  const std::string& port() { return server_.port(); }
  sim::PtyServer& server() { return server_; }
  sim::SimLine& line() { return server_.line(); }

  // The RDM requests taken so far, start code first.
  std::vector<Bytes> requests() const {
    std::lock_guard lk(m_);
    return requests_;
  }
  std::size_t request_count() const {
    std::lock_guard lk(m_);
    return requests_.size();
  }
  void clear_requests() {
    std::lock_guard lk(m_);
    requests_.clear();
  }

  // CPU time the serving thread has used.
  double sim_cpu_seconds() const {
    return thread_.joinable() ? thread_cpu_seconds(cpu_clock_) : sim_cpu_at_stop_;
  }

 private:
  sim::PtyServer server_;
  mutable std::mutex m_;
  std::vector<Bytes> requests_;
  std::thread thread_;
  clockid_t cpu_clock_{};
  double sim_cpu_at_stop_ = 0;
};

}  // namespace ombrix::test
