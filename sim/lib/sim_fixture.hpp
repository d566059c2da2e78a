#pragma once
// One simulated fixture of the maker: its RDM responder (E1.20, E1.37-1 and
// the maker's parameters), its factory lock, its boot loader with firmware
// reception over RDM or in 0x91 DMX frames, its DMX and SIP counters, test
// mode and auto-address relay. Fed whole frames; no port, no threads.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/lib/line_config.hpp"
#include "sim/lib/sim_codec.hpp"

namespace ombrix::sim {

using TimePoint = std::chrono::steady_clock::time_point;

// What one fixture puts on the line after a request.
struct FixtureReply {
  enum class Kind { None, Frame, Discovery };
  Kind kind = Kind::None;
  Bytes bytes;  // a full RDM frame with start code, or the encoded DUB answer
};

struct DmxCounters {
  std::uint32_t dmx_pkts = 0, dmx_chksum_errs = 0, sip_pkts = 0, sip_chksum_errs = 0, sip_len_errs = 0;
};

class SimFixture {
 public:
  SimFixture(FixtureDesc desc, const LineConfig& line);

  // Answers one RDM request (start code first). Broadcasts are processed and
  // never answered.
  FixtureReply handle_rdm(const RdmFrame& req, TimePoint now);
  // One DMX frame on the line (start code first).
  void handle_dmx(const Bytes& frame, TimePoint now);
  // The controller stopped sending DMX.
  void dmx_lost(TimePoint now);

  const Uid& uid() const { return uid_; }
  // True while it is up and passes the line on to the fixtures behind it.
  bool relay_closed(TimePoint now) const;
  // False while it is restarting.
  bool is_up(TimePoint now) const;
  bool muted() const { return muted_; }
  // From the end of a request to the start of its answer.
  double turnaround_s() const { return turnaround_s_; }
  void set_never_mute(bool v) { never_mute_ = v; }
  // Once it has acknowledged `n` SET requests it answers nothing more, as a
  // fixture whose cable was pulled or whose supply failed.
  void set_quit_after_sets(int n) { sets_left_ = n; }
  // The same after `n` answered GETs.
  void set_quit_after_gets(int n) { gets_left_ = n; }
  // Its relay stays open: SET FIXTURE_ADDRESSED is acknowledged, yet the
  // fixtures behind it never hear the controller.
  void set_relay_broken(bool v) { relay_broken_ = v; }
  bool relay_broken() const { return relay_broken_; }
  // The comms-through-data relay (0 open, 1 closed).
  std::uint8_t comms_relay() const { return comms_relay_; }

  // State for tests and the console.
  bool in_boot_loader(TimePoint now) const;
  std::uint8_t addressed() const { return addressed_; }
  const Bytes& flash() const { return flash_; }    // the image stored by the boot loader
  std::uint32_t fw_size() const { return fw_size_; }
  bool fw_complete() const { return fw_complete_; }
  bool unlocked() const { return unlocked_; }
  bool identify() const { return identify_; }
  bool test_mode() const { return test_mode_; }
  std::uint8_t test_level() const { return test_level_; }
  const DmxCounters& counters() const { return total_; }
  const DmxCounters& test_counters() const { return test_; }
  std::uint16_t start_address() const { return settings_.start_address; }
  const std::string& device_label() const { return settings_.device_label; }
  const std::string& software_version_label() const { return sw_label_; }
  std::uint32_t factory_key() const { return factory_key_; }
  const Bytes& cpu_id() const { return cpu_id_; }
  std::uint32_t expected_unlock_answer() const;
  const std::array<std::uint8_t, 512>& dmx_levels() const { return levels_; }

 private:
  struct Settings {
    std::string device_label;
    std::uint8_t personality = 1;
    std::uint16_t start_address = 1;
    std::uint8_t power_limit = 100;
    std::uint16_t pwm_frequency = 2000;
    std::uint8_t pwm_scale = 1;
    std::uint8_t sip_active = 0;
    std::uint8_t pwm_polarity = 0;
    std::uint8_t panel_type = 0;
    std::uint8_t fitting_length = 1;
    std::uint8_t luminaire_type = 1;
    std::uint8_t reverse = 0;
    std::uint32_t uid_override = 0;
    std::array<std::uint8_t, 4> ntc{10, 8, 12, 11};
    std::array<std::uint8_t, 5> channel_scale{100, 100, 100, 100, 100};
    std::uint8_t fan_enabled = 1;
    std::uint8_t pwm_mirrored = 0;
    std::array<std::uint8_t, 16> pots{};
    std::string custom_model;
    std::uint16_t startup_mode = 0;
    std::uint8_t output_response_time = 1;
    std::uint8_t modulation_frequency = 1;
    std::uint16_t preset_playback = 0;
    bool operator==(const Settings&) const = default;
  };

  FixtureReply ack(const RdmFrame& req, Bytes pd) const;
  FixtureReply nack(const RdmFrame& req, std::uint16_t reason) const;
  FixtureReply app_command(const RdmFrame& req, TimePoint now);
  FixtureReply boot_command(const RdmFrame& req, TimePoint now);
  FixtureReply firmware_upgrade(const RdmFrame& req, TimePoint now);
  FixtureReply parameter_description(const RdmFrame& req);
  std::vector<std::uint16_t> supported_pids() const;
  Bytes device_info(TimePoint now) const;
  std::int16_t sensor_reading(std::size_t i, TimePoint now) const;
  std::uint16_t footprint() const;
  void restart(TimePoint now, double after_s, bool into_boot_loader);
  void settle(TimePoint now);  // applies a finished restart
  void mfr_frame(const Bytes& frame, TimePoint now);
  void store_fw(std::uint32_t address, std::span<const std::uint8_t> data);
  // The configured power loss, once: true when it happened now.
  bool lose_power_if_due(TimePoint now);
  void finish_fw_if_complete(TimePoint now, bool signal_lost);
  void sip_frame(const Bytes& frame);

  FixtureDesc desc_;
  const LineConfig* line_;
  Uid uid_;
  Settings settings_;
  Settings factory_default_;
  bool has_saved_default_ = false;
  std::string sw_label_;
  std::uint32_t sw_version_;
  std::string wow_id_;
  bool wow_set_ = false;
  std::uint32_t factory_key_;
  Bytes cpu_id_;
  double turnaround_s_ = 0;

  bool muted_ = false;
  bool never_mute_ = false;
  std::optional<int> sets_left_;  // set: SETs it still acknowledges before it goes silent
  std::optional<int> gets_left_;  // set: GETs it still answers before it goes silent
  // Counts the request against the quit fault; true when it must go unanswered.
  bool quit_fault_silences(const RdmFrame& req, bool broadcast);
  bool relay_broken_ = false;
  bool identify_ = false;
  bool unlocked_ = false;
  std::uint8_t comms_relay_ = 0;
  std::uint8_t addressed_ = 0;
  bool relay_ = false;
  std::uint32_t device_hours_ = 1234;
  std::uint32_t power_cycles_ = 57;
  std::vector<std::int16_t> lowest_, highest_, recorded_;
  TimePoint born_;

  // Restart and boot loader.
  std::optional<TimePoint> up_at_;
  bool boot_pending_ = false;   // the restart ends in the boot loader
  bool boot_loader_ = false;
  bool app_valid_ = true;
  bool erase_requested_ = false;        // a DMX erase seen by the application
  bool hold_ = false;
  bool relay_after_restart_ = false;

  // Firmware reception.
  Bytes flash_;
  std::vector<bool> written_;
  std::uint32_t fw_size_ = 0;
  std::uint16_t fw_size16_ = 0;
  bool fw_info_ = false;
  bool fw_over_dmx_ = false;
  bool fw_complete_ = false;
  std::size_t last_dmx_chunk_ = 0;
  std::string fw_date_;
  bool power_lost_ = false;
  int verify_failures_done_ = 0;

  // DMX reception.
  std::array<std::uint8_t, 512> levels_{};
  DmxCounters total_, test_;
  bool test_mode_ = false;
  std::uint8_t test_level_ = 0;
  std::array<std::uint8_t, 2> dmx_err_{}, sip_err_{}, len_err_{};
};

}  // namespace ombrix::sim
