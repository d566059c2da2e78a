#pragma once
// Cuts the raw byte stream a host writes to one of the maker's adapters into
// frames. On the real line each frame follows a break, which ends the frame
// before it; a pty carries no break, so frames are told apart here by their
// start code and length instead: an RDM frame by its message length, a DMX
// frame by its 513 slots at most, anything else (other start codes, menu
// text) by the pause after it, as the host writes each frame in one go.

#include <optional>
#include <span>
#include <vector>

#include "sim/lib/line_timing.hpp"
#include "sim/lib/sim_codec.hpp"

namespace ombrix::sim {

struct RawFrame {
  enum class Kind { Rdm, Dmx, Text, Other };
  Kind kind = Kind::Other;
  Bytes bytes;
};

class RawFrameSplitter {
 public:
  // A frame without a length ends after this long without a byte.
  static constexpr double IDLE_END_S = 0.002;
  static constexpr std::size_t DMX_FRAME_MAX = 513;
  static constexpr std::size_t RDM_MIN_LENGTH = 24;

  // The frames the bytes complete.
  std::vector<RawFrame> feed(std::span<const std::uint8_t> bytes, TimePoint now);
  // The frame a pause has ended, if any.
  std::optional<RawFrame> idle(TimePoint now);
  // When idle() may next end a frame.
  std::optional<TimePoint> idle_deadline() const;

  static RawFrame::Kind kind_of(std::uint8_t start_code);

 private:
  // The frame in `buf_` once it is whole by its length; nothing while it is not.
  std::optional<RawFrame> take_whole();

  Bytes buf_;
  TimePoint last_byte_{};
};

}  // namespace ombrix::sim
