#pragma once
// Intel HEX images (record types 00 data, 01 end of file, 02 extended segment
// address, 03 start segment address, 04 extended linear address, 05 start
// linear address).
//
// A HEX file becomes one contiguous image from its lowest to its highest
// address. Bytes between records that no record covers hold GAP_FILL (0xFF),
// the value of erased flash, so that programming the image leaves those
// bytes as an erase would.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::intel_hex {

inline constexpr std::uint8_t GAP_FILL = 0xFF;

// Images larger than this are refused: a stray record far away would
// otherwise ask for gigabytes of fill.
inline constexpr std::size_t MAX_IMAGE_SIZE = 64u * 1024u * 1024u;

class IntelHexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Addresses [first, end) that data records cover.
struct Extent {
  std::uint32_t first = 0;
  std::uint64_t end = 0;
  bool operator==(const Extent&) const = default;
};

struct Image {
  std::uint32_t base_address = 0;  // address of data[0]
  std::vector<std::uint8_t> data;
  // What the records cover, ascending and merged: a single extent when the
  // file has no gaps. Gap bytes in `data` hold GAP_FILL, which a reader
  // that needs every byte from the file must not take for data.
  std::vector<Extent> covered;
};

// Parses HEX text. Throws IntelHexError for a malformed record, a wrong
// checksum, a missing end-of-file record, bytes given twice with different
// values, or an image above MAX_IMAGE_SIZE. A file without data gives an
// empty image.
Image parse(std::string_view text, std::size_t max_image_size = MAX_IMAGE_SIZE);

// Reads and parses a file; throws IntelHexError (or std::runtime_error when
// the file cannot be read).
Image read_file(const std::filesystem::path& path);

// HEX text of `data` placed at `base_address`: data records of
// `bytes_per_record` bytes, extended linear address records where the upper
// 16 bits change, and the end-of-file record. Lines end in "\r\n".
std::string write(std::uint32_t base_address, const std::vector<std::uint8_t>& data,
                  std::size_t bytes_per_record = 16);

}  // namespace ombrix::intel_hex
