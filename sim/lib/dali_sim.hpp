#pragma once
// The maker's DALI gateway on its USB port. In its application it answers
// short text commands ("?" identify, "v" version, "d" UID, "lbt#" start the
// boot loader, "c" close) and ignores frames; in its boot loader it answers
// RDM only, as a device that takes a new application image over
// FIRMWARE_UPGRADE and starts it once the image is whole.

#include <deque>
#include <memory>
#include <string>

#include "sim/lib/raw_frame_splitter.hpp"
#include "sim/lib/sim_device.hpp"
#include "sim/lib/sim_line.hpp"

namespace ombrix::sim {

struct DaliSettings {
  Uid uid{0x7A, 0x70, 0xDA, 0x11, 0x00, 0x01};
  std::string version = "DG1.4.2";
  bool stays_in_application = false;  // acknowledges "lbt#" but keeps running its application
  bool starts_in_bootloader = false;
};

class DaliSim final : public SimDevice {
 public:
  enum class State { Application, Bootloader };
  static constexpr const char* PRODUCT = "DALI GATEWAY";

  explicit DaliSim(DaliSettings settings = {});

  Bytes feed(std::span<const std::uint8_t> bytes, TimePoint now) override;
  Bytes poll(TimePoint now) override;
  std::optional<TimePoint> next_event() const override;

  State state() const { return state_; }
  const std::string& version() const { return settings_.version; }
  const Uid& uid() const { return settings_.uid; }
  // The last application image the boot loader took whole.
  const Bytes& flashed_image() const { return flashed_; }
  int images_taken() const { return images_; }

  // The version an application image makes the gateway report.
  static std::string version_of_image(const Bytes& image, const std::string& fallback);

 private:
  void enter_bootloader();
  void text(const std::string& command, TimePoint now);
  void send(TimePoint due, std::string text);
  void send(TimePoint due, Bytes bytes);
  SimFixture& boot_loader() { return *boot_line_->fixtures().front(); }

  DaliSettings settings_;
  State state_ = State::Application;
  RawFrameSplitter splitter_;
  // The boot loader answers RDM as a one-device line of its own.
  std::unique_ptr<SimLine> boot_line_;
  Bytes flashed_;
  int images_ = 0;

  struct Pending {
    TimePoint due;
    Bytes bytes;
  };
  std::deque<Pending> pending_;
};

}  // namespace ombrix::sim
