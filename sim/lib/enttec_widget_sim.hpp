#pragma once
// A virtual Enttec DMX USB Pro or USB Pro Mk2 widget (port 1 of Enttec's
// published widget API) in front of a simulated line. Host bytes go in, the
// widget's answers come out; time is passed in, so the whole widget runs
// without a port or a thread.

#include <deque>
#include <functional>
#include <optional>

#include "sim/lib/line_config.hpp"
#include "sim/lib/sim_line.hpp"
#include "sim/lib/widget_framer.hpp"

namespace ombrix::sim {

enum WidgetLabel : std::uint8_t {
  LABEL_REPROGRAM_FIRMWARE = 1,
  LABEL_PROGRAM_FLASH_PAGE = 2,
  LABEL_GET_WIDGET_PARAMETERS = 3,
  LABEL_SET_WIDGET_PARAMETERS = 4,
  LABEL_RECEIVED_DMX = 5,
  LABEL_OUTPUT_ONLY_SEND_DMX = 6,
  LABEL_RDM_SEND_DMX = 7,
  LABEL_RECEIVE_DMX_ON_CHANGE = 8,
  LABEL_GET_WIDGET_SERIAL_NUMBER = 10,
  LABEL_DISCOVERY_REQUEST = 11,
  LABEL_RDM_TIMEOUT = 12,
  LABEL_HARDWARE_VERSION = 14,
};

class EnttecWidgetSim {
 public:
  static constexpr std::size_t FIRMWARE_IMAGE_SIZE = 6144;
  static constexpr std::size_t FLASH_PAGE_SIZE = 64;

  EnttecWidgetSim(SimLine& line, WidgetKind kind, std::uint16_t firmware, std::uint32_t serial);

  // Host bytes in, widget bytes out (answers that are due at once).
  Bytes feed(std::span<const std::uint8_t> bytes, TimePoint now);
  // Answers that have become due, and the repeated DMX output.
  Bytes poll(TimePoint now);
  // When poll() next has something to do.
  std::optional<TimePoint> next_event() const;

  std::uint16_t firmware() const { return firmware_; }
  bool reprogramming() const { return reprogramming_; }
  const Bytes& flashed_image() const { return flashed_; }
  std::uint8_t break_time() const { return break_; }
  std::uint8_t mab_time() const { return mab_; }
  std::uint8_t rate() const { return rate_; }
  bool dmx_output_active() const { return output_.has_value(); }
  std::size_t dmx_frames_sent() const { return frames_sent_; }

  // Every RDM frame the widget puts on the line or hands back, without its
  // start code (for captures). `from_line` is true for fixture answers.
  std::function<void(const Bytes& frame, bool from_line)> on_rdm_frame;
  // Every DMX frame the host sends (start code first, any start code but
  // RDM's), once, as it arrives; not the widget's repetitions of it.
  std::function<void(const Bytes& frame, TimePoint now)> on_host_dmx;

  // The version the widget runs after a firmware reprogramming.
  void set_flashed_firmware(std::uint16_t v) { flashed_firmware_ = v; }

 private:
  void handle(const WidgetMessage& m, TimePoint now, Bytes& out);
  void rdm_request(const Bytes& data, bool discovery, TimePoint now, Bytes& out);
  void finish_reprogramming();
  bool quiet_after_discovery() const;
  void emit(Bytes& out, std::uint8_t label, std::span<const std::uint8_t> data = {}) const;

  SimLine& line_;
  WidgetKind kind_;
  std::uint16_t firmware_;
  std::uint16_t flashed_firmware_ = 0x0204;
  std::uint32_t serial_;
  WidgetFramer framer_;
  std::uint8_t break_ = 9, mab_ = 1, rate_ = 40;

  std::optional<Bytes> output_;
  TimePoint next_frame_{};
  std::size_t frames_sent_ = 0;

  struct Pending {
    TimePoint due;
    Bytes bytes;
  };
  std::deque<Pending> pending_;

  bool reprogramming_ = false;
  Bytes flashing_;
  Bytes flashed_;
};

}  // namespace ombrix::sim
