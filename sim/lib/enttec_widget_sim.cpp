#include "sim/lib/enttec_widget_sim.hpp"

#include <algorithm>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix::sim {

namespace {
TimePoint::duration secs(double s) {
  return std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s));
}
}  // namespace

EnttecWidgetSim::EnttecWidgetSim(SimLine& line, WidgetKind kind, std::uint16_t firmware, std::uint32_t serial)
    : line_(line), kind_(kind), firmware_(firmware), serial_(serial) {
  flashed_firmware_ = line.config().flashed_firmware;
}

bool EnttecWidgetSim::quiet_after_discovery() const {
  // Mk2 firmware from 4.15 on sends no time-out message after a discovery request.
  return kind_ == WidgetKind::Mk2 && firmware_ >= 0x040F;
}

void EnttecWidgetSim::emit(Bytes& out, std::uint8_t label, std::span<const std::uint8_t> data) const {
  auto m = build_widget_message(label, data);
  out.insert(out.end(), m.begin(), m.end());
}

Bytes EnttecWidgetSim::feed(std::span<const std::uint8_t> bytes, TimePoint now) {
  Bytes out = poll(now);
  for (const auto& m : framer_.feed(bytes)) handle(m, now, out);
  return out;
}

Bytes EnttecWidgetSim::poll(TimePoint now) {
  Bytes out;
  while (!pending_.empty() && pending_.front().due <= now) {
    out.insert(out.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
    pending_.pop_front();
  }
  if (output_) {
    auto period = secs(1.0 / std::max<int>(1, rate_ ? rate_ : 44));
    if (now - next_frame_ > std::chrono::seconds(1)) next_frame_ = now;  // do not replay a long pause
    while (next_frame_ <= now) {
      line_.dmx(*output_, next_frame_);
      ++frames_sent_;
      next_frame_ += period;
    }
  }
  return out;
}

std::optional<TimePoint> EnttecWidgetSim::next_event() const {
  std::optional<TimePoint> t;
  if (!pending_.empty()) t = pending_.front().due;
  if (output_ && (!t || next_frame_ < *t)) t = next_frame_;
  return t;
}

void EnttecWidgetSim::finish_reprogramming() {
  reprogramming_ = false;
  flashed_ = flashing_;
  firmware_ = flashed_firmware_;
}

void EnttecWidgetSim::handle(const WidgetMessage& m, TimePoint now, Bytes& out) {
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
      emit(out, LABEL_PROGRAM_FLASH_PAGE, ok ? std::span<const std::uint8_t>(TRUE_) : std::span<const std::uint8_t>(FALS_));
      if (ok && flashing_.size() == FIRMWARE_IMAGE_SIZE) finish_reprogramming();
      break;
    }
    case LABEL_GET_WIDGET_PARAMETERS: {
      Bytes d{static_cast<std::uint8_t>(firmware_ & 0xFF), static_cast<std::uint8_t>(firmware_ >> 8), break_, mab_,
              rate_};
      emit(out, LABEL_GET_WIDGET_PARAMETERS, d);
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
      output_ = m.data;
      line_.dmx(*output_, now);
      ++frames_sent_;
      next_frame_ = now + secs(1.0 / std::max<int>(1, rate_ ? rate_ : 44));
      break;
    case LABEL_RDM_SEND_DMX:
      if (m.data.empty()) break;
      if (m.data[0] != 0xCC) {
        // Any other start code goes out once; the port then listens, which
        // ends the repeated DMX output.
        if (output_) {
          output_.reset();
          line_.dmx_stopped(now);
        }
        if (on_host_dmx) on_host_dmx(m.data, now);
        line_.dmx(m.data, now);
        emit(out, LABEL_RDM_TIMEOUT);
        break;
      }
      rdm_request(m.data, false, now, out);
      break;
    case LABEL_DISCOVERY_REQUEST:
      rdm_request(m.data, true, now, out);
      break;
    case LABEL_GET_WIDGET_SERIAL_NUMBER: {
      Bytes d{static_cast<std::uint8_t>(serial_), static_cast<std::uint8_t>(serial_ >> 8),
              static_cast<std::uint8_t>(serial_ >> 16), static_cast<std::uint8_t>(serial_ >> 24)};
      emit(out, LABEL_GET_WIDGET_SERIAL_NUMBER, d);
      break;
    }
    case LABEL_HARDWARE_VERSION:
      if (kind_ == WidgetKind::Mk2) {
        std::uint8_t v = 2;
        emit(out, LABEL_HARDWARE_VERSION, std::span(&v, 1));
      }
      break;
    default:
      // Labels 77 and 78 (manufacturer and device name) and every other
      // label stay unanswered, as on a genuine widget.
      break;
  }
}

void EnttecWidgetSim::rdm_request(const Bytes& data, bool discovery, TimePoint now, Bytes& out) {
  if (on_rdm_frame && parse_rdm(data)) on_rdm_frame(Bytes(data.begin() + 1, data.end()), false);
  auto answer = line_.rdm(data, now);
  Bytes reply;
  bool quiet = discovery && quiet_after_discovery();
  if (answer) {
    Bytes d{0};
    d.insert(d.end(), answer->bytes.begin(), answer->bytes.end());
    emit(reply, LABEL_RECEIVED_DMX, d);
    if (on_rdm_frame && !answer->discovery && !answer->garbled)
      on_rdm_frame(Bytes(answer->bytes.begin() + 1, answer->bytes.end()), true);
    // The time-out message follows a discovery answer (older firmware) and
    // an ordinary answer that did not check out.
    if ((discovery && !quiet) || (!discovery && answer->garbled)) emit(reply, LABEL_RDM_TIMEOUT);
  } else if (!quiet) {
    emit(reply, LABEL_RDM_TIMEOUT);
  }
  if (reply.empty()) return;
  if (answer && answer->delay_s > 0) {
    pending_.push_back({now + secs(answer->delay_s), std::move(reply)});
    return;
  }
  out.insert(out.end(), reply.begin(), reply.end());
}

}  // namespace ombrix::sim
