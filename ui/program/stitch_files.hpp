#pragma once
// A stitching run over files, as the stitcher panel and ombrix-cli make it:
// the boot loader and the application read from .bin or .hex files and
// checked against their places in the chosen controller's flash, the image
// built, and seven files written beside the chosen base name:
//
//   {base}_with_bootloader.bin, .hex, .SHA1, .SHA256   the stitched image
//   {base}_without_bootloader.bin, .SHA1, .SHA256      the application alone
//
// The hash files hold what Windows' "certutil -hashfile" prints, so that
// production checks them as it checks the ones made on Windows.
//
// Either all seven files are written or none: every input is read and
// checked, and every output built, before the first file is created, and a
// file that cannot be written takes the run's other new files with it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "ui/program/fw_stitcher_base.hpp"

namespace ombrix {

enum class FirmwareType { LPC_1114 = 0, ATSAM = 1 };

// "LPC1114" or "ATSAM".
const char* firmware_type_name(FirmwareType type);
MemoryLayoutBase layout_of(FirmwareType type);
std::unique_ptr<FwStitcherBase> make_stitcher(FirmwareType type, Bytes bootloader, Bytes application);

// The image a .bin or .hex file (any case) gives for the place
// [start, start + size) of the flash, `what` naming the file's part
// ("bootloader", "application") in messages. A .bin file is taken as it is;
// a .hex file must have its data at the place's first address and go on
// without gaps, since a gap or a record elsewhere means the file was built
// for another place. Throws StitchError (an unreadable, empty or malformed
// file among the reasons).
Bytes read_section_image(const std::filesystem::path& file, std::string_view what, std::uint32_t start,
                         std::uint32_t size);

// The path without its ".bin" or ".hex" (any case).
std::filesystem::path stitch_base_name(const std::filesystem::path& path);

struct StitchOutputs {
  std::filesystem::path with_bin, with_hex, with_sha1, with_sha256;
  std::filesystem::path without_bin, without_sha1, without_sha256;

  static StitchOutputs of(const std::filesystem::path& base);
  std::vector<std::filesystem::path> all() const;
};

enum class HashAlgorithm { SHA1, SHA256 };
// "SHA1" or "SHA256": the name certutil takes and the hash file's extension.
const char* hash_algorithm_name(HashAlgorithm algorithm);
// The digest in lower-case hexadecimal.
std::string hex_digest(HashAlgorithm algorithm, ByteView data);
// What certutil prints for the file `file_name` holding `data`: the header
// naming the file, the digest, and its closing line, each ending in CR LF.
std::string hash_file_text(HashAlgorithm algorithm, std::string_view file_name, ByteView data);

struct StitchRequest {
  FirmwareType type = FirmwareType::LPC_1114;
  std::filesystem::path bootloader;
  std::filesystem::path application;
  // The outputs' common stem; its folder must exist.
  std::filesystem::path base;
  // The time of the flash time stamp; the current time when empty.
  FwStitcherBase::Clock clock;
};

struct StitchResult {
  StitchOutputs outputs;
  std::size_t bootloader_size = 0;
  std::size_t application_size = 0;
  std::size_t image_size = 0;
  std::uint16_t crc = 0;
};

// The whole run; progress is logged to `logger`. Throws StitchError for an
// input that cannot make an image (nothing written) and std::runtime_error
// when a file cannot be written (none of the run's files left behind).
StitchResult stitch_files(const StitchRequest& request, const log::Logger& logger);

}  // namespace ombrix
