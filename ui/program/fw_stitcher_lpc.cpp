#include "ui/program/fw_stitcher_lpc.hpp"

namespace ombrix {

static_assert(MemoryLayout::APPLICATION_AREA_SIZE == 45020);
static_assert(MemoryLayout::CRC_OFFSET >= MemoryLayout::TIMESTAMP_OFFSET + MemoryLayoutBase::TIMESTAMP_SIZE);
static_assert(MemoryLayout::IMAGE_SIZE == 0xD000);

MemoryLayout::MemoryLayout()
    : MemoryLayoutBase("LPC1114", BOOTLOADER_SECTION_START, BOOTLOADER_SECTION_SIZE, APPLICATION_SECTION_SIZE,
                       APPLICATION_AREA_SIZE, TIMESTAMP_OFFSET) {}

LpcFirmwareStitcher::LpcFirmwareStitcher(Bytes bootloader, Bytes application)
    : FwStitcherBase(std::move(bootloader), std::move(application), MemoryLayout(), "LpcFirmwareStitcher") {}

void LpcFirmwareStitcher::_assign_config_data() {
  const ByteView area = ByteView(stitch_).subspan(MemoryLayout::APPLICATION_SECTION_START,
                                                  MemoryLayout::APPLICATION_AREA_SIZE);
  crc_ = calculate_crc16(area);
  logger_->debug("Image CRC is: {:#x}", crc_);
  put_le(MemoryLayout::CRC_OFFSET, crc_, 2);
  put_bytes(MemoryLayout::TIMESTAMP_OFFSET, get_flash_timestamp());
}

}  // namespace ombrix
