#pragma once
// A virtual Enttec DMX USB Pro or USB Pro Mk2 widget (port 1 of Enttec's
// published widget API) in front of a simulated line. Host bytes go in, the
// widget's answers come out; time is passed in, so the whole widget runs
// without a port or a thread. With real timing the widget handles one message
// after the other, puts each frame on the line for its line time after the
// E1.20 wait behind the packet before, hears answers after the fixture's
// turnaround, sends its DMX output at its refresh rate, and its answers reach
// the host through the latency timer of its USB chip.

#include <atomic>
#include <deque>
#include <functional>
#include <optional>

#include "sim/lib/line_config.hpp"
#include "sim/lib/line_timing.hpp"
#include "sim/lib/sim_device.hpp"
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

// One frame the widget put on the line at the host's request, for counters
// and measurements.
struct LineTransaction {
  enum class Kind { DiscoveryBranch, Mute, UnMute, Get, Set, OtherRdm, NonRdm };
  Kind kind = Kind::OtherRdm;
  bool broadcast = false;
  bool answered = false;
  TimePoint start;        // the request went on the line (with instant timing: was handled)
  TimePoint ready;        // the widget had its answer or time-out message for the host
  TimePoint reply_at;     // which reached the host (after the USB latency)
  TimePoint line_free;    // the line could take the widget's next packet
  double min_line_s = 0;  // least line time: request, turnaround, answer, the controller's wait
};

class EnttecWidgetSim final : public SimDevice {
 public:
  static constexpr std::size_t FIRMWARE_IMAGE_SIZE = 6144;
  static constexpr std::size_t FLASH_PAGE_SIZE = 64;

  EnttecWidgetSim(SimLine& line, WidgetKind kind, std::uint16_t firmware, std::uint32_t serial);

  // Host bytes in, widget bytes out (answers that are due at once).
  Bytes feed(std::span<const std::uint8_t> bytes, TimePoint now) override;
  // Answers that have become due, and the repeated DMX output.
  Bytes poll(TimePoint now) override;
  // When poll() next has something to do.
  std::optional<TimePoint> next_event() const override;

  std::uint16_t firmware() const { return firmware_; }
  bool reprogramming() const { return reprogramming_; }
  const Bytes& flashed_image() const { return flashed_; }
  std::uint8_t break_time() const { return break_; }
  std::uint8_t mab_time() const { return mab_; }
  std::uint8_t rate() const { return rate_; }
  bool dmx_output_active() const { return output_.has_value(); }
  std::size_t dmx_frames_sent() const { return frames_sent_.load(); }

  // Every RDM frame the widget puts on the line or hands back, without its
  // start code (for captures). `from_line` is true for fixture answers.
  std::function<void(const Bytes& frame, bool from_line)> on_rdm_frame;
  // Every request it put on the line, once its reply is on its way.
  std::function<void(const LineTransaction&)> on_transaction;
  // on_host_dmx (SimDevice) sees each frame once, not the widget's repetitions of it.

  // The version the widget runs after a firmware reprogramming.
  void set_flashed_firmware(std::uint16_t v) { flashed_firmware_ = v; }

 private:
  bool real_time() const { return timing_.real(); }
  void handle(const WidgetMessage& m, TimePoint now);
  void rdm_request(const Bytes& data, bool discovery, TimePoint now);
  void one_frame(const Bytes& data, TimePoint now);
  void finish_reprogramming();
  // No time-out message after a discovery answer (Mk2 firmware 4.15 and later).
  bool quiet_after_discovery() const;
  static void emit(Bytes& out, std::uint8_t label, std::span<const std::uint8_t> data = {});
  // Sends `bytes` to the host once they are ready (through the USB chip);
  // returns when they reach it.
  TimePoint reply(TimePoint ready, Bytes bytes);
  TimePoint reply(TimePoint ready, std::uint8_t label, std::span<const std::uint8_t> data = {});
  // Real timing: handles the host's messages and sends DMX frames whose time has come.
  void run_until(TimePoint now);
  std::optional<TimePoint> next_message_time() const;
  std::optional<TimePoint> next_dmx_frame_time() const;
  void send_dmx_frame(TimePoint start);
  void instant_dmx_output(TimePoint now);

  SimLine& line_;
  TimingSettings timing_;
  UsbLatencyTimer usb_;
  WidgetKind kind_;
  std::uint16_t firmware_;
  std::uint16_t flashed_firmware_ = 0x0204;
  std::uint32_t serial_;
  WidgetFramer framer_;
  std::uint8_t break_ = 9, mab_ = 1, rate_ = 40;

  std::optional<Bytes> output_;
  TimePoint next_frame_{};
  // Read by measurements on other threads while the widget serves.
  std::atomic<std::size_t> frames_sent_{0};

  struct Pending {
    TimePoint due;
    Bytes bytes;
  };
  std::deque<Pending> pending_;  // by due time

  // Real timing: messages from the host not yet handled, when the widget is
  // done with the message before, and when the line takes its next RDM
  // packet and its next DMX frame (DMX frames follow each other without the
  // wait an RDM request keeps behind them).
  struct Inbound {
    TimePoint arrival;
    WidgetMessage message;
  };
  std::deque<Inbound> inbox_;
  TimePoint busy_until_{};
  TimePoint line_free_{};
  TimePoint line_free_for_dmx_{};

  bool reprogramming_ = false;
  Bytes flashing_;
  Bytes flashed_;
};

}  // namespace ombrix::sim
