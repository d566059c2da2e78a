#include "sim/lib/pty_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix::sim {

namespace {
auto logger() {
  static auto l = ombrix::log::get("PtyServer");
  return l;
}
TimePoint now() { return std::chrono::steady_clock::now(); }
}  // namespace

PtyServer::PtyServer(LineConfig config, DeviceMaker make_device)
    : config_(std::move(config)), make_device_(std::move(make_device)) {
  line_ = std::make_unique<SimLine>(config_);
  make_widget();
}

PtyServer::~PtyServer() {
  close_pty();
  if (link_) {
    std::error_code ec;
    std::filesystem::remove(*link_, ec);
  }
}

void PtyServer::make_widget() {
  if (make_device_) {
    widget_ = make_device_(*line_, config_);
  } else {
    auto w = std::make_unique<EnttecWidgetSim>(*line_, config_.widget, config_.firmware(), config_.widget_serial);
    w->on_rdm_frame = [this](const Bytes& frame, bool from_line) {
      if (pcap_ && from_line) pcap_->write(frame);
    };
    widget_ = std::move(w);
  }
  widget_->on_host_dmx = [this](const Bytes& frame, TimePoint t) { monitor_.record(0, frame, t); };
}

bool PtyServer::capture_to(const std::filesystem::path& file) {
  pcap_ = std::make_unique<PcapWriter>(file);
  return pcap_->ok();
}

bool PtyServer::open_pty() {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    error_ = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    if (m >= 0) ::close(m);
    return false;
  }
  const char* name = ptsname(m);
  if (!name) {
    error_ = "cannot name the pseudo-terminal";
    ::close(m);
    return false;
  }
  std::string path = name;
  // Hold the slave open ourselves, so that the master survives the host
  // closing and reopening its port.
  int s = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (s < 0) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    ::close(m);
    return false;
  }
  termios t{};
  if (tcgetattr(s, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, B57600);
    cfsetospeed(&t, B57600);
    tcsetattr(s, TCSANOW, &t);
  }
  // Serial services often run as their own user.
  ::chmod(path.c_str(), 0666);
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  master_ = m;
  slave_ = s;
  port_ = path;
  backlog_.clear();
  if (link_) {
    auto tmp = link_->string() + ".new";
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    std::filesystem::create_symlink(path, tmp, ec);
    if (!ec) std::filesystem::rename(tmp, *link_, ec);
    if (ec) {
      error_ = "cannot create the link " + link_->string() + ": " + ec.message();
      return false;
    }
  }
  logger()->info("Serving widget on {}", port_);
  return true;
}

void PtyServer::close_pty() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

bool PtyServer::open(const std::optional<std::filesystem::path>& link) {
  link_ = link;
  // The chain is there to be asked for as soon as the port is.
  publish_chain();
  return open_pty();
}

void PtyServer::write_out(const Bytes& b) {
  backlog_.insert(backlog_.end(), b.begin(), b.end());
  while (!backlog_.empty() && master_ >= 0) {
    ssize_t n = ::write(master_, backlog_.data(), backlog_.size());
    if (n <= 0) break;  // the host is not reading: keep the rest
    backlog_.erase(backlog_.begin(), backlog_.begin() + n);
  }
}

void PtyServer::unplugged_for(double seconds) {
  logger()->info("Widget unplugged");
  close_pty();
  if (link_) {
    std::error_code ec;
    std::filesystem::remove(*link_, ec);
  }
  auto until = now() + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
  while (!stop_.load() && now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (stop_.load()) return;
  // A widget that is plugged in again starts from its defaults; the
  // fixtures on the line keep theirs.
  make_widget();
  if (!open_pty()) {
    logger()->error("{}", error_);
    stop_.store(true);
    return;
  }
  logger()->info("Widget plugged in again on {}", port_);
  if (on_port_changed) on_port_changed(port_);
}

void PtyServer::publish_chain() {
  std::vector<ChainEntry> chain;
  auto t = now();
  for (const auto& f : line_->fixtures())
    chain.push_back({f->uid(), f->addressed(), f->relay_closed(t), f->relay_broken(), f->start_address()});
  monitor_.set_chain(std::move(chain));
}

void PtyServer::run() {
  const auto& f = config_.faults;
  auto start = now();
  auto secs = [](double s) { return std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s)); };
  std::optional<TimePoint> unplug_at;
  if (f.unplug_after_s > 0) unplug_at = start + secs(f.unplug_after_s);
  std::uint8_t buf[4096];
  // The chain is published after every request the fixtures heard, and now
  // and then for relays that close when a fixture has restarted.
  auto published = start;
  while (!stop_.load()) {
    if (replug_.exchange(false) || (unplug_at && now() >= *unplug_at)) {
      if (unplug_at && now() >= *unplug_at)
        unplug_at = f.unplug_every_s > 0 ? std::optional(*unplug_at + secs(f.unplug_every_s)) : std::nullopt;
      unplugged_for(f.unplug_for_s);
      continue;
    }
    // Wake when the widget next has something to do, to the microsecond:
    // with real timing its answers are due at exact line times.
    auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(10));
    if (auto t = widget_->next_event())
      wait = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(*t - now()),
                        std::chrono::nanoseconds::zero(), wait);
    timespec ts{static_cast<time_t>(wait.count() / 1'000'000'000), static_cast<long>(wait.count() % 1'000'000'000)};
    pollfd p{master_, static_cast<short>(POLLIN | (backlog_.empty() ? 0 : POLLOUT)), 0};
    int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        write_out(widget_->feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)), now()));
        published = TimePoint{};
      }
    }
    write_out(widget_->poll(now()));
    if (now() - published > std::chrono::milliseconds(50)) {
      publish_chain();
      published = now();
    }
  }
  logger()->info("Stopped");
}

}  // namespace ombrix::sim
