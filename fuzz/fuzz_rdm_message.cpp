// Arbitrary bytes as a received RDM frame: parsing never reads outside the
// buffer, and a frame that parses obeys the frame rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix;
  Bytes packet(data, data + size);
  RdmMessage m(packet);
  bool ok = m.parse();
  auto d = m.data();
  (void)m.txn_id();
  (void)m.response_type();
  (void)m.checksum();
  (void)m.cmd_class();
  (void)m.pid();
  auto uid = m.uid_str();
  (void)m.to_string();
  if (!ok && (!d.empty() || !m.properties().empty() || !uid.empty())) std::abort();
  if (ok && m.is_discovery_response()) {
    if (d.size() != SIZE_UID) std::abort();
    // A valid answer is exactly what that UID would have sent, unless
    // extra bits were set in the encoding (collisions look like that).
    auto again = encode_discovery_response(d);
    RdmMessage m2(again);
    if (!m2.parse() || m2.data() != d) std::abort();
  }
  if (ok && !m.is_discovery_response()) {
    if (d.size() > m.data_length()) std::abort();
    if (d.size() > size) std::abort();
    if (!uid.empty() && uid.size() != 12) std::abort();
  }
  return 0;
}
