#include "sim/lib/monitor_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace ombrix::sim {

MonitorSocket::~MonitorSocket() {
  if (thread_.joinable()) {
    char c = 'q';
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

bool MonitorSocket::open(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof addr.sun_path) {
    error_ = "monitor socket path too long: " + path.string();
    return false;
  }
  std::strcpy(addr.sun_path, path.c_str());
  std::error_code ec;
  if (std::filesystem::is_socket(path, ec)) std::filesystem::remove(path, ec);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0) {
    error_ = "cannot serve the monitor socket " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  if (::pipe(wake_) != 0) {
    error_ = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { run_(); });
  return true;
}

void MonitorSocket::run_() {
  std::map<int, std::string> clients;  // fd -> bytes of an unfinished request line
  while (true) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, pending] : clients) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) clients[c];
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      char buf[1024];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fd);
        clients.erase(fd);
        continue;
      }
      auto& pending = clients[fd];
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string answer = monitor_.answer(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        // Answers are small next to the socket's buffer except for long
        // histories; write them out whole.
        std::size_t off = 0;
        while (off < answer.size()) {
          ssize_t w = ::write(fd, answer.data() + off, answer.size() - off);
          if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            break;
          }
          off += static_cast<std::size_t>(w);
        }
      }
    }
  }
}

}  // namespace ombrix::sim
