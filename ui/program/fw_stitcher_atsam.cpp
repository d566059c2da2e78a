#include "ui/program/fw_stitcher_atsam.hpp"

namespace ombrix {

static_assert(AtsamMemoryLayout::MFR_CONFIG_OFFSET + AtsamMemoryLayout::MFR_CONFIG_SIZE ==
              AtsamMemoryLayout::APPLICATION_SECTION_START);
static_assert(AtsamMemoryLayout::RESERVED_OFFSET == AtsamMemoryLayout::TIMESTAMP_OFFSET + MemoryLayoutBase::TIMESTAMP_SIZE);
static_assert(AtsamMemoryLayout::IMAGE_SIZE == 0x20000);

AtsamMemoryLayout::AtsamMemoryLayout()
    : MemoryLayoutBase("ATSAM", BOOTLOADER_SECTION_START, BOOTLOADER_SECTION_SIZE, APPLICATION_SECTION_SIZE,
                       APPLICATION_SECTION_SIZE, TIMESTAMP_OFFSET) {}

AtsamFirmwareStitcher::AtsamFirmwareStitcher(Bytes bootloader, Bytes application)
    : FwStitcherBase(std::move(bootloader), std::move(application), AtsamMemoryLayout(), "AtsamFirmwareStitcher") {}

void AtsamFirmwareStitcher::_assign_config_data() {
  using L = AtsamMemoryLayout;
  const auto length = static_cast<std::uint32_t>(application().size());
  put_le(L::APP_START_OFFSET, L::APPLICATION_SECTION_START, 4);
  put_le(L::APP_END_OFFSET, L::APPLICATION_SECTION_START + length, 4);
  crc_ = calculate_crc16(application());
  logger_->debug("Image CRC is: {:#x}", crc_);
  put_le(L::APP_CRC_OFFSET, crc_, 2);
  stitch_.at(L::BOOT_FLAG_OFFSET) = L::BOOT_FLAG_RUN_APPLICATION;
  put_bytes(L::TIMESTAMP_OFFSET, get_flash_timestamp());
}

}  // namespace ombrix
