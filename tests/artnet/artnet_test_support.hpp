#pragma once
// Shared pieces of the Art-Net suites: counting logged lines, the loop pump, a
// private network namespace with only loopback, and scripted nodes on
// loopback addresses that record what the interface sends them.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "tests/support/netns.hpp"

namespace ombrix::test {

// Log records of a capture that contain `part`, of `level` (any level when trace).
inline int count_logged(log::ScopedCapture& cap, const std::string& part,
                        spdlog::level::level_enum level = spdlog::level::trace) {
  int n = 0;
  for (auto& r : cap.sink().records())
    if (r.message.find(part) != std::string::npos && (level == spdlog::level::trace || r.level == level)) ++n;
  return n;
}

// Drives the main loop until `done` holds or `limit` has passed (a bound on
// a hang, never a timing check).
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    main_io().run_one_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) main_io().run_one_for(std::chrono::milliseconds(5));
}

// This process in a network namespace of its own with only loopback up, so
// port 6454 on 127.0.0.x is nobody else's. Once per process; needs root.
inline std::string enter_private_netns() {
  static const std::string why = []() -> std::string {
    if (auto r = netns_unavailable(); !r.empty()) return r;
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    if (s >= 0) ::close(s);
    return ok ? "" : "cannot bring up loopback in the private namespace";
  }();
  return why;
}

// A node played by the test on a loopback address: records every datagram
// the interface sends to it and answers only what the test makes it send.
class ScriptedNode {
 public:
  explicit ScriptedNode(const std::string& ip) : ip_(ip), socket_(main_io()) {
    socket_.open(asio::ip::udp::v4());
    socket_.set_option(asio::socket_base::reuse_address(true));
    socket_.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4(ip), 6454));
    receive();
  }
  ~ScriptedNode() {
    asio::error_code ignored;
    socket_.close(ignored);
    pump_for(std::chrono::milliseconds(10));
  }
  const std::string& ip() const { return ip_; }

  // The datagrams received so far with this operation code.
  std::vector<Bytes> received(uint16_t opcode) const {
    std::vector<Bytes> out;
    for (auto& d : received_)
      if (d.size() >= 10 && (d[8] | d[9] << 8) == opcode) out.push_back(d);
    return out;
  }
  std::size_t count(uint16_t opcode) const { return received(opcode).size(); }
  void clear() { received_.clear(); }

  void send(const Bytes& packet, const std::string& to = "127.0.0.1") {
    socket_.send_to(asio::buffer(packet), asio::ip::udp::endpoint(asio::ip::make_address_v4(to), 6454));
  }

 private:
  void receive() {
    socket_.async_receive_from(asio::buffer(buf_), from_, [this](const asio::error_code& ec, std::size_t n) {
      if (ec) return;
      received_.emplace_back(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
      receive();
    });
  }
  std::string ip_;
  asio::ip::udp::socket socket_;
  std::array<uint8_t, 2048> buf_{};
  asio::ip::udp::endpoint from_;
  std::vector<Bytes> received_;
};

}  // namespace ombrix::test
