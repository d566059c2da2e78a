#include "sim/lib/widget_framer.hpp"

namespace ombrix::sim {

Bytes build_widget_message(std::uint8_t label, std::span<const std::uint8_t> data) {
  Bytes b{0x7E, label, static_cast<std::uint8_t>(data.size() & 0xFF), static_cast<std::uint8_t>(data.size() >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(0xE7);
  return b;
}

void WidgetFramer::reset() {
  state_ = State::Start;
  current_ = {};
  expected_ = 0;
}

std::vector<WidgetMessage> WidgetFramer::feed(std::span<const std::uint8_t> bytes) {
  std::vector<WidgetMessage> out;
  for (auto b : bytes) {
    switch (state_) {
      case State::Start:
        if (b == 0x7E) {
          current_ = {};
          state_ = State::Label;
        }
        break;
      case State::Label:
        current_.label = b;
        state_ = State::LenLo;
        break;
      case State::LenLo:
        expected_ = b;
        state_ = State::LenHi;
        break;
      case State::LenHi:
        expected_ |= static_cast<std::size_t>(b) << 8;
        if (expected_ > MAX_DATA) {
          ++dropped_;
          state_ = b == 0x7E ? State::Label : State::Start;
          break;
        }
        current_.data.reserve(expected_);
        state_ = expected_ ? State::Data : State::End;
        break;
      case State::Data:
        current_.data.push_back(b);
        if (current_.data.size() == expected_) state_ = State::End;
        break;
      case State::End:
        if (b == 0xE7) {
          out.push_back(std::move(current_));
          current_ = {};
          state_ = State::Start;
        } else {
          ++dropped_;
          current_ = {};
          state_ = b == 0x7E ? State::Label : State::Start;
        }
        break;
    }
  }
  return out;
}

}  // namespace ombrix::sim
