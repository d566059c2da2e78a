#pragma once
// Parses what an Enttec widget sent back. One parser object is reused for
// every answer.

#include <cstdint>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/pkt_lib/message_resp.hpp"

namespace ombrix {

// START, LABEL, DATA_LEN_LSB, DATA_LEN_MSB, DATA, END.
class EnttecPacketFormat : public TablePacketFormat {
 public:
  EnttecPacketFormat();
  static const EnttecPacketFormat& instance();
};

class EnttecRespParser : public MessageRespBase {
 public:
  static constexpr uint8_t START = 0x7E;
  static constexpr uint8_t END = 0xE7;

  EnttecRespParser();

  // Takes a new answer, forgets the previous one and parses; true when the
  // buffer starts with 7E and ends with E7. Only the first message of a
  // buffer holding several is read.
  bool process(Bytes packet);

  bool is_valid() const override;
  // From the two length bytes; 0 when not parsed.
  std::size_t data_length() const override;
  // 0 when not parsed.
  uint8_t label() const;
  // The data; for labels 5 and 7 without the widget's leading status byte.
  Bytes data() const;
  // Logs "Enttec Packet: ..." at debug level.
  void show() const;
};

}  // namespace ombrix
