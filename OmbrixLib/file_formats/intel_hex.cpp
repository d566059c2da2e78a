#include "OmbrixLib/file_formats/intel_hex.hpp"

#include <algorithm>
#include <fstream>
#include <utility>
#include <sstream>

#include <fmt/format.h>

namespace ombrix::intel_hex {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::vector<std::uint8_t> decode_line(std::string_view line, std::size_t line_no) {
  if (line.empty() || line[0] != ':') {
    throw IntelHexError(fmt::format("line {}: record does not start with ':'", line_no));
  }
  std::string_view hex = line.substr(1);
  if (hex.size() % 2 != 0 || hex.size() < 10) {
    throw IntelHexError(fmt::format("line {}: record too short or odd length", line_no));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw IntelHexError(fmt::format("line {}: not a hexadecimal digit", line_no));
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  if (bytes[0] + 5u != bytes.size()) {
    throw IntelHexError(fmt::format("line {}: byte count {} does not match the record length", line_no, bytes[0]));
  }
  std::uint8_t sum = 0;
  for (auto b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  if (sum != 0) throw IntelHexError(fmt::format("line {}: checksum error", line_no));
  return bytes;
}

}  // namespace

Image parse(std::string_view text, std::size_t max_image_size) {
  // Every data byte with its address; placed into the image once the whole
  // address range is known.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
  std::uint32_t segment_base = 0;  // type 02: wraps inside its 64 KiB segment
  std::uint32_t linear_base = 0;   // type 04
  bool segmented = false;
  bool ended = false;
  std::size_t line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? text.size() : eol + 1;
    ++line_no;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) continue;
    if (ended) throw IntelHexError(fmt::format("line {}: record after the end-of-file record", line_no));
    auto rec = decode_line(line, line_no);
    std::uint8_t count = rec[0];
    std::uint16_t offset = static_cast<std::uint16_t>(rec[1] << 8 | rec[2]);
    std::uint8_t type = rec[3];
    const std::uint8_t* data = rec.data() + 4;
    switch (type) {
      case 0x00:
        for (std::uint32_t i = 0; i < count; ++i) {
          std::uint32_t addr = segmented ? segment_base + ((offset + i) & 0xFFFFu) : linear_base + offset + i;
          bytes.emplace_back(addr, data[i]);
        }
        break;
      case 0x01:
        ended = true;
        break;
      case 0x02:
        if (count != 2) throw IntelHexError(fmt::format("line {}: extended segment address needs 2 bytes", line_no));
        segment_base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 4;
        segmented = true;
        break;
      case 0x04:
        if (count != 2) throw IntelHexError(fmt::format("line {}: extended linear address needs 2 bytes", line_no));
        linear_base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
        segmented = false;
        break;
      case 0x03:
      case 0x05:
        break;  // start addresses do not place data
      default:
        throw IntelHexError(fmt::format("line {}: unknown record type {:02X}", line_no, type));
    }
  }
  if (!ended) throw IntelHexError("missing end-of-file record (file truncated?)");
  Image img;
  if (bytes.empty()) return img;
  auto [lo_it, hi_it] = std::minmax_element(bytes.begin(), bytes.end());
  std::uint32_t lo = lo_it->first, hi = hi_it->first;
  std::size_t size = static_cast<std::size_t>(hi - lo) + 1;
  if (size > max_image_size) {
    throw IntelHexError(fmt::format("image from 0x{:08X} to 0x{:08X} is larger than {} bytes", lo, hi, max_image_size));
  }
  img.base_address = lo;
  img.data.assign(size, GAP_FILL);
  std::vector<bool> written(size, false);
  for (auto [addr, b] : bytes) {
    std::size_t i = addr - lo;
    if (written[i] && img.data[i] != b) {
      throw IntelHexError(fmt::format("address 0x{:08X} given twice with different values", addr));
    }
    img.data[i] = b;
    written[i] = true;
  }
  for (std::size_t i = 0; i < size;) {
    if (!written[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < size && written[j]) ++j;
    img.covered.push_back({lo + static_cast<std::uint32_t>(i), static_cast<std::uint64_t>(lo) + j});
    i = j;
  }
  return img;
}

Image read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot open '{}'", path.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  return parse(ss.str());
}

std::string write(std::uint32_t base_address, const std::vector<std::uint8_t>& data, std::size_t bytes_per_record) {
  if (bytes_per_record == 0 || bytes_per_record > 255) bytes_per_record = 16;
  std::string out;
  auto record = [&](std::uint8_t type, std::uint16_t offset, const std::uint8_t* p, std::size_t n) {
    std::uint8_t sum = static_cast<std::uint8_t>(n + (offset >> 8) + (offset & 0xFF) + type);
    out += fmt::format(":{:02X}{:04X}{:02X}", n, offset, type);
    for (std::size_t i = 0; i < n; ++i) {
      out += fmt::format("{:02X}", p[i]);
      sum = static_cast<std::uint8_t>(sum + p[i]);
    }
    out += fmt::format("{:02X}\r\n", static_cast<std::uint8_t>(-sum));
  };
  std::uint32_t upper = 0;
  std::size_t i = 0;
  while (i < data.size()) {
    std::uint32_t addr = base_address + static_cast<std::uint32_t>(i);
    if ((addr >> 16) != upper) {
      upper = addr >> 16;
      std::uint8_t ula[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
      record(0x04, 0, ula, 2);
    }
    // A record never crosses a 64 KiB boundary.
    std::size_t room = 0x10000u - (addr & 0xFFFFu);
    std::size_t n = std::min({bytes_per_record, data.size() - i, room});
    record(0x00, static_cast<std::uint16_t>(addr & 0xFFFF), data.data() + i, n);
    i += n;
  }
  record(0x01, 0, nullptr, 0);
  return out;
}

}  // namespace ombrix::intel_hex
