#include "ui/program/fw_stitcher_base.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "OmbrixLib/fw_programming/fw_image_transfer.hpp"

namespace ombrix {

MemoryLayoutBase::MemoryLayoutBase(std::string name, std::uint32_t bootloader_start, std::uint32_t bootloader_size,
                                   std::uint32_t application_size, std::uint32_t application_area,
                                   std::uint32_t timestamp_offset)
    : name_(std::move(name)),
      bootloader_start_(bootloader_start),
      bootloader_size_(bootloader_size),
      application_size_(application_size),
      application_area_(application_area),
      timestamp_offset_(timestamp_offset) {}

FwStitcherBase::FwStitcherBase(Bytes bootloader, Bytes application, MemoryLayoutBase layout,
                               const std::string& logger_name)
    : logger_(log::get(logger_name)),
      bootloader_(std::move(bootloader)),
      application_(std::move(application)),
      layout_(std::move(layout)),
      now_([] { return std::chrono::system_clock::now(); }) {}

void FwStitcherBase::check() const {
  if (bootloader_.empty()) throw StitchError("The bootloader holds no data");
  if (application_.empty()) throw StitchError("The application holds no data");
  if (bootloader_.size() > layout_.bootloader_section_size())
    throw StitchError(fmt::format("The bootloader is {} bytes (0x{:X}); the {} bootloader section holds {} (0x{:X})",
                                  bootloader_.size(), bootloader_.size(), layout_.name(),
                                  layout_.bootloader_section_size(), layout_.bootloader_section_size()));
  if (application_.size() > layout_.application_area_size())
    throw StitchError(fmt::format("The application is {} bytes (0x{:X}); the {} application area holds {} (0x{:X})",
                                  application_.size(), application_.size(), layout_.name(),
                                  layout_.application_area_size(), layout_.application_area_size()));
}

const Bytes& FwStitcherBase::stitching() {
  check();
  stitch_ = bootloader_;
  logger_->debug("Stitching bootloader--> {}: {:#x}", _bootloader_end_name(), stitch_.size());
  stitch_.resize(layout_.bootloader_section_size(), MemoryLayoutBase::ERASED);
  logger_->debug("Stitching bootloader--> padded bootloader end: {:#x}", stitch_.size());

  logger_->debug("Stitching Application--> original application length: {:#x}", application_.size());
  stitch_.insert(stitch_.end(), application_.begin(), application_.end());
  stitch_.resize(layout_.image_size(), MemoryLayoutBase::ERASED);
  logger_->debug("Stitching Application--> padded application end: {:#x}", stitch_.size());

  _assign_config_data();
  return stitch_;
}

Bytes FwStitcherBase::get_flash_timestamp() const {
  // The same date form the firmware transfer gives a fixture's boot loader.
  Bytes stamp = FwImageTransfer::date_bytes(FwImageTransfer::date_text(now_()));
  stamp.resize(MemoryLayoutBase::TIMESTAMP_SIZE, 0);
  logger_->debug("RFC 2822 date string in 32 bytes format: [{}]", fmt::join(stamp, ", "));
  return stamp;
}

void FwStitcherBase::put_le(std::uint32_t offset, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) stitch_.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void FwStitcherBase::put_bytes(std::uint32_t offset, ByteView bytes) {
  if (offset + bytes.size() > stitch_.size()) throw std::out_of_range("write beyond the image");
  std::copy(bytes.begin(), bytes.end(), stitch_.begin() + offset);
}

}  // namespace ombrix
