#include "sim/lib/enttec_widget_sim.hpp"

#include <algorithm>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix::sim {

namespace {

constexpr std::uint8_t CC_DISCOVERY = 0x10, CC_GET = 0x20, CC_SET = 0x30;
constexpr std::uint16_t PID_DUB = 0x0001, PID_MUTE = 0x0002, PID_UN_MUTE = 0x0003;

LineTransaction::Kind kind_of(const RdmFrame& f) {
  using K = LineTransaction::Kind;
  if (f.cc == CC_DISCOVERY) {
    if (f.pid == PID_DUB) return K::DiscoveryBranch;
    if (f.pid == PID_MUTE) return K::Mute;
    if (f.pid == PID_UN_MUTE) return K::UnMute;
  }
  if (f.cc == CC_GET) return K::Get;
  if (f.cc == CC_SET) return K::Set;
  return K::OtherRdm;
}

bool is_broadcast(const Uid& dest) {
  return dest == ALL_DEVICES || (dest[2] == 0xFF && dest[3] == 0xFF && dest[4] == 0xFF && dest[5] == 0xFF);
}

double instant_period(std::uint8_t rate) { return 1.0 / std::max<int>(1, rate ? rate : 44); }

}  // namespace

EnttecWidgetSim::EnttecWidgetSim(SimLine& line, WidgetKind kind, std::uint16_t firmware, std::uint32_t serial)
    : line_(line),
      timing_(line.config().timing),
      usb_(timing_.real() ? timing_.usb_latency_s : 0.0),
      kind_(kind),
      firmware_(firmware),
      serial_(serial) {
  flashed_firmware_ = line.config().flashed_firmware;
}

bool EnttecWidgetSim::quiet_after_discovery() const {
  // Mk2 firmware from 4.15 on sends no time-out message after a discovery
  // answer; when nobody answered it still does, as every firmware does.
  return kind_ == WidgetKind::Mk2 && firmware_ >= 0x040F;
}

void EnttecWidgetSim::emit(Bytes& out, std::uint8_t label, std::span<const std::uint8_t> data) {
  auto m = build_widget_message(label, data);
  out.insert(out.end(), m.begin(), m.end());
}

TimePoint EnttecWidgetSim::reply(TimePoint ready, Bytes bytes) {
  TimePoint due = real_time() ? usb_.delivery(ready, bytes.size()) : ready;
  auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                             [](TimePoint t, const Pending& p) { return t < p.due; });
  pending_.insert(at, {due, std::move(bytes)});
  return due;
}

TimePoint EnttecWidgetSim::reply(TimePoint ready, std::uint8_t label, std::span<const std::uint8_t> data) {
  Bytes b;
  emit(b, label, data);
  return reply(ready, std::move(b));
}

Bytes EnttecWidgetSim::feed(std::span<const std::uint8_t> bytes, TimePoint now) {
  for (auto& m : framer_.feed(bytes)) {
    if (real_time()) {
      inbox_.push_back({now, std::move(m)});
    } else {
      instant_dmx_output(now);
      handle(m, now);
    }
  }
  return poll(now);
}

Bytes EnttecWidgetSim::poll(TimePoint now) {
  if (real_time()) run_until(now);
  else instant_dmx_output(now);
  Bytes out;
  while (!pending_.empty() && pending_.front().due <= now) {
    out.insert(out.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
    pending_.pop_front();
  }
  return out;
}

void EnttecWidgetSim::instant_dmx_output(TimePoint now) {
  if (!output_) return;
  auto period = to_duration(instant_period(rate_));
  if (now - next_frame_ > std::chrono::seconds(1)) next_frame_ = now;  // do not replay a long pause
  while (next_frame_ <= now) {
    line_.dmx(*output_, next_frame_);
    ++frames_sent_;
    next_frame_ += period;
  }
}

std::optional<TimePoint> EnttecWidgetSim::next_message_time() const {
  if (inbox_.empty()) return std::nullopt;
  const auto& in = inbox_.front();
  TimePoint t = std::max(in.arrival, busy_until_);
  // Only what goes on the line waits for it.
  auto label = in.message.label;
  if (label == LABEL_RDM_SEND_DMX || label == LABEL_DISCOVERY_REQUEST) t = std::max(t, line_free_);
  return t;
}

std::optional<TimePoint> EnttecWidgetSim::next_dmx_frame_time() const {
  if (!output_) return std::nullopt;
  return std::max(next_frame_, line_free_for_dmx_);
}

void EnttecWidgetSim::run_until(TimePoint now) {
  for (;;) {
    auto msg = next_message_time();
    auto frame = next_dmx_frame_time();
    if (frame && now - *frame > std::chrono::seconds(1)) {
      // Do not replay a long pause frame by frame.
      next_frame_ = now;
      frame = next_dmx_frame_time();
    }
    if (msg && *msg <= now && (!frame || *msg <= *frame)) {
      WidgetMessage m = std::move(inbox_.front().message);
      inbox_.pop_front();
      busy_until_ = *msg;
      handle(m, *msg);
    } else if (frame && *frame <= now) {
      send_dmx_frame(*frame);
    } else {
      return;
    }
  }
}

void EnttecWidgetSim::send_dmx_frame(TimePoint start) {
  line_.dmx(*output_, start);
  ++frames_sent_;
  auto end = start + to_duration(dmx_frame_time(output_->size(), break_, mab_));
  line_free_ = end + to_duration(line::NON_RDM_BACKOFF_S);
  line_free_for_dmx_ = end;
  next_frame_ = start + to_duration(dmx_frame_period(output_->size(), break_, mab_, rate_));
}

std::optional<TimePoint> EnttecWidgetSim::next_event() const {
  std::optional<TimePoint> t;
  auto earlier = [&t](std::optional<TimePoint> x) {
    if (x && (!t || *x < *t)) t = x;
  };
  if (!pending_.empty()) earlier(pending_.front().due);
  if (real_time()) {
    earlier(next_message_time());
    earlier(next_dmx_frame_time());
  } else if (output_) {
    earlier(next_frame_);
  }
  return t;
}

void EnttecWidgetSim::finish_reprogramming() {
  reprogramming_ = false;
  flashed_ = flashing_;
  firmware_ = flashed_firmware_;
}

void EnttecWidgetSim::handle(const WidgetMessage& m, TimePoint now) {
  if (reprogramming_ && m.label != LABEL_PROGRAM_FLASH_PAGE) {
    // Anything but a page ends the reprogramming: the widget restarts with
    // what it was given.
    if (!flashing_.empty()) finish_reprogramming();
  }
  switch (m.label) {
    case LABEL_REPROGRAM_FIRMWARE:
      reprogramming_ = true;
      flashing_.clear();
      output_.reset();
      break;
    case LABEL_PROGRAM_FLASH_PAGE: {
      static const std::uint8_t TRUE_[] = {'T', 'R', 'U', 'E'};
      static const std::uint8_t FALS_[] = {'F', 'A', 'L', 'S'};
      bool ok = reprogramming_ && !m.data.empty() && m.data.size() <= FLASH_PAGE_SIZE &&
                flashing_.size() + m.data.size() <= FIRMWARE_IMAGE_SIZE;
      if (ok) flashing_.insert(flashing_.end(), m.data.begin(), m.data.end());
      reply(now, LABEL_PROGRAM_FLASH_PAGE, ok ? std::span<const std::uint8_t>(TRUE_) : std::span<const std::uint8_t>(FALS_));
      if (ok && flashing_.size() == FIRMWARE_IMAGE_SIZE) finish_reprogramming();
      break;
    }
    case LABEL_GET_WIDGET_PARAMETERS: {
      Bytes d{static_cast<std::uint8_t>(firmware_ & 0xFF), static_cast<std::uint8_t>(firmware_ >> 8), break_, mab_,
              rate_};
      reply(now, LABEL_GET_WIDGET_PARAMETERS, d);
      break;
    }
    case LABEL_SET_WIDGET_PARAMETERS:
      if (m.data.size() >= 5) {
        std::size_t user = m.data[0] | (m.data[1] << 8);
        if (m.data.size() >= 5 + user) {
          break_ = std::clamp<std::uint8_t>(m.data[2 + user], 9, 127);
          mab_ = std::clamp<std::uint8_t>(m.data[3 + user], 1, 127);
          rate_ = std::min<std::uint8_t>(m.data[4 + user], 40);
        }
      }
      break;
    case LABEL_OUTPUT_ONLY_SEND_DMX:
      if (m.data.empty() || m.data.size() > 513) break;
      if (on_host_dmx) on_host_dmx(m.data, now);
      if (real_time()) {
        // New levels go out with the next frame; a fresh output starts as
        // soon as the line is free.
        if (!output_) next_frame_ = now;
        output_ = m.data;
        break;
      }
      output_ = m.data;
      line_.dmx(*output_, now);
      ++frames_sent_;
      next_frame_ = now + to_duration(instant_period(rate_));
      break;
    case LABEL_RDM_SEND_DMX:
      if (m.data.empty()) break;
      if (m.data[0] != 0xCC) {
        one_frame(m.data, now);
        break;
      }
      rdm_request(m.data, false, now);
      break;
    case LABEL_DISCOVERY_REQUEST:
      rdm_request(m.data, true, now);
      break;
    case LABEL_GET_WIDGET_SERIAL_NUMBER: {
      Bytes d{static_cast<std::uint8_t>(serial_), static_cast<std::uint8_t>(serial_ >> 8),
              static_cast<std::uint8_t>(serial_ >> 16), static_cast<std::uint8_t>(serial_ >> 24)};
      reply(now, LABEL_GET_WIDGET_SERIAL_NUMBER, d);
      break;
    }
    case LABEL_HARDWARE_VERSION:
      if (kind_ == WidgetKind::Mk2) {
        std::uint8_t v = 2;
        reply(now, LABEL_HARDWARE_VERSION, std::span(&v, 1));
      }
      break;
    default:
      // Labels 77 and 78 (manufacturer and device name) and every other
      // label stay unanswered, as on a genuine widget.
      break;
  }
}

void EnttecWidgetSim::one_frame(const Bytes& data, TimePoint now) {
  // Any start code but RDM's goes out once; the port then listens, which
  // ends the repeated DMX output.
  if (output_) {
    output_.reset();
    line_.dmx_stopped(now);
  }
  if (on_host_dmx) on_host_dmx(data, now);
  line_.dmx(data, now);
  TimePoint ready = now;
  LineTransaction x;
  x.kind = LineTransaction::Kind::NonRdm;
  x.start = now;
  double frame = dmx_frame_time(data.size(), break_, mab_);
  x.min_line_s = frame + line::NON_RDM_BACKOFF_S;
  if (real_time()) {
    auto end = now + to_duration(frame);
    ready = end + to_duration(line::RESPONSE_WAIT_S);
    line_free_ = line_free_for_dmx_ = end + to_duration(line::NON_RDM_BACKOFF_S);
    busy_until_ = ready;
  }
  x.ready = ready;
  x.line_free = real_time() ? line_free_ : now;
  x.reply_at = reply(ready, LABEL_RDM_TIMEOUT);
  if (on_transaction) on_transaction(x);
}

void EnttecWidgetSim::rdm_request(const Bytes& data, bool discovery, TimePoint now) {
  auto req = parse_rdm(data);
  if (on_rdm_frame && req) on_rdm_frame(Bytes(data.begin() + 1, data.end()), false);
  LineTransaction x;
  x.kind = req ? kind_of(*req) : LineTransaction::Kind::OtherRdm;
  x.broadcast = req && is_broadcast(req->dest);
  x.start = now;
  RdmExchange ex;
  ex.kind = x.kind == LineTransaction::Kind::DiscoveryBranch ? RdmExchange::Kind::DiscoveryBranch
            : x.broadcast                                   ? RdmExchange::Kind::Broadcast
                                                            : RdmExchange::Kind::Unicast;
  ex.request_slots = data.size();

  // The fixtures hear the request once it is on the line.
  TimePoint request_end = now;
  if (real_time()) request_end = now + to_duration(rdm_packet_time(data.size()));
  auto answer = line_.rdm(data, request_end);

  Bytes msgs;
  bool quiet = discovery && quiet_after_discovery();
  TimePoint ready = now;
  if (answer) {
    Bytes d{0};
    d.insert(d.end(), answer->bytes.begin(), answer->bytes.end());
    emit(msgs, LABEL_RECEIVED_DMX, d);
    if (on_rdm_frame && !answer->discovery && !answer->garbled)
      on_rdm_frame(Bytes(answer->bytes.begin() + 1, answer->bytes.end()), true);
    // The time-out message follows a discovery answer (older firmware) and
    // an ordinary answer that did not check out.
    if ((discovery && !quiet) || (!discovery && answer->garbled)) emit(msgs, LABEL_RDM_TIMEOUT);
    x.answered = true;
    ex.answer_slots = answer->bytes.size();
    ex.turnaround_s = answer->turnaround_s;
    if (real_time()) {
      auto answer_end = request_end + to_duration(answer->turnaround_s +
                                                  rdm_answer_time(answer->bytes.size(), answer->discovery));
      ready = answer_end;
      line_free_ = answer_end + to_duration(line::RESPONSE_BACKOFF_S);
    }
    if (answer->delay_s > 0) ready += to_duration(answer->delay_s);
  } else {
    emit(msgs, LABEL_RDM_TIMEOUT);
    if (real_time()) {
      ready = request_end + to_duration(line::RESPONSE_WAIT_S);
      line_free_ = request_end + to_duration(ex.kind == RdmExchange::Kind::Broadcast
                                                 ? line::BROADCAST_BACKOFF_S
                                                 : line::MISSING_RESPONSE_BACKOFF_S);
    }
  }
  if (real_time()) {
    if (ex.kind == RdmExchange::Kind::DiscoveryBranch)
      line_free_ = std::max(line_free_, request_end + to_duration(line::DUB_BACKOFF_S));
    line_free_for_dmx_ = line_free_;
    // The widget takes the host's next message once it has reported this one.
    busy_until_ = ready;
  }
  x.min_line_s = min_exchange_time(ex);
  x.ready = ready;
  x.line_free = real_time() ? line_free_ : now;
  x.reply_at = reply(ready, std::move(msgs));
  if (on_transaction) on_transaction(x);
}

}  // namespace ombrix::sim
