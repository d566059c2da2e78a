// Arbitrary bytes as an answer from the widget: the reused parser never
// reads outside the buffer and never keeps anything from an earlier answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "OmbrixLib/enttec_pkt_lib/enttec_req_generator.hpp"
#include "OmbrixLib/enttec_pkt_lib/enttec_resp_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix;
  static EnttecRespParser parser;  // reused, as the interfaces do
  Bytes packet(data, data + size);
  bool ok = parser.process(packet);
  auto d = parser.data();
  (void)parser.label();
  (void)parser.data_length();
  (void)parser.to_string();
  if (!ok && (!d.empty() || parser.label() != 0 || parser.data_length() != 0)) std::abort();
  if (ok && d.size() > size) std::abort();
  if (ok && d.size() > parser.data_length()) std::abort();

  // Whatever the bytes, wrapping them and parsing gives them back.
  auto label = size ? static_cast<EnttecLabel>(data[0] % 5 == 0 ? 10 : data[0]) : EnttecLabel::LABEL_PROGRAM_FLASH_PAGE;
  if (size > 0xFFFF) return 0;
  if (label == EnttecLabel::LABEL_RECEIVED_DMX || label == EnttecLabel::LABEL_RDM_SEND_DMX) return 0;
  EnttecRespParser fresh;
  if (!fresh.process(EnttecReqGenerator::generate(label, packet))) std::abort();
  if (fresh.data() != packet || fresh.label() != static_cast<uint8_t>(label)) std::abort();
  return 0;
}
