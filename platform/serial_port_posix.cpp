// Serial ports on Linux through termios2, which takes any baud rate (DMX
// needs 250000) with BOTHER. <asm/termbits.h> and <termios.h> define the
// same names differently, so this unit stays off <termios.h> and does
// through ioctl what the termios functions would do.

#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "OmbrixLib/logging_config.hpp"
#include "platform/serial_port.hpp"

namespace ombrix::platform {

namespace {

std::string os_error(const std::string& what, const std::string& port, int err) {
  return what + " " + port + ": [Errno " + std::to_string(err) + "] " + std::strerror(err);
}

int fd_of(std::intptr_t h) { return static_cast<int>(h); }

int poll_ms(std::chrono::milliseconds wait) {
  auto ms = wait.count();
  return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1000 * 60));
}

void make_raw(termios2& t, int baudrate, int stop_bits, bool custom_speed) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (stop_bits == 2) t.c_cflag |= CSTOPB;
  if (custom_speed) {
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baudrate);
    t.c_ospeed = static_cast<speed_t>(baudrate);
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

}  // namespace

SerialDevice::SerialDevice(const std::string& name, int baudrate, int stop_bits) : handle_(-1), name_(name) {
  int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw SerialError(os_error("could not open port", name, errno));

  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) {
    int err = errno;
    ::close(fd);
    throw SerialError(os_error("could not configure port", name, err));
  }
  const termios2 original = t;
  make_raw(t, baudrate, stop_bits, true);
  if (::ioctl(fd, TCSETS2, &t) != 0) {
    // Pseudo terminals and some adapters refuse an arbitrary rate; the rest of
    // the set-up still matters, so keep the port's own rate and carry on.
    int err = errno;
    log::get("SerialPort")
        ->debug("{}: baud rate {} not accepted ({}), keeping the port's rate", name, baudrate, std::strerror(err));
    t = original;
    make_raw(t, baudrate, stop_bits, false);
    if (::ioctl(fd, TCSETS2, &t) != 0) {
      err = errno;
      ::close(fd);
      throw SerialError(os_error("could not configure port", name, err));
    }
  } else {
    termios2 check{};
    if (::ioctl(fd, TCGETS2, &check) == 0 && check.c_ospeed != static_cast<speed_t>(baudrate))
      log::get("SerialPort")->debug("{}: baud rate {} reads back as {}", name, baudrate, check.c_ospeed);
  }
  handle_ = fd;
}

SerialDevice::~SerialDevice() {
  if (handle_ >= 0) ::close(fd_of(handle_));
}

std::size_t SerialDevice::read_some(std::uint8_t* buf, std::size_t max, std::chrono::milliseconds wait) {
  if (max == 0) return 0;
  pollfd p{fd_of(handle_), POLLIN, 0};
  int r = ::poll(&p, 1, poll_ms(wait));
  if (r < 0) {
    if (errno == EINTR) return 0;
    throw SerialError(os_error("read failed on", name_, errno));
  }
  if (r == 0) return 0;
  if (p.revents & POLLNVAL) throw SerialError("read failed on " + name_ + ": port closed");
  ssize_t n = ::read(fd_of(handle_), buf, max);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (n < 0) throw SerialError(os_error("read failed on", name_, errno));
  // Ready but nothing to read: the device has gone.
  throw SerialError("device reports readiness to read but returned no data (device disconnected?): " + name_);
}

std::size_t SerialDevice::write_some(const std::uint8_t* buf, std::size_t n, std::chrono::milliseconds wait) {
  if (n == 0) return 0;
  pollfd p{fd_of(handle_), POLLOUT, 0};
  int r = ::poll(&p, 1, poll_ms(wait));
  if (r < 0) {
    if (errno == EINTR) return 0;
    throw SerialError(os_error("write failed on", name_, errno));
  }
  if (r == 0) return 0;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) throw SerialError("write failed on " + name_ + ": device disconnected");
  ssize_t w = ::write(fd_of(handle_), buf, n);
  if (w >= 0) return static_cast<std::size_t>(w);
  if (errno == EAGAIN || errno == EINTR) return 0;
  throw SerialError(os_error("write failed on", name_, errno));
}

void SerialDevice::drain() {
  // TCSBRK with a non-zero argument is tcdrain(): wait until the output is sent.
  if (::ioctl(fd_of(handle_), TCSBRK, 1) != 0 && errno != EINTR)
    throw SerialError(os_error("drain failed on", name_, errno));
}

std::size_t SerialDevice::available() {
  int n = 0;
  if (::ioctl(fd_of(handle_), FIONREAD, &n) != 0) throw SerialError(os_error("could not query", name_, errno));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void SerialDevice::discard_input() {
  if (::ioctl(fd_of(handle_), TCFLSH, TCIFLUSH) != 0) throw SerialError(os_error("flush failed on", name_, errno));
}

void SerialDevice::discard_output() {
  // Only bytes still queued for the line are dropped. A pty reports none
  // queued: what its slave wrote already sits in the master's input, and
  // flushing would destroy bytes the other side has in effect received.
  int queued = 0;
  if (::ioctl(fd_of(handle_), TIOCOUTQ, &queued) == 0 && queued == 0) return;
  if (::ioctl(fd_of(handle_), TCFLSH, TCOFLUSH) != 0) throw SerialError(os_error("flush failed on", name_, errno));
}

void SerialDevice::set_break(bool on) {
  if (::ioctl(fd_of(handle_), on ? TIOCSBRK : TIOCCBRK) != 0)
    throw SerialError(os_error("could not set break on", name_, errno));
}

}  // namespace ombrix::platform
