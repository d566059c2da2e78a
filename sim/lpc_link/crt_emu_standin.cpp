// A stand-in for NXP's crt_emu flash programmer of the LPCXpresso tools,
// with a simulated LPC-Link probe behind it: it takes the programmer's
// command line as the tool's LPC programming panel gives it, checks the part
// and flash driver against the chip on the probe, and writes the image into
// that chip's flash, which lives in a file (OMBRIX_LPC_LINK_TARGET; the part
// on the probe is OMBRIX_LPC_LINK_PART, LPC1114/333 unless set). Built as
// "crt_emu_lpc11_13_nxp" into a folder laid out like an installation's tools
// folder, so the panel runs every step without NXP's tools.

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "sim/lib/lpc_isp_sim.hpp"

namespace {

struct ProbePart {
  const char* name;
  const char* flash_driver;
  std::uint32_t flash_size;
  // LPC17xx parts have 4 KB sectors up to 64 KB and 32 KB ones above.
  std::uint32_t large_sectors_from;
};

constexpr ProbePart PROBE_PARTS[] = {
    {"LPC1114/333", "LPC11_12_13_56K_8K.cfx", 56 * 1024, 0},
    {"LPC1112FD/102", "LPC11_12_13_16K_2K.cfx", 16 * 1024, 0},
    {"LPC1768", "LPC175x_6x_512.cfx", 512 * 1024, 64 * 1024},
};

const ProbePart* probe_part(const std::string& name) {
  for (const auto& p : PROBE_PARTS)
    if (name == p.name) return &p;
  return nullptr;
}

std::uint32_t sector_start(const ProbePart& p, std::uint32_t address) {
  if (p.large_sectors_from && address >= p.large_sectors_from) return address & ~(32u * 1024 - 1);
  return address & ~(4u * 1024 - 1);
}

std::uint32_t sector_end(const ProbePart& p, std::uint32_t address) {
  if (p.large_sectors_from && address >= p.large_sectors_from) return sector_start(p, address) + 32 * 1024;
  return sector_start(p, address) + 4 * 1024;
}

int refuse(const std::string& why) {
  std::cout << "Ee: " << why << std::endl;
  return 1;
}

bool ends_with_hex(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".hex";
}

}  // namespace

int main(int argc, char** argv) {
  std::string image, part, driver, wire;
  bool go = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-flash-load-exec" || a == "-flash-load") && i + 1 < argc) {
      image = argv[++i];
      go = go || a == "-flash-load-exec";
    } else if (a.rfind("-flash-driver=", 0) == 0) {
      driver = a.substr(std::strlen("-flash-driver="));
    } else if (a.rfind("-wire=", 0) == 0) {
      wire = a.substr(std::strlen("-wire="));
    } else if (a == "-g") {
      go = true;
    } else if (a.rfind("-p", 0) == 0 && a.size() > 2) {
      part = a.substr(2);
    }
  }
  std::cout << "Ni: LPCXpresso debug driver stand-in (simulated LPC-Link)" << std::endl;
  if (image.empty() || part.empty() || driver.empty()) return refuse("give -flash-load-exec IMAGE, -pPART and -flash-driver=DRIVER");
  const char* target = std::getenv("OMBRIX_LPC_LINK_TARGET");
  if (!target || !*target) return refuse(fmt::format("No LPC-Link probe found on the {} wire", wire));
  const char* attached_env = std::getenv("OMBRIX_LPC_LINK_PART");
  const std::string attached = attached_env && *attached_env ? attached_env : "LPC1114/333";
  const ProbePart* chip = probe_part(attached);
  if (!chip) return refuse("The probe reports an unknown part " + attached);
  std::cout << "Nc: Probe: LPC-Link on the " << wire << " wire, target " << chip->name << std::endl;
  if (part != chip->name) return refuse(fmt::format("Wrong part: {} given, {} on the probe", part, chip->name));
  if (driver != chip->flash_driver)
    return refuse(fmt::format("Flash driver {} does not fit {} (it needs {})", driver, chip->name, chip->flash_driver));

  std::uint32_t base = 0;
  std::vector<std::uint8_t> data;
  try {
    if (ends_with_hex(image)) {
      auto hex = ombrix::intel_hex::read_file(image);
      base = hex.base_address;
      data = std::move(hex.data);
    } else {
      std::ifstream in(image, std::ios::binary);
      if (!in) return refuse("Cannot open image '" + image + "'");
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  } catch (const std::exception& e) {
    return refuse(fmt::format("Cannot read image '{}': {}", image, e.what()));
  }
  std::cout << "Nt: Loaded " << data.size() << " bytes from '" << image << "'" << std::endl;
  if (data.empty()) return refuse("Nothing to write");
  if (base > chip->flash_size || data.size() > chip->flash_size - base)
    return refuse(fmt::format("The image does not fit the {} bytes of flash of {}", chip->flash_size, chip->name));

  ombrix::sim::LpcFlashStore flash(chip->flash_size, target);
  const auto last = base + static_cast<std::uint32_t>(data.size()) - 1;
  const std::uint32_t erase_from = sector_start(*chip, base);
  const std::uint32_t erase_to = sector_end(*chip, last);
  flash.erase(erase_from, erase_to - erase_from);
  std::cout << fmt::format("Nt: Erased flash 0x{:08X}-0x{:08X} with {}", erase_from, erase_to - 1, driver) << std::endl;
  flash.program(base, data);
  const auto after = flash.snapshot();
  if (!std::equal(data.begin(), data.end(), after.begin() + base)) return refuse("Verify failed");
  std::cout << fmt::format("Nt: Wrote and verified {} bytes at 0x{:08X}", data.size(), base) << std::endl;
  if (go) std::cout << "Nc: Started the application" << std::endl;
  std::cout << "Nc: Flash Load Done" << std::endl;
  return 0;
}
