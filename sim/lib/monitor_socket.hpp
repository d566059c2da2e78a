#pragma once
// The simulator's side channel: a Unix stream socket on which tests ask the
// DMX monitor what reached the line ("last", "frames", "count", "clear"; see
// DmxMonitor::answer). One request per line; any number of clients.

#include <filesystem>
#include <string>
#include <thread>

#include "sim/lib/dmx_monitor.hpp"

namespace ombrix::sim {

class MonitorSocket {
 public:
  explicit MonitorSocket(DmxMonitor& monitor) : monitor_(monitor) {}
  ~MonitorSocket();
  MonitorSocket(const MonitorSocket&) = delete;
  MonitorSocket& operator=(const MonitorSocket&) = delete;

  // Creates the socket at `path` (replacing a stale one) and serves it from
  // a thread of its own; false with `error()` set on failure.
  bool open(const std::filesystem::path& path);
  const std::string& error() const { return error_; }

 private:
  void run_();

  DmxMonitor& monitor_;
  std::filesystem::path path_;
  std::string error_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace ombrix::sim
