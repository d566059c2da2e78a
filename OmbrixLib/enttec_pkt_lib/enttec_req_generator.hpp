#pragma once
// Enttec DMX USB Pro widget messages: 7E, label, length (low byte first),
// data, E7.

#include <cstdint>

#include "OmbrixLib/helper.hpp"

namespace ombrix {

enum class EnttecLabel : uint8_t {
  LABEL_REPROGRAM_FIRMWARE = 1,
  LABEL_PROGRAM_FLASH_PAGE = 2,
  LABEL_GET_WIDGET_PARAMETERS = 3,
  LABEL_SET_WIDGET_PARAMETERS = 4,
  LABEL_RECEIVED_DMX = 5,
  LABEL_OUTPUT_ONLY_SEND_DMX = 6,
  LABEL_RDM_SEND_DMX = 7,
  LABEL_RECEIVE_DMX_ON_CHANGE = 8,
  LABEL_RECEIVED_DMX_CHANGE_OF_STATE = 9,
  LABEL_GET_WIDGET_SERIAL_NUMBER = 10,
  LABEL_DISCOVERY_REQUEST = 11,
  LABEL_INVALID = 255,
};

class EnttecReqGenerator {
 public:
  static constexpr uint8_t START_CODE = 0x7E;
  static constexpr uint8_t END_CODE = 0xE7;

  EnttecReqGenerator();

  // Fixed requests, built once.
  const Bytes& get_widget_req() const { return get_widget_req_; }
  const Bytes& serial_no_req() const { return serial_no_req_; }
  const Bytes& reprog_fw_req() const { return reprog_fw_req_; }
  // Label 7 messages whose data 08 01 / 08 00 end DMX output.
  const Bytes& stop_dmx_req() const { return stop_dmx_req_; }
  const Bytes& recv_dmx_stream() const { return recv_dmx_stream_; }

  Bytes generate_rdm_req(ByteView data = {}) const;
  Bytes generate_rdm_disc_req(ByteView data = {}) const;
  Bytes generate_dmx_send(ByteView data = {}) const;
  Bytes generate_set_params_req(ByteView data = {}) const;
  Bytes generate_program_flash_page(ByteView data = {}) const;

  // Any label around any data. The length field holds 16 bits; longer data
  // is the caller's fault and is cut so the frame stays self-consistent.
  static Bytes generate(EnttecLabel label, ByteView data = {});

 private:
  Bytes get_widget_req_;
  Bytes serial_no_req_;
  Bytes reprog_fw_req_;
  Bytes stop_dmx_req_;
  Bytes recv_dmx_stream_;
};

}  // namespace ombrix
