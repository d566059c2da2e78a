#pragma once
// Serves a virtual widget (or another simulated USB device) on a pseudo-terminal: the host opens the slave side
// as its serial port. A thin layer over EnttecWidgetSim: it moves bytes and
// keeps time; unplugging closes the pty and plugging in opens a new one (the
// optional symlink follows the current one).

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sim/lib/dmx_monitor.hpp"
#include "sim/lib/enttec_widget_sim.hpp"
#include "sim/lib/pcap_writer.hpp"
#include "sim/lib/sim_line.hpp"

namespace ombrix::sim {

class PtyServer {
 public:
  // Makes the device in front of the line (again after each replug: a device
  // plugged in anew starts from its defaults); the Enttec widget the line
  // configuration names unless given.
  using DeviceMaker = std::function<std::unique_ptr<SimDevice>(SimLine& line, const LineConfig& config)>;

  explicit PtyServer(LineConfig config, DeviceMaker make_device = {});
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Opens the pty (and the symlink); false with `error()` set on failure.
  bool open(const std::optional<std::filesystem::path>& link = std::nullopt);
  const std::string& port() const { return port_; }
  const std::string& error() const { return error_; }

  // Serves until stop() (callable from a signal handler) is called.
  void run();
  void stop() { stop_.store(true); }
  // Unplugs the widget and plugs it in again after `for_s` seconds.
  void request_replug() { replug_.store(true); }

  // Writes every RDM frame the simulator sends to a pcap file (DLT 147).
  bool capture_to(const std::filesystem::path& file);
  // Called with the new port path after a replug.
  std::function<void(const std::string&)> on_port_changed;

  SimLine& line() { return *line_; }
  // The Enttec widget served (std::bad_cast when another device is).
  EnttecWidgetSim& widget() { return dynamic_cast<EnttecWidgetSim&>(*widget_); }
  SimDevice& device() { return *widget_; }
  // The DMX frames the host sent; kept across unplugging.
  DmxMonitor& monitor() { return monitor_; }

 private:
  bool open_pty();
  void close_pty();
  void make_widget();
  void write_out(const Bytes& b);
  void unplugged_for(double seconds);
  void publish_chain();

  LineConfig config_;
  std::unique_ptr<SimLine> line_;
  DeviceMaker make_device_;
  std::unique_ptr<SimDevice> widget_;
  std::unique_ptr<PcapWriter> pcap_;
  DmxMonitor monitor_;
  std::optional<std::filesystem::path> link_;
  int master_ = -1;
  int slave_ = -1;
  std::string port_;
  std::string error_;
  Bytes backlog_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> replug_{false};
};

}  // namespace ombrix::sim
