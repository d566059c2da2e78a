#pragma once
// Network namespaces made by a test for Art-Net traffic, so that nothing
// reaches the machine's real interfaces and concurrent runs never meet: two
// namespaces joined by a veth pair (the nodes' side with many addresses, the
// controller's side with one), named after the process, removed when the
// object goes and, should a run have crashed, by the next run. A thread
// enters a namespace with InNetns; a private namespace with only loopback
// serves tests that need no second side.

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace ombrix::test {

inline constexpr const char* NETNS_PREFIX = "ombx-an-";
inline constexpr const char* NETNS_DIR = "/run/netns";

inline platform::ProcessResult run_ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions o;
  o.timeout = std::chrono::seconds(30);
  o.merge_stderr = true;
  return platform::run_process(argv, o);
}

// Why this machine cannot give a test its own namespaces; empty when it can.
inline std::string netns_unavailable() {
  if (geteuid() != 0) return "network namespaces need root (the test runs as an ordinary user)";
  auto r = run_ip({"netns", "list"});
  if (!r.started || r.exit_code != 0) return "'ip netns' is not available (package iproute2): " + r.output + r.error;
  return {};
}

// Namespaces left by runs of this kind that crashed: their process is gone.
inline void remove_stale_netns() {
  DIR* d = opendir(NETNS_DIR);
  if (!d) return;
  std::vector<std::string> stale;
  const std::string prefix = NETNS_PREFIX;
  while (auto* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    pid_t pid = static_cast<pid_t>(std::atoi(name.c_str() + prefix.size()));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) stale.push_back(name);
  }
  closedir(d);
  for (auto& n : stale) run_ip({"netns", "del", n});
}

// The calling thread in namespace `name` for the life of the object (or for
// good, with keep()).
class InNetns {
 public:
  explicit InNetns(const std::string& name) {
    previous_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = ::open((std::string(NETNS_DIR) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = previous_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
  }
  ~InNetns() {
    if (ok_ && previous_ >= 0) setns(previous_, CLONE_NEWNET);
    if (previous_ >= 0) ::close(previous_);
  }
  InNetns(const InNetns&) = delete;
  InNetns& operator=(const InNetns&) = delete;
  bool ok() const { return ok_; }

 private:
  int previous_ = -1;
  bool ok_ = false;
};

// Moves the calling thread into `name` for good (a server thread).
inline bool enter_netns(const std::string& name) {
  int fd = ::open((std::string(NETNS_DIR) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return ok;
}

// Two namespaces joined by a veth pair, on one /16 network.
class NetnsPair {
 public:
  NetnsPair(const std::string& ctl_ip, const std::vector<std::string>& node_ips, int prefix_len = 16) {
    static std::atomic<int> seq{0};
    remove_stale_netns();
    const std::string base = std::string(NETNS_PREFIX) + std::to_string(getpid()) + "-" + std::to_string(seq++);
    node_ns_ = base + "-n";
    ctl_ns_ = base + "-c";
    auto step = [this](const std::vector<std::string>& args) {
      if (!error_.empty()) return;
      auto r = run_ip(args);
      if (!r.started || r.exit_code != 0) error_ = "ip " + join(args) + ": " + r.output + r.error;
    };
    step({"netns", "add", node_ns_});
    if (error_.empty()) made_node_ = true;
    step({"netns", "add", ctl_ns_});
    if (error_.empty()) made_ctl_ = true;
    step({"link", "add", "vnodes", "netns", node_ns_, "type", "veth", "peer", "name", "vctl", "netns", ctl_ns_});
    std::string batch = "link set lo up\nlink set vnodes up\n";
    for (auto& ip : node_ips) batch += "addr add " + ip + "/" + std::to_string(prefix_len) + " brd + dev vnodes\n";
    auto file = std::filesystem::temp_directory_path() / (base + ".ip");
    std::ofstream(file) << batch;
    step({"-n", node_ns_, "-batch", file.string()});
    std::filesystem::remove(file);
    step({"-n", ctl_ns_, "link", "set", "lo", "up"});
    step({"-n", ctl_ns_, "addr", "add", ctl_ip + "/" + std::to_string(prefix_len), "brd", "+", "dev", "vctl"});
    step({"-n", ctl_ns_, "link", "set", "vctl", "up"});
  }
  ~NetnsPair() {
    if (made_node_) run_ip({"netns", "del", node_ns_});  // takes the veth pair with it
    if (made_ctl_) run_ip({"netns", "del", ctl_ns_});
  }
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& node_ns() const { return node_ns_; }
  const std::string& ctl_ns() const { return ctl_ns_; }
  // The controller's side of the link, for captures.
  static constexpr const char* CTL_LINK = "vctl";

 private:
  static std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& a : v) s += (s.empty() ? "" : " ") + a;
    return s;
  }
  std::string node_ns_, ctl_ns_, error_;
  bool made_node_ = false, made_ctl_ = false;
};

}  // namespace ombrix::test
