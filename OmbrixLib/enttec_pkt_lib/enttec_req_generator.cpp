#include "OmbrixLib/enttec_pkt_lib/enttec_req_generator.hpp"

#include <algorithm>

namespace ombrix {

namespace {
constexpr uint8_t kDmxStopMode = static_cast<uint8_t>(EnttecLabel::LABEL_RECEIVE_DMX_ON_CHANGE);
constexpr uint8_t kNoUserConfig[] = {0x00, 0x00};
constexpr uint8_t kStop[] = {kDmxStopMode, 0x01};
constexpr uint8_t kStream[] = {kDmxStopMode, 0x00};
}  // namespace

EnttecReqGenerator::EnttecReqGenerator()
    : get_widget_req_(generate(EnttecLabel::LABEL_GET_WIDGET_PARAMETERS, kNoUserConfig)),
      serial_no_req_(generate(EnttecLabel::LABEL_GET_WIDGET_SERIAL_NUMBER)),
      reprog_fw_req_(generate(EnttecLabel::LABEL_REPROGRAM_FIRMWARE)),
      stop_dmx_req_(generate(EnttecLabel::LABEL_RDM_SEND_DMX, kStop)),
      recv_dmx_stream_(generate(EnttecLabel::LABEL_RDM_SEND_DMX, kStream)) {}

Bytes EnttecReqGenerator::generate(EnttecLabel label, ByteView data) {
  data = data.first(std::min<std::size_t>(data.size(), 0xFFFF));
  Bytes msg;
  msg.reserve(data.size() + 5);
  msg.push_back(START_CODE);
  msg.push_back(static_cast<uint8_t>(label));
  msg.push_back(static_cast<uint8_t>(data.size() & 0xFF));
  msg.push_back(static_cast<uint8_t>((data.size() >> 8) & 0xFF));
  msg.insert(msg.end(), data.begin(), data.end());
  msg.push_back(END_CODE);
  return msg;
}

Bytes EnttecReqGenerator::generate_rdm_req(ByteView data) const {
  return generate(EnttecLabel::LABEL_RDM_SEND_DMX, data);
}

Bytes EnttecReqGenerator::generate_rdm_disc_req(ByteView data) const {
  return generate(EnttecLabel::LABEL_DISCOVERY_REQUEST, data);
}

Bytes EnttecReqGenerator::generate_dmx_send(ByteView data) const {
  return generate(EnttecLabel::LABEL_OUTPUT_ONLY_SEND_DMX, data);
}

Bytes EnttecReqGenerator::generate_set_params_req(ByteView data) const {
  return generate(EnttecLabel::LABEL_SET_WIDGET_PARAMETERS, data);
}

Bytes EnttecReqGenerator::generate_program_flash_page(ByteView data) const {
  return generate(EnttecLabel::LABEL_PROGRAM_FLASH_PAGE, data);
}

}  // namespace ombrix
