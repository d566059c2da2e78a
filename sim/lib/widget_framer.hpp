#pragma once
// Splits the byte stream from the host into Enttec widget messages
// (0x7E, label, length LSB, length MSB, data, 0xE7). Bytes may arrive in any
// chunking; garbage between messages and messages with a wrong end byte are
// skipped the way a widget resynchronises on the next 0x7E.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/lib/sim_codec.hpp"

namespace ombrix::sim {

struct WidgetMessage {
  std::uint8_t label = 0;
  Bytes data;
};

Bytes build_widget_message(std::uint8_t label, std::span<const std::uint8_t> data = {});

class WidgetFramer {
 public:
  static constexpr std::size_t MAX_DATA = 600;

  // Feeds bytes; every complete message goes to the returned list in order.
  std::vector<WidgetMessage> feed(std::span<const std::uint8_t> bytes);
  std::size_t dropped_messages() const { return dropped_; }
  void reset();

 private:
  enum class State { Start, Label, LenLo, LenHi, Data, End };
  State state_ = State::Start;
  WidgetMessage current_;
  std::size_t expected_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace ombrix::sim
