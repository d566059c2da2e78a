/*
 * Runs one worker thread that takes DMX frames from a queue and paces them onto whatever interface
 * the source returns at send time. post and send append items under m_; run_ takes the front item,
 * sends it with the lock released and sets next_due_ one frame time after the send began. cv_
 * wakes the worker, idle_cv_ wakes close, and every Done callback runs without the lock held.
 */
#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"

#include <future>
#include <utility>

#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/network.hpp"

namespace ombrix {

// Partial and Pattern pick their own operation; Full, and any other value, falls through to
// dmxSend.
RETURNVAL send_dmx_frame(Network& network, const DmxFrame& frame, const std::optional<ArtNetTarget>& to) {
  switch (frame.kind) {
    case DmxFrame::Kind::Partial:
      return network.dmx_send_partial(frame.data, to);
    case DmxFrame::Kind::Pattern:
      return network.dmxSendPattern(frame.data, to);
    case DmxFrame::Kind::Full:
      break;
  }
  return network.dmxSend(frame.data, to);
}

void DmxFrameSender::set_target(std::optional<ArtNetTarget> target) {
  std::lock_guard lk(m_);
  target_ = std::move(target);
}

std::optional<ArtNetTarget> DmxFrameSender::target() const {
  std::lock_guard lk(m_);
  return target_;
}

DmxFrameSender::DmxFrameSender(NetworkSource network, std::string logger_name)
    : network_source_(std::move(network)), logger_(log::get(logger_name)), clock_(&process_clock()) {
  thread_ = std::thread([this] { run_(); });
}

DmxFrameSender::~DmxFrameSender() {
  // close comes first so the last posted frame still goes out and the send in flight ends before
  // the thread is told to quit and joined.
  close();
  {
    std::lock_guard lk(m_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void DmxFrameSender::set_clock(Clock& clock) {
  std::lock_guard lk(m_);
  clock_ = &clock;
}

void DmxFrameSender::post(DmxFrame frame, Done done) {
  {
    std::lock_guard lk(m_);
    if (open_) {
      // Only a posted tail item is replaced; behind a worker's send a new item is queued, so the
      // worker's frame keeps its place. The replaced frame's callbacks stay on the item and get
      // the result of the frame that replaced it.
      if (!queue_.empty() && queue_.back().replaceable) {
        queue_.back().frame = std::move(frame);
        if (done) queue_.back().done.push_back(std::move(done));
      } else {
        Item item{std::move(frame), true, {}};
        if (done) item.done.push_back(std::move(done));
        queue_.push_back(std::move(item));
      }
      cv_.notify_all();
      return;
    }
  }
  if (done) done(false);
}

RETURNVAL DmxFrameSender::send(DmxFrame frame) {
  auto result = std::make_shared<std::promise<bool>>();
  auto future = result->get_future();
  {
    std::lock_guard lk(m_);
    if (!open_) return RETURNVAL(EC_ERROR);
    // Not replaceable, so later posts queue behind it; the promise is set once, by run_ after the
    // send or by close when the item is dropped.
    queue_.push_back({std::move(frame), false, {[result](bool sent) { result->set_value(sent); }}});
  }
  cv_.notify_all();
  return RETURNVAL(future.get() ? EC_NO_ERROR : EC_ERROR);
}

void DmxFrameSender::close() {
  std::vector<Item> dropped;
  {
    std::unique_lock lk(m_);
    open_ = false;
    // The new generation ends a pacing wait in run_, and with open_ false the worker sends the
    // kept posted frame without waiting for next_due_.
    ++generation_;
    // The last frame a control posted still goes out, at once: a slider
    // moved just before its panel is left shows on the line as it shows on
    // the screen. Frames of workers (a chase) go; their worker is stopping.
    std::vector<Item> last;
    for (auto& item : queue_) (item.replaceable ? last : dropped).push_back(std::move(item));
    queue_ = std::move(last);
    cv_.notify_all();
    idle_cv_.wait(lk, [this] { return quit_ || (queue_.empty() && !in_flight_); });
    for (auto& item : queue_) dropped.push_back(std::move(item));
    queue_.clear();
  }
  for (auto& item : dropped)
    for (auto& d : item.done) d(false);
}

void DmxFrameSender::open() {
  std::lock_guard lk(m_);
  open_ = true;
  ask_frame_time_ = true;
}

bool DmxFrameSender::is_open() const {
  std::lock_guard lk(m_);
  return open_;
}

bool DmxFrameSender::idle() const {
  std::lock_guard lk(m_);
  return queue_.empty() && !in_flight_;
}

std::size_t DmxFrameSender::frames_sent() const {
  std::lock_guard lk(m_);
  return frames_sent_;
}

// An expired or different interface fails the comparison, so a new interface is asked for its
// frame time once; the cached value is reused until open sets ask_again.
double DmxFrameSender::frame_time_(const std::shared_ptr<Network>& network, bool ask_again) {
  if (ask_again || timed_network_.lock() != network) {
    timed_network_ = network;
    frame_time_s_ = network->dmx_frame_time_s();
    logger_->debug("DMX frames at most every {:.4f} s on {}", frame_time_s_, network->get_interface_type());
  }
  return frame_time_s_;
}

void DmxFrameSender::run_() {
  std::unique_lock lk(m_);
  while (true) {
    cv_.wait(lk, [this] { return quit_ || !queue_.empty(); });
    if (quit_) return;
    Clock& clock = *clock_;
    // A closing sender sends its last frame without waiting for the pace.
    if (open_ && next_due_ && clock.now() < *next_due_) {
      // Frames posted meanwhile replace the waiting one; a close empties the
      // queue and ends the wait.
      auto generation = generation_;
      // The lock is free during the wait, so posts can still replace the waiting frame; continue
      // checks the queue and the due time again.
      clock.wait_until(lk, cv_, *next_due_, [&] { return quit_ || generation_ != generation; });
      continue;
    }
    Item item = std::move(queue_.front());
    queue_.erase(queue_.begin());
    in_flight_ = true;
    bool ask_again = std::exchange(ask_frame_time_, false);
    const auto target = target_;
    lk.unlock();

    bool sent = false;
    bool handed_over = false;
    // Without an interface the pace is one full frame's line time, (176 + 12 + 44 × 513) us =
    // 0.02276 s.
    double period = DMX_FRAME_TIME_S;
    auto started = clock.now();
    if (auto network = network_source_ ? network_source_() : nullptr) {
      period = frame_time_(network, ask_again);
      sent = send_dmx_frame(*network, item.frame, target).ok();
      handed_over = true;
    } else {
      logger_->error("No interface found");
    }

    lk.lock();
    if (handed_over) ++frames_sent_;
    // Keep to the rate's grid while frames follow each other closely, so
    // that small wake-up delays do not add up to a slower rate.
    if (next_due_ && started >= *next_due_ && started - *next_due_ < seconds(period)) started = *next_due_;
    // Example with period 0.02276 s: next_due_ at 1.000 s and a send started at 1.003 s gives
    // 1.02276 s, kept on the grid; a send started at 1.050 s, more than a period late, restarts
    // the grid at 1.07276 s.
    next_due_ = started + seconds(period);
    in_flight_ = false;
    idle_cv_.notify_all();
    lk.unlock();
    for (auto& d : item.done) d(sent);
    lk.lock();
  }
}

}  // namespace ombrix
