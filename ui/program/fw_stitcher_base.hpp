#pragma once
// Joins a boot loader and an application into one flash image for
// production programming: both laid out in the controller's memory map with
// the gaps left erased (0xFF), then the layout's own data written where the
// boot loader looks for it (the application's place and CRC, the time the
// image was made).
//
// No window code: the stitcher panel and ombrix-cli build images the same
// way.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

// An input that cannot make an image; the text tells the user why.
class StitchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where things go in one controller's flash. Offsets in the image are flash
// addresses: the image starts at the boot-loader section. A layout is a
// value: the derived layouts only fill it and name their own places.
class MemoryLayoutBase {
 public:
  static constexpr std::uint8_t ERASED = 0xFF;
  static constexpr std::uint32_t TIMESTAMP_SIZE = 32;

  // "LPC1114", "ATSAM": for messages.
  const std::string& name() const { return name_; }
  std::uint32_t bootloader_section_start() const { return bootloader_start_; }
  std::uint32_t bootloader_section_size() const { return bootloader_size_; }
  // Right after the boot-loader section.
  std::uint32_t application_section_start() const { return bootloader_start_ + bootloader_size_; }
  std::uint32_t application_section_size() const { return application_size_; }
  // The most application bytes the section takes: what the layout keeps at
  // its end for itself is not the application's.
  std::uint32_t application_area_size() const { return application_area_; }
  std::uint32_t timestamp_offset() const { return timestamp_offset_; }
  std::uint32_t timestamp_end() const { return timestamp_offset_ + TIMESTAMP_SIZE; }
  std::uint32_t image_size() const { return application_section_start() + application_size_; }

 protected:
  MemoryLayoutBase(std::string name, std::uint32_t bootloader_start, std::uint32_t bootloader_size,
                   std::uint32_t application_size, std::uint32_t application_area, std::uint32_t timestamp_offset);

 private:
  std::string name_;
  std::uint32_t bootloader_start_;
  std::uint32_t bootloader_size_;
  std::uint32_t application_size_;
  std::uint32_t application_area_;
  std::uint32_t timestamp_offset_;
};

class FwStitcherBase {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  FwStitcherBase(Bytes bootloader, Bytes application, MemoryLayoutBase layout, const std::string& logger_name);
  virtual ~FwStitcherBase() = default;
  FwStitcherBase(const FwStitcherBase&) = delete;
  FwStitcherBase& operator=(const FwStitcherBase&) = delete;

  // Throws StitchError when an input is empty or larger than its place.
  void check() const;
  // Builds the image (check() first): the boot-loader section, the
  // application section, then the layout's data. Returns the image.
  const Bytes& stitching();
  // The image of the last stitching(); empty before.
  const Bytes& stitch() const { return stitch_; }
  // The CRC the last stitching() wrote.
  std::uint16_t crc() const { return crc_; }
  // The current time as the flash time stamp: RFC 2822 in UTC with the zone
  // "-0000", zero-padded to TIMESTAMP_SIZE bytes.
  Bytes get_flash_timestamp() const;

  const MemoryLayoutBase& layout() const { return layout_; }
  const Bytes& bootloader() const { return bootloader_; }
  const Bytes& application() const { return application_; }

  // Tests fix the time of the time stamp.
  void set_clock(Clock now) { now_ = std::move(now); }

 protected:
  // The layout's own data, written into the built image.
  virtual void _assign_config_data() = 0;
  // How the boot-loader step names the original length in its log line.
  virtual const char* _bootloader_end_name() const { return "original bootloader end"; }

  // Writes `value` little-endian at `offset` of the image.
  void put_le(std::uint32_t offset, std::uint32_t value, int size);
  void put_bytes(std::uint32_t offset, ByteView bytes);

  Bytes stitch_;
  std::uint16_t crc_ = 0;
  log::Logger logger_;

 private:
  Bytes bootloader_;
  Bytes application_;
  MemoryLayoutBase layout_;
  Clock now_;
};

}  // namespace ombrix
