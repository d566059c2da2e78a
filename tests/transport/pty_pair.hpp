#pragma once
// A pseudo terminal for the serial tests: the code under test opens the
// slave path as its port, the test plays the device on the master side.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix::test {

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
    char buf[128];
    if (::ptsname_r(master_, buf, sizeof buf) != 0) throw std::runtime_error("no pty name");
    slave_path_ = buf;
    // Termios requests on the master act on the slave: start raw, no echo.
    termios t{};
    ::tcgetattr(master_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master_, TCSANOW, &t);
    // Holding the slave open keeps the master usable while the port under
    // test is closed and reopened.
    hold_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyPair() {
    close_master();
    if (hold_ >= 0) ::close(hold_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  int master() const { return master_; }

  // The device sends.
  void send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("pty write failed");
      done += static_cast<std::size_t>(n);
    }
  }

  // What the port wrote, waiting until `count` bytes came or `wait` passed.
  std::vector<std::uint8_t> receive(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    std::vector<std::uint8_t> out;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (out.size() < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buf[1024];
      ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  // Waits until the port side has `count` bytes to read: the kernel moves
  // what the master wrote to the slave a moment later, not at once.
  void wait_delivered(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int n = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (hold_ >= 0 && ::ioctl(hold_, FIONREAD, &n) == 0 && static_cast<std::size_t>(n) >= count) return;
      ::usleep(1000);
    }
  }

  // Drops the slave side hold, so that the device vanishes with the master.
  void release_hold() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
  }

  // The device goes away (a widget unplugged).
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // The slave's termios as the port left it.
  termios slave_termios() const {
    termios t{};
    ::tcgetattr(hold_ >= 0 ? hold_ : master_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int hold_ = -1;
  std::string slave_path_;
};

}  // namespace ombrix::test
