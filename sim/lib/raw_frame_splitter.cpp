#include "sim/lib/raw_frame_splitter.hpp"

namespace ombrix::sim {

RawFrame::Kind RawFrameSplitter::kind_of(std::uint8_t start_code) {
  if (start_code == 0xCC) return RawFrame::Kind::Rdm;
  if (start_code == 0x00) return RawFrame::Kind::Dmx;
  // The menus take printable text and the enter key.
  if ((start_code >= 0x20 && start_code < 0x7F) || start_code == '\r' || start_code == '\n') return RawFrame::Kind::Text;
  return RawFrame::Kind::Other;
}

std::optional<RawFrame> RawFrameSplitter::take_whole() {
  if (buf_.empty()) return std::nullopt;
  auto kind = kind_of(buf_[0]);
  std::size_t size = 0;
  if (kind == RawFrame::Kind::Rdm) {
    if (buf_.size() < 3) return std::nullopt;
    if (buf_[2] < RDM_MIN_LENGTH) {
      // Not a frame's start: drop the byte and look again from the next.
      buf_.erase(buf_.begin());
      return take_whole();
    }
    size = static_cast<std::size_t>(buf_[2]) + 2;  // and the checksum
  } else if (kind == RawFrame::Kind::Dmx) {
    size = DMX_FRAME_MAX;
  } else {
    return std::nullopt;
  }
  if (buf_.size() < size) return std::nullopt;
  RawFrame f{kind, Bytes(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(size))};
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(size));
  return f;
}

std::vector<RawFrame> RawFrameSplitter::feed(std::span<const std::uint8_t> bytes, TimePoint now) {
  std::vector<RawFrame> out;
  // A pause since the last byte ended what came before.
  if (auto f = idle(now)) out.push_back(std::move(*f));
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  last_byte_ = now;
  while (auto f = take_whole()) out.push_back(std::move(*f));
  return out;
}

std::optional<RawFrame> RawFrameSplitter::idle(TimePoint now) {
  if (buf_.empty() || now - last_byte_ < to_duration(IDLE_END_S)) return std::nullopt;
  // A frame with a length that stops short is a frame cut off: it goes on
  // as it is, as the line would carry it, and its receiver judges it.
  RawFrame f{kind_of(buf_[0]), std::move(buf_)};
  buf_.clear();
  return f;
}

std::optional<TimePoint> RawFrameSplitter::idle_deadline() const {
  if (buf_.empty()) return std::nullopt;
  return last_byte_ + to_duration(IDLE_END_S);
}

}  // namespace ombrix::sim
