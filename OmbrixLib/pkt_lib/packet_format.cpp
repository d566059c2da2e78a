/*
 * Maps format codes to their kind and wire size, and builds the count-based codes; parse_format is
 * the one decoder, and format_size and get_formats sit on it.
 */
#include "OmbrixLib/pkt_lib/packet_format.hpp"

#include <charconv>

namespace ombrix {

std::string StructFormat::get_int8_bytes_format(std::size_t n) { return std::to_string(n) + "B"; }

std::string StructFormat::get_little_endian_bits_format(std::size_t n) { return std::to_string(n) + "s"; }

// n counts 8-byte units: n = 3 gives "24s", a 24-byte text.
std::string StructFormat::get_little_endian_bytes_format(std::size_t n) { return std::to_string(8 * n) + "s"; }

std::optional<FieldFormat> parse_format(std::string_view code) {
  using K = FieldFormat::Kind;
  if (code.empty()) return FieldFormat{K::Data, 0};
  if (code == "B") return FieldFormat{K::Number, 1};
  if (code == "H") return FieldFormat{K::Number, 2};
  if (code == "I") return FieldFormat{K::Number, 4};
  if (code == "Q") return FieldFormat{K::Number, 8};
  // Any other code must be a decimal count with a trailing 'B' or 's': "12s" splits into kind 's'
  // and digits "12"; a bare "s" or "x4" gives nullopt.
  char kind = code.back();
  auto digits = code.substr(0, code.size() - 1);
  if (digits.empty() || (kind != 'B' && kind != 's')) return std::nullopt;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Every digit must be consumed, so "1x2B" and "-3B" give nullopt; "0B" passes as an empty byte
  // list.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (kind == 's') return FieldFormat{K::Text, n};
  if (n == 1) return FieldFormat{K::Number, 1};
  return FieldFormat{K::ByteList, n};
}

std::size_t format_size(std::string_view code) {
  auto f = parse_format(code);
  // The data field and unknown codes both give 0, so a size alone cannot tell them apart.
  return f ? f->size : 0;
}

std::vector<std::string> PacketFormatBase::get_formats() const {
  std::vector<std::string> out;
  for (const auto& f : get_info()) out.push_back(f.format);
  return out;
}

}  // namespace ombrix
