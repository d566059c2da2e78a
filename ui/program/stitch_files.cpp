#include "ui/program/stitch_files.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "OmbrixLib/utils.hpp"
#include "platform/utf8_path.hpp"
#include "ui/program/fw_stitcher_atsam.hpp"
#include "ui/program/fw_stitcher_lpc.hpp"

namespace fs = std::filesystem;

namespace ombrix {

namespace {

std::string lower_text(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string shown(const fs::path& path) { return platform::path_to_utf8(path); }

Bytes read_whole_file(const fs::path& file, std::string_view what) {
  std::FILE* f = platform::open_file(file, "rb");
  if (!f) throw StitchError(fmt::format("Cannot open the {} file '{}': {}", what, shown(file), std::strerror(errno)));
  Bytes data;
  std::uint8_t chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw StitchError(fmt::format("Cannot read the {} file '{}'", what, shown(file)));
  return data;
}

Bytes read_hex_section(const fs::path& file, std::string_view what, std::uint32_t start, std::uint32_t size) {
  intel_hex::Image image;
  try {
    image = intel_hex::read_file(file);
  } catch (const std::exception& e) {
    throw StitchError(fmt::format("The {} file '{}' is not a valid Intel HEX file: {}", what, shown(file), e.what()));
  }
  const auto& covered = image.covered;
  if (covered.empty()) throw StitchError(fmt::format("The {} file '{}' holds no data", what, shown(file)));
  const std::uint64_t end = static_cast<std::uint64_t>(start) + size;
  if (covered.front().first < start || covered.back().end > end)
    throw StitchError(fmt::format(
        "The {} file '{}' has data from 0x{:X} to 0x{:X}, outside the {} area 0x{:X} to 0x{:X}", what, shown(file),
        covered.front().first, covered.back().end - 1, what, start, end - 1));
  if (covered.front().first != start)
    throw StitchError(fmt::format("The {} file '{}' has a gap from 0x{:X} to 0x{:X}: its data must start at 0x{:X}",
                                  what, shown(file), start, covered.front().first - 1, start));
  if (covered.size() > 1)
    throw StitchError(fmt::format("The {} file '{}' has a gap from 0x{:X} to 0x{:X}", what, shown(file),
                                  covered[0].end, covered[1].first - 1));
  return std::move(image.data);
}

// A new file of the run, first under a temporary name in its folder.
struct PendingFile {
  fs::path target;
  fs::path temporary;
  bool committed = false;
};

fs::path temporary_name(const fs::path& target) {
  static std::mt19937_64 gen{std::random_device{}()};
  static std::mutex m;
  std::lock_guard lk(m);
  return target.parent_path() / fs::path(fmt::format(".stitch.{:016x}.tmp", gen()));
}

void write_new_file(const fs::path& path, std::string_view content) {
  std::FILE* f = platform::open_file(path, "wb");
  if (!f) throw std::runtime_error(fmt::format("cannot create '{}': {}", shown(path), std::strerror(errno)));
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  ok = std::fflush(f) == 0 && ok;
  const int err = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error(fmt::format("cannot write '{}': {}", shown(path), std::strerror(err)));
}

std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Writes every file, or none: the contents go to temporary files first and
// take their names only when all of them are complete.
void write_all_or_none(const std::vector<std::pair<fs::path, std::string>>& files) {
  std::vector<PendingFile> pending;
  try {
    for (const auto& [target, content] : files) {
      pending.push_back({target, temporary_name(target)});
      write_new_file(pending.back().temporary, content);
    }
    for (auto& p : pending) {
      IOUtils::commit_file(p.temporary, p.target);
      p.committed = true;
    }
  } catch (...) {
    std::error_code ec;
    for (const auto& p : pending) fs::remove(p.committed ? p.target : p.temporary, ec);
    throw;
  }
}

}  // namespace

const char* firmware_type_name(FirmwareType type) { return type == FirmwareType::ATSAM ? "ATSAM" : "LPC1114"; }

MemoryLayoutBase layout_of(FirmwareType type) {
  if (type == FirmwareType::ATSAM) return AtsamMemoryLayout();
  return MemoryLayout();
}

std::unique_ptr<FwStitcherBase> make_stitcher(FirmwareType type, Bytes bootloader, Bytes application) {
  if (type == FirmwareType::ATSAM)
    return std::make_unique<AtsamFirmwareStitcher>(std::move(bootloader), std::move(application));
  return std::make_unique<LpcFirmwareStitcher>(std::move(bootloader), std::move(application));
}

Bytes read_section_image(const fs::path& file, std::string_view what, std::uint32_t start, std::uint32_t size) {
  const std::string ext = lower_text(shown(file.extension()));
  if (ext != ".bin" && ext != ".hex")
    throw StitchError(fmt::format("The {} file '{}' is neither a .bin nor a .hex file", what, shown(file)));
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    throw StitchError(fmt::format("The {} file '{}' does not exist", what, shown(file)));
  if (ext == ".hex") return read_hex_section(file, what, start, size);
  Bytes data = read_whole_file(file, what);
  if (data.empty()) throw StitchError(fmt::format("The {} file '{}' is empty", what, shown(file)));
  return data;
}

fs::path stitch_base_name(const fs::path& path) {
  const std::string ext = lower_text(shown(path.extension()));
  if (ext != ".bin" && ext != ".hex") return path;
  fs::path base = path;
  base.replace_extension();
  return base;
}

StitchOutputs StitchOutputs::of(const fs::path& base) {
  const fs::path with = shown(base) + "_with_bootloader";
  const fs::path without = shown(base) + "_without_bootloader";
  auto named = [](const fs::path& stem, const char* ext) { return platform::path_from_utf8(shown(stem) + ext); };
  return {named(with, ".bin"),    named(with, ".hex"),     named(with, ".SHA1"),     named(with, ".SHA256"),
          named(without, ".bin"), named(without, ".SHA1"), named(without, ".SHA256")};
}

std::vector<fs::path> StitchOutputs::all() const {
  return {with_bin, with_hex, with_sha1, with_sha256, without_bin, without_sha1, without_sha256};
}

const char* hash_algorithm_name(HashAlgorithm algorithm) {
  return algorithm == HashAlgorithm::SHA1 ? "SHA1" : "SHA256";
}

std::string hex_digest(HashAlgorithm algorithm, ByteView data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const EVP_MD* type = algorithm == HashAlgorithm::SHA1 ? EVP_sha1() : EVP_sha256();
  if (EVP_Digest(data.data(), data.size(), md, &length, type, nullptr) != 1)
    throw std::runtime_error(fmt::format("{} digest failed", hash_algorithm_name(algorithm)));
  std::string out;
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", md[i]);
  return out;
}

std::string hash_file_text(HashAlgorithm algorithm, std::string_view file_name, ByteView data) {
  return fmt::format("{} hash of {}:\r\n{}\r\nCertUtil: -hashfile command completed successfully.\r\n",
                     hash_algorithm_name(algorithm), file_name, hex_digest(algorithm, data));
}

StitchResult stitch_files(const StitchRequest& request, const log::Logger& logger) {
  StitchResult result;
  result.outputs = StitchOutputs::of(request.base);
  const auto& out = result.outputs;
  std::error_code ec;
  const fs::path folder = out.with_bin.parent_path().empty() ? fs::path(".") : out.with_bin.parent_path();
  if (!fs::is_directory(folder, ec))
    throw StitchError(fmt::format("The output folder '{}' does not exist", shown(folder)));

  // The places the files must fit.
  const MemoryLayoutBase layout = layout_of(request.type);
  Bytes bootloader = read_section_image(request.bootloader, "bootloader", layout.bootloader_section_start(),
                                        layout.bootloader_section_size());
  Bytes application = read_section_image(request.application, "application", layout.application_section_start(),
                                         layout.application_area_size());
  result.bootloader_size = bootloader.size();
  result.application_size = application.size();

  auto stitcher = make_stitcher(request.type, std::move(bootloader), Bytes(application));
  if (request.clock) stitcher->set_clock(request.clock);
  const Bytes& image = stitcher->stitching();
  result.image_size = image.size();
  result.crc = stitcher->crc();

  auto hash_of = [](HashAlgorithm a, const fs::path& file, const Bytes& data) {
    return hash_file_text(a, shown(file.filename()), data);
  };
  write_all_or_none({
      {out.with_bin, std::string(as_text(image))},
      {out.with_sha1, hash_of(HashAlgorithm::SHA1, out.with_bin, image)},
      {out.with_sha256, hash_of(HashAlgorithm::SHA256, out.with_bin, image)},
      {out.with_hex, intel_hex::write(0, image)},
      {out.without_bin, std::string(as_text(application))},
      {out.without_sha1, hash_of(HashAlgorithm::SHA1, out.without_bin, application)},
      {out.without_sha256, hash_of(HashAlgorithm::SHA256, out.without_bin, application)},
  });

  logger->info("Image created successfully");
  for (const auto* bin : {&out.without_bin, &out.with_bin})
    for (auto a : {HashAlgorithm::SHA1, HashAlgorithm::SHA256})
      logger->info("Successfully created {} hash for {}", hash_algorithm_name(a), shown(*bin));
  logger->info("Convert binary to hex file successfully");
  logger->info("Stitching Process completed.");
  return result;
}

}  // namespace ombrix
