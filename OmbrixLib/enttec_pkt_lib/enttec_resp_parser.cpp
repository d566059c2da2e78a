#include "OmbrixLib/enttec_pkt_lib/enttec_resp_parser.hpp"

#include "OmbrixLib/enttec_pkt_lib/enttec_req_generator.hpp"

namespace ombrix {

EnttecPacketFormat::EnttecPacketFormat()
    : TablePacketFormat({
          {"START", "B"},
          {"LABEL", "B"},
          {"DATA_LEN_LSB", "B"},
          {"DATA_LEN_MSB", "B"},
          {"DATA", ""},
          {"END", "B"},
      }) {}

const EnttecPacketFormat& EnttecPacketFormat::instance() {
  static const EnttecPacketFormat f;
  return f;
}

EnttecRespParser::EnttecRespParser() : MessageRespBase(EnttecPacketFormat::instance(), "EnttecRespParser") {}

bool EnttecRespParser::process(Bytes packet) {
  reset_packet(std::move(packet));
  return parse();
}

bool EnttecRespParser::is_valid() const {
  return !packet_.empty() && packet_.front() == START && packet_.back() == END;
}

std::size_t EnttecRespParser::data_length() const {
  return properties_.number("DATA_LEN_MSB") * 256 + properties_.number("DATA_LEN_LSB");
}

uint8_t EnttecRespParser::label() const { return static_cast<uint8_t>(properties_.number("LABEL")); }

Bytes EnttecRespParser::data() const {
  auto d = properties_.bytes("DATA");
  auto l = static_cast<EnttecLabel>(label());
  if ((l == EnttecLabel::LABEL_RECEIVED_DMX || l == EnttecLabel::LABEL_RDM_SEND_DMX) && !d.empty()) {
    d.erase(d.begin());
  }
  return d;
}

void EnttecRespParser::show() const { logger()->debug("Enttec Packet: {}", to_string()); }

}  // namespace ombrix
