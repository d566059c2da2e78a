#pragma once
// The simulator's own wire codec: it parses what a controller sends and
// builds what widgets and fixtures answer. Kept apart from the tool's codec on
// purpose, so that each side checks the other.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ombrix::sim {

using Bytes = std::vector<std::uint8_t>;
using Uid = std::array<std::uint8_t, 6>;

constexpr std::uint64_t uid_to_u64(const Uid& u) {
  std::uint64_t v = 0;
  for (auto b : u) v = (v << 8) | b;
  return v;
}
Uid uid_from_u64(std::uint64_t v);
std::string uid_text(const Uid& u);                   // twelve lower-case hex digits
std::optional<Uid> uid_from_text(const std::string& text);  // "7a7000000001", "7A70:00000001", "0x..."
std::string hex_bytes(std::span<const std::uint8_t> data);  // "CC 01 18"

inline constexpr Uid ALL_DEVICES{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
bool is_broadcast_for(const Uid& dest, const Uid& own);  // all devices or own manufacturer's broadcast

// A parsed RDM frame (request or response), start code included on the wire.
struct RdmFrame {
  Uid dest{};
  Uid src{};
  std::uint8_t tn = 0;
  std::uint8_t port_or_type = 0;  // port ID in requests, response type in responses
  std::uint8_t msg_count = 0;
  std::uint16_t sub_device = 0;
  std::uint8_t cc = 0;
  std::uint16_t pid = 0;
  Bytes pd;
};

enum class ParseError { None, TooShort, BadStartCode, BadLength, BadChecksum };

// Parses a frame starting with 0xCC 0x01; `error` tells why it failed.
std::optional<RdmFrame> parse_rdm(std::span<const std::uint8_t> bytes, ParseError* error = nullptr);

// Builds the full frame with start code, length and checksum.
Bytes build_rdm(const RdmFrame& f);

std::uint16_t sum16(std::span<const std::uint8_t> data);

// The encoded answer to DISC_UNIQUE_BRANCH: seven 0xFE, 0xAA, the UID and
// its checksum, each byte sent twice (OR 0xAA, OR 0x55).
Bytes encode_dub_response(const Uid& uid);
// Decodes a DUB answer with any preamble length; nothing when garbled.
std::optional<Uid> decode_dub_response(std::span<const std::uint8_t> bytes);

std::uint16_t crc16_xmodem(std::span<const std::uint8_t> data);
// CRC-32 (reflected, polynomial 0x04C11DB7) whose register starts at init XOR FFFFFFFF.
std::uint32_t crc32_seeded(std::uint32_t init, std::span<const std::uint8_t> data);

// Big-endian helpers.
void put_u16(Bytes& b, std::uint16_t v);
void put_u32(Bytes& b, std::uint32_t v);
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at);
void put_text(Bytes& b, const std::string& s, std::size_t max = 32);

}  // namespace ombrix::sim
