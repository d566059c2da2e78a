#include "OmbrixLib/helper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace ombrix {

namespace {

constexpr std::array<std::string_view, 11> kPanelNames = {
    "RED", "GREEN", "BLUE", "AMBER", "WHITE", "RGB", "RGBA", "RGBW", "TUNABLE_WHITE", "RGBWA", "PANEL_MAX"};
constexpr std::array<int, 11> kPanelValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::span<const std::string_view> panel_type_names() { return kPanelNames; }

int get_panel_number(std::string_view panel_type) {
  for (std::size_t i = 0; i < kPanelNames.size(); ++i) {
    if (kPanelNames[i] == panel_type) return kPanelValues[i];
  }
  throw std::invalid_argument(
      fmt::format("Invalid Panel Type {}. Valid Panels are {}", panel_type, fmt::join(kPanelNames, ", ")));
}

std::pair<uint8_t, ByteView> get_u8(ByteView data) {
  if (data.empty()) return {0, data};
  return {data[0], data.subspan(1)};
}

std::pair<uint16_t, ByteView> get_u16(ByteView data) {
  if (data.size() < 2) return {0, data};
  return {static_cast<uint16_t>((data[0] << 8) | data[1]), data.subspan(2)};
}

std::pair<int16_t, ByteView> get_s16(ByteView data) {
  auto [u, rest] = get_u16(data);
  return {static_cast<int16_t>(u), rest};
}

std::pair<uint32_t, ByteView> get_u32(ByteView data) {
  if (data.size() < 4) return {0, data};
  uint32_t v = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
  return {v, data.subspan(4)};
}

std::pair<Uid, ByteView> get_uid(ByteView data) {
  Uid uid{};
  if (data.size() < SIZE_UID) return {uid, data};
  std::copy_n(data.begin(), SIZE_UID, uid.begin());
  return {uid, data.subspan(SIZE_UID)};
}

Bytes add_u8(uint64_t value) { return {static_cast<uint8_t>(value & 0xFF)}; }

Bytes add_u16(uint64_t value) {
  return {static_cast<uint8_t>((value >> 8) & 0xFF), static_cast<uint8_t>(value & 0xFF)};
}

Bytes add_u32(uint64_t value) {
  return {static_cast<uint8_t>((value >> 24) & 0xFF), static_cast<uint8_t>((value >> 16) & 0xFF),
          static_cast<uint8_t>((value >> 8) & 0xFF), static_cast<uint8_t>(value & 0xFF)};
}

Uid address_to_uid(uint64_t address) {
  Uid uid{};
  for (std::size_t i = 0; i < SIZE_UID; ++i) {
    uid[SIZE_UID - 1 - i] = static_cast<uint8_t>((address >> (8 * i)) & 0xFF);
  }
  return uid;
}

uint64_t uid_to_address(ByteView uid) { return get_number_from_list(uid.first(std::min(uid.size(), SIZE_UID))); }

uint64_t get_number_from_list(ByteView data) {
  uint64_t v = 0;
  for (uint8_t b : data) v = (v << 8) | b;
  return v;
}

std::string get_str_from_bytes(ByteView raw_data) {
  // Character code = byte value; codes 128..255 become their two-byte UTF-8
  // form so that the text can go to logs and windows as it is.
  std::string s;
  s.reserve(raw_data.size());
  for (uint8_t b : raw_data) {
    if (b < 0x80) {
      s.push_back(static_cast<char>(b));
    } else {
      s.push_back(static_cast<char>(0xC0 | (b >> 6)));
      s.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return s;
}

Bytes get_bytes_from_str(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c > 0x7F) {
      throw std::invalid_argument(fmt::format("non-ASCII character 0x{:02x} at position {}", c, i));
    }
    out.push_back(c);
  }
  return out;
}

Bytes get_bytes_from_hexstr(std::string_view hexstr) {
  std::string s;
  s.reserve(hexstr.size());
  for (std::size_t i = 0; i < hexstr.size(); ++i) {
    if (hexstr[i] == '0' && i + 1 < hexstr.size() && hexstr[i + 1] == 'x') {
      ++i;
      continue;
    }
    s.push_back(hexstr[i]);
  }
  Bytes out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (is_blank(s[i])) {
      ++i;
      continue;
    }
    int hi = hex_digit(s[i]);
    int lo = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) {
      throw std::invalid_argument(fmt::format("malformed hexadecimal text '{}' at position {}", hexstr, i));
    }
    out.push_back(static_cast<uint8_t>((hi << 4) | lo));
    i += 2;
  }
  return out;
}

uint16_t get_checksum(ByteView int_data) {
  uint32_t sum = 0;
  for (uint8_t b : int_data) sum += b;
  return static_cast<uint16_t>(sum & 0xFFFF);
}

uint16_t calculate_crc16(ByteView data_list) {
  uint16_t crc = 0;
  for (uint8_t b : data_list) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int k = 0; k < 8; ++k) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

uint32_t reverse_data(uint32_t data, int length) {
  uint32_t out = 0;
  for (int i = 0; i < length && i < 32; ++i) {
    out = (out << 1) | ((data >> i) & 1u);
  }
  return out;
}

uint32_t calculate_crc32(uint32_t init, ByteView data_list) {
  uint32_t reg = init ^ 0xFFFFFFFFu;
  for (uint8_t b : data_list) {
    reg ^= reverse_data(b, 8) << 24;
    for (int k = 0; k < 8; ++k) {
      reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : (reg << 1);
    }
  }
  return reverse_data(reg, 32) ^ 0xFFFFFFFFu;
}

std::string dump_hex(ByteView data) {
  std::string s = "0x";
  s.reserve(2 + 2 * data.size());
  for (uint8_t b : data) s += fmt::format("{:02X}", b);
  return s;
}

std::string list_hex(ByteView data) {
  std::string s = "[";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) s += ' ';
    s += fmt::format("{:02X}", data[i]);
  }
  s += ']';
  return s;
}

std::string uid_str(ByteView uid) {
  std::string s;
  s.reserve(2 * uid.size());
  for (uint8_t b : uid) s += fmt::format("{:02x}", b);
  return s;
}

std::optional<Uid> parse_uid_text(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // A separator stands between digits only: ":7a70..." is a typo, not a UID.
  if (text.empty() || hex_digit(text.front()) < 0 || hex_digit(text.back()) < 0) return std::nullopt;
  uint64_t value = 0;
  std::size_t digits = 0;
  for (char c : text) {
    int d = hex_digit(c);
    if (d >= 0) {
      if (++digits > 2 * SIZE_UID) return std::nullopt;
      value = (value << 4) | static_cast<uint64_t>(d);
    } else if (c != ':' && c != '-' && c != '.' && !is_blank(c)) {
      return std::nullopt;
    }
  }
  if (digits != 2 * SIZE_UID) return std::nullopt;
  return address_to_uid(value);
}

bool is_broadcast_uid(const Uid& uid) { return uid[2] == 0xFF && uid[3] == 0xFF && uid[4] == 0xFF && uid[5] == 0xFF; }

std::optional<Uid> parse_fixture_uid(std::string_view text) {
  auto uid = parse_uid_text(text);
  if (uid && is_broadcast_uid(*uid)) return std::nullopt;
  return uid;
}

}  // namespace ombrix
