#pragma once
// Puts DMX frames on the selected interface's line for controls that must
// never wait on the line themselves (sliders, option boxes on the GUI
// thread). A control posts the frame it wants on the line and returns at
// once; the sender's own thread sends it, at most one frame per line frame
// time. A frame still waiting when the next one is posted is replaced by it:
// the latest wins, so a slider dragged across 255 values puts one frame per
// frame time on the line, not 255.
//
// Workers that need their frames in order and want each result (chases,
// gradients) send through the same sender and wait, so that what a control
// posted before goes out first.
//
// The interface serialises each send with the requests of other threads;
// the sender only keeps the GUI thread out of that queue.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/artnet_target.hpp"

namespace ombrix {

class Network;

// One frame as the DMX layer sends it (Network::dmxSend, dmx_send_partial, dmxSendPattern).
struct DmxFrame {
  enum class Kind { Full, Partial, Pattern };
  Kind kind = Kind::Full;
  Bytes data;

  static DmxFrame full(Bytes slots) { return {Kind::Full, std::move(slots)}; }
  static DmxFrame partial(Bytes slots) { return {Kind::Partial, std::move(slots)}; }
  static DmxFrame pattern(Bytes levels) { return {Kind::Pattern, std::move(levels)}; }
};

// Sends `frame` through `network` with the DMX operation of its kind, over
// Art-Net to `to` (the interface's own selection when none).
RETURNVAL send_dmx_frame(Network& network, const DmxFrame& frame, const std::optional<ArtNetTarget>& to = std::nullopt);

class DmxFrameSender {
 public:
  // The interface to send through, looked up for every frame (null: none).
  using NetworkSource = std::function<std::shared_ptr<Network>()>;
  // Called on the sender's thread: true when the frame went out, or the
  // later frame that replaced it did; false when it failed or was dropped.
  using Done = std::function<void(bool sent)>;

  explicit DmxFrameSender(NetworkSource network, std::string logger_name = "DmxFrameSender");
  ~DmxFrameSender();
  DmxFrameSender(const DmxFrameSender&) = delete;
  DmxFrameSender& operator=(const DmxFrameSender&) = delete;

  // The clock the pacing waits on (the process clock unless set). Set it
  // before the first frame; it must outlive the sender.
  void set_clock(Clock& clock);

  // Any thread; returns at once. Replaces a posted frame that is still
  // waiting. Refused (Done with false) while the sender is closed.
  void post(DmxFrame frame, Done done = {});
  // Worker threads: sends after every frame posted before, paced like them,
  // and waits for the result. EC_ERROR when the interface did not take the
  // frame, when there is none, or when the sender is or gets closed.
  RETURNVAL send(DmxFrame frame);

  // Sends the last frame a control posted at once, drops the frames of
  // workers still waiting (their Done gets false) and waits until the frame
  // being sent has gone; nothing more is sent until open(). Any thread but
  // the sender's own.
  void close();
  // Accepts frames again; the frame time is asked anew (the rate may have
  // changed while the sender was closed).
  void open();
  bool is_open() const;

  // Over Art-Net: the node and universe every later frame goes to (the
  // panel's own selection); none: the interface's. Any thread.
  void set_target(std::optional<ArtNetTarget> target);
  std::optional<ArtNetTarget> target() const;

  // Nothing waiting and nothing being sent.
  bool idle() const;
  // Frames handed to the interface since construction.
  std::size_t frames_sent() const;

 private:
  struct Item {
    DmxFrame frame;
    bool replaceable = true;
    std::vector<Done> done;
  };

  void run_();
  // The frame time of `network`, asked once per interface and open().
  double frame_time_(const std::shared_ptr<Network>& network, bool ask_again);

  NetworkSource network_source_;
  log::Logger logger_;
  Clock* clock_;

  mutable std::mutex m_;
  std::condition_variable cv_;       // work arrived, closed, quit
  std::condition_variable idle_cv_;  // a send finished
  std::vector<Item> queue_;
  bool open_ = true;
  bool quit_ = false;
  bool in_flight_ = false;
  std::size_t generation_ = 0;  // counts closes, so a pacing wait notices one
  std::size_t frames_sent_ = 0;
  std::optional<Clock::time_point> next_due_;
  std::optional<ArtNetTarget> target_;

  bool ask_frame_time_ = true;
  // The sender thread's own.
  std::weak_ptr<Network> timed_network_;
  double frame_time_s_ = 0;

  std::thread thread_;
};

}  // namespace ombrix
