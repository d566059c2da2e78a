#pragma once
// The maker's Vantrel device: a USB-to-RS-485 adapter in front of a simulated
// line. It puts each raw frame the host writes on the line as it is (RDM
// requests, DMX frames of any start code) and hands back raw what the
// fixtures answer; it repeats nothing by itself. In its mode 0 it also
// answers a text menu (system information, subsystem health), which is what
// the tool's Vantrel panel shows. Answers come back as soon as the line
// gives them (a slow answer as late as the line's fault makes it): the
// adapter has no USB latency timer or frame pacing of its own to imitate.

#include <deque>
#include <string>

#include "sim/lib/raw_frame_splitter.hpp"
#include "sim/lib/sim_device.hpp"
#include "sim/lib/sim_line.hpp"

namespace ombrix::sim {

struct VantrelSettings {
  std::string serial = "VT-000042";
  std::string firmware = "2.3.1";
  int mode = 0;  // the menu answers only in mode 0
};

class VantrelSim final : public SimDevice {
 public:
  enum class Menu { Main, SystemInfo, SubsystemHealth };
  static constexpr const char* PRODUCT = "FT232R USB UART";

  VantrelSim(SimLine& line, VantrelSettings settings = {});

  Bytes feed(std::span<const std::uint8_t> bytes, TimePoint now) override;
  Bytes poll(TimePoint now) override;
  std::optional<TimePoint> next_event() const override;

  Menu menu() const { return menu_; }
  std::size_t rdm_frames() const { return rdm_frames_; }
  std::size_t dmx_frames() const { return dmx_frames_; }

  // The menu's answers (public for tests that check their sizes).
  std::string main_menu() const;
  std::string system_info(TimePoint now) const;
  std::string health_menu() const;
  std::string health_status(int item) const;

 private:
  void frame(RawFrame f, TimePoint now);
  void text(const std::string& command, TimePoint now);
  void send(TimePoint due, Bytes bytes);

  SimLine& line_;
  VantrelSettings settings_;
  RawFrameSplitter splitter_;
  Menu menu_ = Menu::Main;
  TimePoint started_{};
  bool started_set_ = false;
  std::size_t rdm_frames_ = 0;
  std::size_t dmx_frames_ = 0;

  struct Pending {
    TimePoint due;
    Bytes bytes;
  };
  std::deque<Pending> pending_;  // by due time
};

}  // namespace ombrix::sim
