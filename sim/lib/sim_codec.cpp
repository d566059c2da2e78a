#include "sim/lib/sim_codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace ombrix::sim {

Uid uid_from_u64(std::uint64_t v) {
  Uid u{};
  for (int i = 5; i >= 0; --i) {
    u[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
  return u;
}

std::string uid_text(const Uid& u) {
  std::string s;
  for (auto b : u) s += fmt::format("{:02x}", b);
  return s;
}

std::optional<Uid> uid_from_text(const std::string& text) {
  std::string digits;
  std::string t = text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  for (char c : t) {
    if (c == ':' || c == ' ' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  if (digits.size() != 12) return std::nullopt;
  return uid_from_u64(std::stoull(digits, nullptr, 16));
}

std::string hex_bytes(std::span<const std::uint8_t> data) {
  std::string s;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) s += ' ';
    s += fmt::format("{:02X}", data[i]);
  }
  return s;
}

bool is_broadcast_for(const Uid& dest, const Uid& own) {
  if (dest == ALL_DEVICES) return true;
  return dest[0] == own[0] && dest[1] == own[1] && dest[2] == 0xFF && dest[3] == 0xFF && dest[4] == 0xFF &&
         dest[5] == 0xFF;
}

std::uint16_t sum16(std::span<const std::uint8_t> data) {
  std::uint32_t s = 0;
  for (auto b : data) s += b;
  return static_cast<std::uint16_t>(s & 0xFFFF);
}

std::optional<RdmFrame> parse_rdm(std::span<const std::uint8_t> bytes, ParseError* error) {
  auto fail = [&](ParseError e) -> std::optional<RdmFrame> {
    if (error) *error = e;
    return std::nullopt;
  };
  if (error) *error = ParseError::None;
  if (bytes.size() < 26) return fail(ParseError::TooShort);
  if (bytes[0] != 0xCC || bytes[1] != 0x01) return fail(ParseError::BadStartCode);
  std::size_t len = bytes[2];
  if (len < 24 || len + 2 > bytes.size() || bytes[23] != len - 24) return fail(ParseError::BadLength);
  std::uint16_t cs = get_u16(bytes, len);
  if (cs != sum16(bytes.subspan(0, len))) return fail(ParseError::BadChecksum);
  RdmFrame f;
  std::copy_n(bytes.begin() + 3, 6, f.dest.begin());
  std::copy_n(bytes.begin() + 9, 6, f.src.begin());
  f.tn = bytes[15];
  f.port_or_type = bytes[16];
  f.msg_count = bytes[17];
  f.sub_device = get_u16(bytes, 18);
  f.cc = bytes[20];
  f.pid = get_u16(bytes, 21);
  f.pd.assign(bytes.begin() + 24, bytes.begin() + static_cast<std::ptrdiff_t>(len));
  return f;
}

Bytes build_rdm(const RdmFrame& f) {
  Bytes b{0xCC, 0x01, 0};
  b.insert(b.end(), f.dest.begin(), f.dest.end());
  b.insert(b.end(), f.src.begin(), f.src.end());
  b.push_back(f.tn);
  b.push_back(f.port_or_type);
  b.push_back(f.msg_count);
  put_u16(b, f.sub_device);
  b.push_back(f.cc);
  put_u16(b, f.pid);
  b.push_back(static_cast<std::uint8_t>(f.pd.size()));
  b.insert(b.end(), f.pd.begin(), f.pd.end());
  b[2] = static_cast<std::uint8_t>(b.size());
  put_u16(b, sum16(b));
  return b;
}

Bytes encode_dub_response(const Uid& uid) {
  Bytes b(7, 0xFE);
  b.push_back(0xAA);
  std::uint16_t cs = 0;
  for (auto v : uid) {
    std::uint8_t e1 = v | 0xAA, e2 = v | 0x55;
    b.push_back(e1);
    b.push_back(e2);
    cs = static_cast<std::uint16_t>(cs + e1 + e2);
  }
  std::uint8_t hi = cs >> 8, lo = cs & 0xFF;
  b.push_back(hi | 0xAA);
  b.push_back(hi | 0x55);
  b.push_back(lo | 0xAA);
  b.push_back(lo | 0x55);
  return b;
}

std::optional<Uid> decode_dub_response(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && i < 7 && bytes[i] == 0xFE) ++i;
  if (i >= bytes.size() || bytes[i] != 0xAA) return std::nullopt;
  ++i;
  if (bytes.size() - i < 16) return std::nullopt;
  auto enc = bytes.subspan(i, 16);
  Uid u{};
  for (int k = 0; k < 6; ++k) u[k] = enc[2 * k] & enc[2 * k + 1];
  std::uint16_t cs = sum16(enc.subspan(0, 12));
  std::uint16_t got = static_cast<std::uint16_t>(((enc[12] & enc[13]) << 8) | (enc[14] & enc[15]));
  // Every encoded byte must carry its mask, or the bits came from a collision.
  for (int k = 0; k < 16; k += 2)
    if ((enc[k] & 0xAA) != 0xAA || (enc[k + 1] & 0x55) != 0x55) return std::nullopt;
  if (cs != got) return std::nullopt;
  return u;
}

std::uint16_t crc16_xmodem(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0;
  for (auto b : data) {
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

namespace {
std::uint32_t reflect(std::uint32_t v, int bits) {
  std::uint32_t r = 0;
  for (int i = 0; i < bits; ++i)
    if (v & (1u << i)) r |= 1u << (bits - 1 - i);
  return r;
}
}  // namespace

std::uint32_t crc32_seeded(std::uint32_t init, std::span<const std::uint8_t> data) {
  std::uint32_t reg = init ^ 0xFFFFFFFFu;
  for (auto b : data) {
    reg ^= reflect(b, 8) << 24;
    for (int i = 0; i < 8; ++i) reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : (reg << 1);
  }
  return reflect(reg, 32) ^ 0xFFFFFFFFu;
}

void put_u16(Bytes& b, std::uint16_t v) {
  b.push_back(v >> 8);
  b.push_back(v & 0xFF);
}
void put_u32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xFF);
}
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void put_text(Bytes& b, const std::string& s, std::size_t max) {
  for (std::size_t i = 0; i < s.size() && i < max; ++i) b.push_back(static_cast<std::uint8_t>(s[i]));
}

}  // namespace ombrix::sim
