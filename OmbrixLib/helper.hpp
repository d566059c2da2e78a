#pragma once
// The small byte vocabulary every wire format is built from: big-endian
// numbers, UIDs, checksums and CRCs, hex texts for logs, the result record of
// RDM transactions and DMX sends, panel types and the process-wide single
// instance.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// 2-byte ESTA manufacturer ID followed by a 4-byte device ID.
inline constexpr std::size_t SIZE_UID = 6;
using Uid = std::array<uint8_t, SIZE_UID>;

inline constexpr int EC_NO_ERROR = 0;
inline constexpr int EC_ERROR = 1;
// Failures of an RDM request that callers tell the user apart: nothing came
// back (the request or its answer was lost, so a write may still have taken),
// and the fixture answered with a refusal (NACK).
inline constexpr int EC_NO_RESPONSE = 2;
inline constexpr int EC_NACK = 3;

// How a failed request ended, in the words shown to the user.
inline const char* failure_word(int error_code) {
  return error_code == EC_NO_RESPONSE ? "no answer" : error_code == EC_NACK ? "refused" : "failed";
}

// Result of one RDM transaction or DMX send. `value` is read only when
// `error_code` is EC_NO_ERROR; for RDM it holds the parameter data.
struct RETURNVAL {
  int error_code = EC_ERROR;
  std::optional<Bytes> value;

  RETURNVAL() = default;
  explicit RETURNVAL(int code, std::optional<Bytes> v = std::nullopt)
      : error_code(code), value(std::move(v)) {}
  bool ok() const { return error_code == EC_NO_ERROR; }
  friend bool operator==(const RETURNVAL&, const RETURNVAL&) = default;
};

// LED panel colour arrangements (panel-type parameter of fixtures and jigs).
enum class PanelType : int {
  RED = 0,
  GREEN = 1,
  BLUE = 2,
  AMBER = 3,
  WHITE = 4,
  RGB = 5,
  RGBA = 6,
  RGBW = 7,
  TUNABLE_WHITE = 8,
  RGBWA = 9,
  PANEL_MAX = 9,
};

// The eleven member names, in declaration order (PANEL_MAX last).
std::span<const std::string_view> panel_type_names();

// The PanelType value of a member name. Throws std::invalid_argument
// ("Invalid Panel Type {name}. Valid Panels are ...") for any other name.
int get_panel_number(std::string_view panel_type);

// Readers: the value and the bytes behind it. A list too short for the value
// gives 0 (six zero bytes for a UID) and the list unchanged.
std::pair<uint8_t, ByteView> get_u8(ByteView data);
std::pair<uint16_t, ByteView> get_u16(ByteView data);
std::pair<int16_t, ByteView> get_s16(ByteView data);
std::pair<uint32_t, ByteView> get_u32(ByteView data);
std::pair<Uid, ByteView> get_uid(ByteView data);

// Writers: the low 8, 16 or 32 bits, most significant byte first.
Bytes add_u8(uint64_t value);
Bytes add_u16(uint64_t value);
Bytes add_u32(uint64_t value);

// A 48-bit number as a UID, most significant byte first.
Uid address_to_uid(uint64_t address);
// A UID as its 48-bit number (inverse of address_to_uid).
uint64_t uid_to_address(ByteView uid);

// The whole list read as one big-endian number; only the low 64 bits of a
// longer list survive.
uint64_t get_number_from_list(ByteView data);

// One character per byte, the byte value being the character code (as
// UTF-8: bytes 128..255 take two bytes of text).
std::string get_str_from_bytes(ByteView raw_data);
// ASCII codes of the text; throws std::invalid_argument on a non-ASCII byte.
Bytes get_bytes_from_str(std::string_view text);
// Removes every "0x", then reads hexadecimal byte pairs (blanks allowed
// between pairs); throws std::invalid_argument on malformed input.
Bytes get_bytes_from_hexstr(std::string_view hexstr);

// 16-bit sum of all bytes (the RDM checksum).
uint16_t get_checksum(ByteView int_data);
// CRC-16/XMODEM: polynomial 0x1021, initial 0, MSB first, no final XOR.
uint16_t calculate_crc16(ByteView data_list);
// 32-bit CRC whose register starts at init XOR FFFFFFFF; with init 0 this is
// the common reflected CRC-32. A non-zero init enters unreflected.
uint32_t calculate_crc32(uint32_t init, ByteView data_list);
// The low `length` bits of `data`, in reverse order.
uint32_t reverse_data(uint32_t data, int length);

// "0x0102AB": upper-case pairs, no separators.
std::string dump_hex(ByteView data);
// "[01 02 AB]"; "[]" when empty.
std::string list_hex(ByteView data);
// Twelve lower-case hexadecimal digits (any length: two digits per byte).
std::string uid_str(ByteView uid);

// A UID as people type it or a spreadsheet holds it: twelve hexadecimal
// digits in either case, with blanks around them and separators (':', '-',
// '.', blanks) between digits allowed ("7A70:00000001", "7a70 00000001",
// "7a7000000001"). Nothing for any other text.
std::optional<Uid> parse_uid_text(std::string_view text);
// Whether a UID addresses many fixtures at once (device part FFFFFFFF: every
// fixture, or every fixture of one maker): never the UID of one fixture.
bool is_broadcast_uid(const Uid& uid);
// parse_uid_text where one fixture is meant: a broadcast UID gives nothing.
std::optional<Uid> parse_fixture_uid(std::string_view text);

inline ByteView as_view(const Bytes& b) { return ByteView(b.data(), b.size()); }

// One instance per process: the first call constructs it with the arguments
// given, every later call returns that same instance and ignores its
// arguments. A class makes its constructor private and befriends
// Singleton<Itself> to forbid other instances.
template <class T>
class Singleton {
 public:
  template <class... Args>
  static T& instance(Args&&... args) {
    std::lock_guard lk(mutex_());
    auto& p = ptr_();
    if (!p) p.reset(new T(std::forward<Args>(args)...));
    return *p;
  }
  static bool exists() {
    std::lock_guard lk(mutex_());
    return ptr_() != nullptr;
  }

 private:
  static std::mutex& mutex_() {
    static std::mutex m;
    return m;
  }
  static std::unique_ptr<T>& ptr_() {
    static std::unique_ptr<T> p;
    return p;
  }
};

}  // namespace ombrix
