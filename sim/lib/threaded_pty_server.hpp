#pragma once
// A simulated widget served on a pty from its own thread, for programs and
// tests that drive the line in-process.

#include <stdexcept>
#include <string>
#include <thread>

#include "sim/lib/pty_server.hpp"

namespace ombrix::sim {

class ThreadedPtyServer {
 public:
  explicit ThreadedPtyServer(LineConfig config, PtyServer::DeviceMaker make_device = {})
      : server_(std::move(config), std::move(make_device)) {
    if (!server_.open()) throw std::runtime_error(server_.error());
    thread_ = std::thread([this] { server_.run(); });
  }
  ~ThreadedPtyServer() { stop(); }
  ThreadedPtyServer(const ThreadedPtyServer&) = delete;
  ThreadedPtyServer& operator=(const ThreadedPtyServer&) = delete;

  // Stops serving; the widget and line can then be inspected safely.
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  const std::string& port() { return server_.port(); }
  PtyServer& server() { return server_; }

 private:
  PtyServer server_;
  std::thread thread_;
};

}  // namespace ombrix::sim
