#pragma once
// A simulated widget served on a pty from its own thread that also records
// every RDM request it took from the host, in order, and every transaction it
// put on the line (with its times and least line time), and can tell how much
// CPU time its thread has used (so a measurement can leave the simulator out).

#include <pthread.h>
#include <time.h>

#include <filesystem>
#include <mutex>
#include <optional>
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
  // `link`: a symlink to the pty, for a host that looks for its port by name.
  explicit RecordingSim(sim::LineConfig config, const std::optional<std::filesystem::path>& link = std::nullopt)
      : server_(std::move(config)) {
    if (!server_.open(link)) throw std::runtime_error(server_.error());
    // Set before the serving thread exists, so the hooks need no guard of their own.
    server_.widget().on_rdm_frame = [this](const Bytes& frame, bool from_line) {
      if (from_line) return;
      Bytes b{0xCC};
      b.insert(b.end(), frame.begin(), frame.end());
      std::lock_guard lk(m_);
      requests_.push_back(std::move(b));
    };
    server_.widget().on_transaction = [this](const sim::LineTransaction& x) {
      std::lock_guard lk(m_);
      transactions_.push_back(x);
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
    transactions_.clear();
  }

  // The transactions put on the line since the requests were last cleared.
  std::vector<sim::LineTransaction> transactions() const {
    std::lock_guard lk(m_);
    return transactions_;
  }

  // CPU time the serving thread has used.
  double sim_cpu_seconds() const {
    return thread_.joinable() ? thread_cpu_seconds(cpu_clock_) : sim_cpu_at_stop_;
  }

 private:
  sim::PtyServer server_;
  mutable std::mutex m_;
  std::vector<Bytes> requests_;
  std::vector<sim::LineTransaction> transactions_;
  std::thread thread_;
  clockid_t cpu_clock_{};
  double sim_cpu_at_stop_ = 0;
};

}  // namespace ombrix::test
