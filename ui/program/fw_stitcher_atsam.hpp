#pragma once
// The ATSAM (SAM C) fixtures' flash: a 32 KiB boot-loader section (the boot
// loader, its 256-byte configuration record and the maker's configuration
// area, all from the boot-loader file), then 96 KiB of application. The
// stitcher fills in the configuration record's application place, CRC,
// boot flag and flash time stamp; the rest of the record (erase count, UID,
// version, watchdog count) stays as the boot-loader file has it.

#include <cstdint>

#include "ui/program/fw_stitcher_base.hpp"

namespace ombrix {

class AtsamMemoryLayout final : public MemoryLayoutBase {
 public:
  static constexpr std::uint32_t BOOTLOADER_SECTION_START = 0x0000;
  static constexpr std::uint32_t BOOTLOADER_SECTION_SIZE = 0x8000;
  static constexpr std::uint32_t BOOTLOADER_SIZE = 0x5F00;
  static constexpr std::uint32_t APPLICATION_SECTION_START = BOOTLOADER_SECTION_START + BOOTLOADER_SECTION_SIZE;
  static constexpr std::uint32_t APPLICATION_SECTION_SIZE = 0x18000;
  static constexpr std::uint32_t IMAGE_SIZE = APPLICATION_SECTION_START + APPLICATION_SECTION_SIZE;

  // The boot loader's configuration record; numbers little-endian.
  static constexpr std::uint32_t BL_CONFIG_OFFSET = BOOTLOADER_SIZE;
  static constexpr std::uint32_t BL_CONFIG_SIZE = 0x100;
  static constexpr std::uint32_t ERASE_COUNT_OFFSET = 0x5F00;  // 4 bytes
  static constexpr std::uint32_t UID_OFFSET = 0x5F04;          // 4
  static constexpr std::uint32_t APP_START_OFFSET = 0x5F08;    // 4
  static constexpr std::uint32_t APP_END_OFFSET = 0x5F0C;      // 4
  static constexpr std::uint32_t APP_CRC_OFFSET = 0x5F10;      // 2
  static constexpr std::uint32_t APP_VERSION_OFFSET = 0x5F12;  // 2
  static constexpr std::uint32_t BOOT_FLAG_OFFSET = 0x5F14;    // 1
  static constexpr std::uint32_t WDT_COUNT_OFFSET = 0x5F15;    // 1
  static constexpr std::uint32_t TIMESTAMP_OFFSET = 0x5F16;    // 32
  static constexpr std::uint32_t RESERVED_OFFSET = 0x5F36;     // 202
  static constexpr std::uint32_t MFR_CONFIG_OFFSET = BL_CONFIG_OFFSET + BL_CONFIG_SIZE;
  static constexpr std::uint32_t MFR_CONFIG_SIZE = 0x2000;
  // The boot loader starts the application it finds here.
  static constexpr std::uint8_t BOOT_FLAG_RUN_APPLICATION = 0;

  AtsamMemoryLayout();
};

class AtsamFirmwareStitcher final : public FwStitcherBase {
 public:
  AtsamFirmwareStitcher(Bytes bootloader, Bytes application);

 protected:
  // The application's start and end, its CRC (over its own bytes, without
  // the padding), the boot flag and the time stamp.
  void _assign_config_data() override;
};

}  // namespace ombrix
