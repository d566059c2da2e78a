#pragma once
// Replies as Art-Net nodes send them, built field by field for the tests.

#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"

namespace ombrix::test {

inline Bytes artnet_header(uint16_t opcode, bool with_version = true) {
  Bytes b{'A', 'r', 't', '-', 'N', 'e', 't', 0, static_cast<uint8_t>(opcode & 0xFF),
          static_cast<uint8_t>(opcode >> 8)};
  if (with_version) b.insert(b.end(), {0x00, 0x0E});
  return b;
}

// `s` may hold any bytes, zero bytes and stale text behind them included.
inline void put_text(Bytes& b, const std::string& s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

struct PollReplySample {
  // Where the texts lie, for tests that spoil them.
  static constexpr std::size_t SHORT_NAME_AT = 26, LONG_NAME_AT = 44, NODE_REPORT_AT = 108;
  // Older nodes' replies end here, before BindIp, BindIndex and Status2.
  static constexpr std::size_t BEFORE_BIND_IP = 207;

  Bytes ip{127, 0, 0, 2};
  uint16_t fw = 0x0104;
  uint8_t net = 0x01;
  uint8_t sub = 0x01;
  uint16_t oem = 0x00FF;
  uint8_t status1 = 0xD0;
  uint16_t esta = 0x7A70;
  std::string short_name = "Node A";
  std::string long_name = "Loopback node A";
  std::string node_report = "#0001 [0000] ok";
  uint16_t ports = 4;
  Bytes port_types{0xC0, 0xC0, 0x80, 0x80};
  Bytes good_input{0x80, 0x80, 0x80, 0x80};
  Bytes good_output{0x80, 0x80, 0x80, 0x80};
  Bytes sw_in{0, 0, 0, 0};
  Bytes sw_out{0x00, 0x01, 0x02, 0x03};
  uint8_t style = 0x00;
  Bytes mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  Bytes bind_ip;  // empty: the node's own IP
  uint8_t bind_index = 1;
  uint8_t status2 = 0x08;

  // 239 bytes: the layout nodes send (no protocol version in a reply).
  Bytes bytes() const {
    Bytes b = artnet_header(0x2100, false);
    b.insert(b.end(), ip.begin(), ip.end());
    b.insert(b.end(), {0x36, 0x19});  // port 6454, low byte first
    b.insert(b.end(), {static_cast<uint8_t>(fw >> 8), static_cast<uint8_t>(fw & 0xFF), net, sub});
    b.insert(b.end(), {static_cast<uint8_t>(oem >> 8), static_cast<uint8_t>(oem & 0xFF), 0x00, status1,
                       static_cast<uint8_t>(esta & 0xFF), static_cast<uint8_t>(esta >> 8)});  // ESTA low first
    put_text(b, short_name, 18);
    put_text(b, long_name, 64);
    put_text(b, node_report, 64);
    b.insert(b.end(), {static_cast<uint8_t>(ports >> 8), static_cast<uint8_t>(ports & 0xFF)});
    b.insert(b.end(), port_types.begin(), port_types.end());
    b.insert(b.end(), good_input.begin(), good_input.end());
    b.insert(b.end(), good_output.begin(), good_output.end());
    b.insert(b.end(), sw_in.begin(), sw_in.end());
    b.insert(b.end(), sw_out.begin(), sw_out.end());
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, style});  // video, macro, remote, spare x3
    b.insert(b.end(), mac.begin(), mac.end());
    const Bytes& bound = bind_ip.empty() ? ip : bind_ip;
    b.insert(b.end(), bound.begin(), bound.end());
    b.push_back(bind_index);
    b.push_back(status2);
    b.insert(b.end(), 26, 0);
    return b;
  }
};

inline Bytes tod_data_bytes(uint8_t net, uint8_t address, const std::vector<Uid>& uids, uint16_t total,
                            uint8_t block = 0, uint8_t cmd_response = 0) {
  Bytes b = artnet_header(0x8100);
  b.push_back(0x01);  // RDM version
  b.push_back(0x01);  // physical port
  b.insert(b.end(), 6, 0);
  b.push_back(0x01);  // bind index
  b.push_back(net);
  b.push_back(cmd_response);
  b.push_back(address);
  b.push_back(static_cast<uint8_t>(total >> 8));
  b.push_back(static_cast<uint8_t>(total & 0xFF));
  b.push_back(block);
  b.push_back(static_cast<uint8_t>(uids.size()));
  for (const auto& u : uids) b.insert(b.end(), u.begin(), u.end());
  return b;
}

inline Bytes ip_prog_reply_bytes(const Bytes& ip, const Bytes& mask, uint16_t port) {
  Bytes b = artnet_header(0xF900);
  b.insert(b.end(), 4, 0);
  b.insert(b.end(), ip.begin(), ip.end());
  b.insert(b.end(), mask.begin(), mask.end());
  b.push_back(static_cast<uint8_t>(port >> 8));
  b.push_back(static_cast<uint8_t>(port & 0xFF));
  b.push_back(0x00);  // status
  b.insert(b.end(), 7, 0);
  return b;
}

// An ArtRdm reply carrying `frame` (with its start code, which is dropped).
inline Bytes art_rdm_bytes(uint8_t net, uint8_t address, const Bytes& frame) {
  Bytes b = artnet_header(0x8300);
  b.push_back(0x01);
  b.insert(b.end(), 8, 0);
  b.push_back(net);
  b.push_back(0x00);
  b.push_back(address);
  b.insert(b.end(), frame.begin() + 1, frame.end());
  return b;
}

}  // namespace ombrix::test
