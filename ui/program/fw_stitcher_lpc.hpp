#pragma once
// The LPC1114 fixtures' flash: an 8 KiB boot loader, then the application
// up to the last 36 bytes of the 52 KiB image, which hold the flash time
// stamp and the CRC the boot loader checks the application against.

#include <cstdint>

#include "ui/program/fw_stitcher_base.hpp"

namespace ombrix {

class MemoryLayout final : public MemoryLayoutBase {
 public:
  static constexpr std::uint32_t BOOTLOADER_SECTION_START = 0x0000;
  static constexpr std::uint32_t BOOTLOADER_SECTION_SIZE = 0x2000;
  static constexpr std::uint32_t APPLICATION_SECTION_START = BOOTLOADER_SECTION_START + BOOTLOADER_SECTION_SIZE;
  static constexpr std::uint32_t APPLICATION_SECTION_SIZE = 0xB000;
  static constexpr std::uint32_t TIMESTAMP_OFFSET = 0xCFDC;
  // The application's bytes and padding: everything before the time stamp.
  static constexpr std::uint32_t APPLICATION_AREA_SIZE = TIMESTAMP_OFFSET - APPLICATION_SECTION_START;
  // Two CRC bytes, low first; the two after them stay erased.
  static constexpr std::uint32_t CRC_OFFSET = 0xCFFC;
  static constexpr std::uint32_t IMAGE_SIZE = APPLICATION_SECTION_START + APPLICATION_SECTION_SIZE;

  MemoryLayout();
};

class LpcFirmwareStitcher final : public FwStitcherBase {
 public:
  LpcFirmwareStitcher(Bytes bootloader, Bytes application);

 protected:
  // The CRC of the whole application area, padding included, then the
  // time stamp.
  void _assign_config_data() override;
  const char* _bootloader_end_name() const override { return "origial bootloader end"; }
};

}  // namespace ombrix
