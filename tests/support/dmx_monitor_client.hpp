#pragma once
// The tests' end of ombrix-sim's side channel (--monitor PATH): what DMX
// frames reached the simulated line, as the simulator received them.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ombrix::test {

struct MonitoredFrame {
  int universe = 0;
  std::uint64_t seq = 0;
  double t_s = 0;  // simulator time of arrival
  int start_code = -1;
  std::vector<std::uint8_t> slots;  // after the start code
};

// One fixture of the simulated line in wiring order ("chain" request).
struct ChainFixture {
  int position = 0;  // 1 = nearest the widget
  std::string uid;
  int addressed = -1;  // FIXTURE_ADDRESSED mode
  std::string relay;   // "closed", "open" or "broken"
  int start_address = 0;
};

class DmxMonitorClient {
 public:
  DmxMonitorClient() = default;
  explicit DmxMonitorClient(std::filesystem::path path) : path_(std::move(path)) {}
  ~DmxMonitorClient() { disconnect(); }
  DmxMonitorClient(const DmxMonitorClient&) = delete;
  DmxMonitorClient& operator=(const DmxMonitorClient&) = delete;

  void set_path(std::filesystem::path path) {
    disconnect();
    path_ = std::move(path);
  }

  // The answer lines of one request, without the closing "end"; nullopt
  // when the simulator cannot be reached.
  std::optional<std::vector<std::string>> ask(const std::string& request) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !connect_()) return std::nullopt;
      std::string line = request + "\n";
      if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        std::vector<std::string> out;
        std::string l;
        while (read_line_(l)) {
          if (l == "end") return out;
          out.push_back(l);
        }
      }
      disconnect();
    }
    return std::nullopt;
  }

  std::vector<MonitoredFrame> frames(int universe = 0, std::uint64_t after = 0) {
    std::vector<MonitoredFrame> out;
    if (auto lines = ask("frames " + std::to_string(universe) + " " + std::to_string(after)))
      for (const auto& l : *lines)
        if (auto f = parse(l)) out.push_back(std::move(*f));
    return out;
  }
  std::optional<MonitoredFrame> last(int universe = 0) {
    auto lines = ask("last " + std::to_string(universe));
    if (!lines || lines->empty()) return std::nullopt;
    return parse(lines->front());
  }
  std::uint64_t count(int universe = 0) {
    auto lines = ask("count " + std::to_string(universe));
    if (!lines || lines->empty()) return 0;
    std::istringstream in(lines->front());
    std::string word;
    int u = 0;
    std::uint64_t n = 0;
    in >> word >> u >> n;
    return n;
  }
  bool clear() { return ask("clear").has_value(); }

  // The fixtures in wiring order as the simulator holds them now.
  std::vector<ChainFixture> chain() {
    std::vector<ChainFixture> out;
    if (auto lines = ask("chain"))
      for (const auto& l : *lines) {
        std::istringstream in(l);
        std::string word;
        ChainFixture c;
        if (in >> word >> c.position >> c.uid >> c.addressed >> c.relay >> c.start_address && word == "fixture")
          out.push_back(c);
      }
    return out;
  }

  // Waits (real time, bounded) until `n` frames have arrived in all.
  bool wait_for_count(std::uint64_t n, std::chrono::milliseconds limit = std::chrono::seconds(10),
                      int universe = 0) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (count(universe) < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  static std::optional<MonitoredFrame> parse(const std::string& line) {
    std::istringstream in(line);
    std::string word, sc, hex;
    MonitoredFrame f;
    std::size_t len = 0;
    if (!(in >> word >> f.universe >> f.seq >> f.t_s >> sc >> len) || word != "frame") return std::nullopt;
    in >> hex;
    f.start_code = std::stoi(sc, nullptr, 16);
    if (hex.size() != 2 * len) return std::nullopt;
    for (std::size_t i = 0; i < len; ++i) f.slots.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16)));
    return f;
  }

  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buf_.clear();
  }

 private:
  bool connect_() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.string().size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      disconnect();
      return false;
    }
    timeval tv{10, 0};  // a simulator that stopped answering fails the request, not the whole run
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return true;
  }

  bool read_line_(std::string& line) {
    while (true) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      char tmp[65536];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }

  std::filesystem::path path_;
  int fd_ = -1;
  std::string buf_;
};

}  // namespace ombrix::test
