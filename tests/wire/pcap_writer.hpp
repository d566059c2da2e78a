#pragma once
// Minimal pcap files for feeding built frames to an independent dissector.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "OmbrixLib/helper.hpp"

namespace ombrix::test {

inline constexpr uint32_t LINKTYPE_ETHERNET = 1;
// DLT_USER0: mapped to the RDM dissector through tshark's user DLT table.
inline constexpr uint32_t LINKTYPE_USER0 = 147;

inline void put_le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put_le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_be16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v & 0xFF));
}

inline void write_pcap(const std::filesystem::path& file, uint32_t linktype, const std::vector<Bytes>& packets) {
  Bytes out;
  put_le32(out, 0xA1B2C3D4);
  put_le16(out, 2);
  put_le16(out, 4);
  put_le32(out, 0);  // time zone
  put_le32(out, 0);  // accuracy
  put_le32(out, 65535);
  put_le32(out, linktype);
  uint32_t t = 1700000000;
  for (const auto& p : packets) {
    put_le32(out, t++);
    put_le32(out, 0);
    put_le32(out, static_cast<uint32_t>(p.size()));
    put_le32(out, static_cast<uint32_t>(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// An Ethernet frame carrying `payload` in UDP from src:sport to dst:dport
// (IPv4 header checksum filled in; UDP checksum 0, which IPv4 allows).
inline Bytes udp_frame(const Bytes& payload, std::array<uint8_t, 4> src, std::array<uint8_t, 4> dst,
                       uint16_t sport, uint16_t dport) {
  Bytes ip;
  ip.push_back(0x45);
  ip.push_back(0x00);
  put_be16(ip, static_cast<uint16_t>(20 + 8 + payload.size()));
  put_be16(ip, 0x0001);  // identification
  put_be16(ip, 0x4000);  // don't fragment
  ip.push_back(64);
  ip.push_back(17);
  put_be16(ip, 0);  // checksum, below
  ip.insert(ip.end(), src.begin(), src.end());
  ip.insert(ip.end(), dst.begin(), dst.end());
  uint32_t sum = 0;
  for (std::size_t i = 0; i < ip.size(); i += 2) sum += (ip[i] << 8) | ip[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  uint16_t cs = static_cast<uint16_t>(~sum);
  ip[10] = static_cast<uint8_t>(cs >> 8);
  ip[11] = static_cast<uint8_t>(cs & 0xFF);

  Bytes f{0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0x08, 0x00};
  f.insert(f.end(), ip.begin(), ip.end());
  put_be16(f, sport);
  put_be16(f, dport);
  put_be16(f, static_cast<uint16_t>(8 + payload.size()));
  put_be16(f, 0);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

}  // namespace ombrix::test
