#pragma once
// A board with an NXP LPC1114 in its serial boot loader, served in-process
// on a pty behind a fixed link: plugging it in again gives a new pty (and a
// chip back in its boot loader) with the same flash. Also firmware images
// the boot loader takes as valid code, and where the real lpc21isp is.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "sim/lib/lpc_isp_sim.hpp"
#include "sim/lib/pty_server.hpp"

namespace uart_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline fs::path temp_folder(const std::string& prefix) {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    auto p = fs::temp_directory_path() / (prefix + "_" + std::to_string(rd()));
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// `size` bytes of code whose first eight vectors sum to zero, as the boot
// loader's valid-code check wants (lpc21isp writes that sum itself, so only
// such an image reaches the flash unchanged).
inline Bytes firmware_image(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  if (size < 32) return b;
  std::uint32_t sum = 0;
  for (int w = 0; w < 7; ++w)
    sum += b[w * 4] | (b[w * 4 + 1] << 8) | (b[w * 4 + 2] << 16) | (static_cast<std::uint32_t>(b[w * 4 + 3]) << 24);
  const std::uint32_t check = 0u - sum;
  for (int k = 0; k < 4; ++k) b[28 + k] = static_cast<std::uint8_t>(check >> (8 * k));
  return b;
}

inline void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real lpc21isp can be run here.
inline bool have_lpc21isp() { return ombrix::platform::run_process({"lpc21isp"}).started; }
#define REQUIRE_LPC21ISP()                                                                   \
  if (!::uart_test::have_lpc21isp())                                                          \
  GTEST_SKIP() << "lpc21isp is not installed (Debian package lpc21isp, scripts/setup.sh): " \
                  "the round trip through the real tool cannot run"

class IspBoard {
 public:
  explicit IspBoard(ombrix::sim::LpcIspSettings settings = {})
      : settings_(std::move(settings)),
        folder_(temp_folder("ombrix_isp_board")),
        flash_(std::make_shared<ombrix::sim::LpcFlashStore>(ombrix::sim::lpc_part(settings_.part)->flash_size)) {
    plug_in();
  }
  ~IspBoard() {
    unplug();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  IspBoard(const IspBoard&) = delete;
  IspBoard& operator=(const IspBoard&) = delete;

  // The port as a programmer names it: the link, which follows replugs.
  std::string port() const { return (folder_ / "isp").string(); }
  const fs::path& folder() const { return folder_; }
  ombrix::sim::LpcFlashStore& flash() { return *flash_; }
  // The chip of the last plug-in, once unplugged (its server no longer
  // runs then); until the next plug_in().
  ombrix::sim::LpcIspSim& chip() {
    unplug();
    return dynamic_cast<ombrix::sim::LpcIspSim&>(server_->device());
  }

  void plug_in() {
    unplug();
    server_.reset();
    ombrix::sim::LineConfig config;
    config.fixtures.clear();
    auto s = settings_;
    auto f = flash_;
    server_ = std::make_unique<ombrix::sim::PtyServer>(
        config, [s, f](ombrix::sim::SimLine&, const ombrix::sim::LineConfig&) {
          return std::make_unique<ombrix::sim::LpcIspSim>(s, f);
        });
    if (!server_->open(folder_ / "isp")) throw std::runtime_error(server_->error());
    thread_ = std::thread([this] { server_->run(); });
  }
  void unplug() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

 private:
  ombrix::sim::LpcIspSettings settings_;
  fs::path folder_;
  std::shared_ptr<ombrix::sim::LpcFlashStore> flash_;
  std::unique_ptr<ombrix::sim::PtyServer> server_;
  std::thread thread_;
};

}  // namespace uart_test
