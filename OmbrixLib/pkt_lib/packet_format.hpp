#pragma once
// Packet descriptions: a packet format lists its fields in wire order as
// (field name, format code) pairs, and the parser walks that table.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix {

// Format codes of one field. Some names are historical and do not describe
// their field: INT8_LITTLE_ENDIAN is an 8-byte text, INT64_LITTLE_ENDIAN a
// 64-byte text, get_little_endian_bits_format(n) an n-byte text.
struct StructFormat {
  static constexpr std::string_view INT8_UNSIGNED = "B";
  static constexpr std::string_view INT16_UNSIGNED = "H";
  static constexpr std::string_view INT32_UNSIGNED = "I";
  static constexpr std::string_view INT64_UNSIGNED = "Q";
  static constexpr std::string_view INT8_LITTLE_ENDIAN = "8s";
  static constexpr std::string_view INT64_LITTLE_ENDIAN = "64s";
  // The variable-length field (only for the message's data field).
  static constexpr std::string_view DATA = "";

  // n separate unsigned bytes.
  static std::string get_int8_bytes_format(std::size_t n);
  // An n-byte text.
  static std::string get_little_endian_bits_format(std::size_t n);
  // A text of 8 * n bytes.
  static std::string get_little_endian_bytes_format(std::size_t n);
};

// What a format code decodes to.
struct FieldFormat {
  enum class Kind { Number, ByteList, Text, Data };
  Kind kind = Kind::Number;
  std::size_t size = 0;  // bytes on the wire; 0 for the data field
};

// Decodes a format code; nullopt when it is not one of the codes above.
// "nB" with n = 1 is one value, so it reads as a number like "B".
std::optional<FieldFormat> parse_format(std::string_view code);
// Wire size of a code (0 for the data field and for unknown codes).
std::size_t format_size(std::string_view code);

struct FieldSpec {
  std::string name;
  std::string format;
};

class PacketFormatBase {
 public:
  virtual ~PacketFormatBase() = default;
  // The (field name, format code) pairs in wire order.
  virtual std::span<const FieldSpec> get_info() const = 0;
  // Their format codes, in the same order.
  std::vector<std::string> get_formats() const;
};

// A packet format from a fixed table, built once per format class.
class TablePacketFormat : public PacketFormatBase {
 public:
  explicit TablePacketFormat(std::vector<FieldSpec> fields) : fields_(std::move(fields)) {}
  std::span<const FieldSpec> get_info() const override { return fields_; }

 private:
  std::vector<FieldSpec> fields_;
};

}  // namespace ombrix
