#pragma once
// What a simulated line is made of: the widget in front, the fixtures in
// wiring order and the faults to inject. Read from a small JSON file or built
// from the defaults.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/lib/sim_codec.hpp"

namespace ombrix::sim {

enum class BootLoaderKind { SamC, Dmx };  // SamC takes firmware over RDM, Dmx in 0x91 frames

struct PersonalityDesc {
  std::string description;
  std::vector<std::string> slots;  // the footprint is their number
};

struct SensorDesc {
  std::uint8_t type = 0x00;      // temperature
  std::uint8_t unit = 0x01;      // centigrade
  std::uint8_t prefix = 0x00;
  std::int16_t range_min = -4000;
  std::int16_t range_max = 12500;
  std::int16_t normal_min = 0;
  std::int16_t normal_max = 8500;
  std::uint8_t recorded_support = 0x03;  // recorded value and lowest/highest
  std::string description = "LED Temperature";
  std::int16_t value = 3000;     // base value; readings wander around it
  std::int16_t swing = 250;
};

struct FixtureDesc {
  Uid uid{};
  std::string model = "Linear 1200 RGBW";
  std::uint16_t model_id = 0x0120;
  std::uint16_t product_category = 0x0101;  // fixture, fixed
  std::string manufacturer = "Ombrix";
  std::string device_label;
  std::uint32_t software_version = 0x05030001;
  std::string software_version_label = "RQ5031.05.3";
  std::uint32_t boot_version_id = 0x00010002;
  std::string boot_version_label;  // empty: chosen from the boot loader kind
  BootLoaderKind boot_loader = BootLoaderKind::SamC;
  std::vector<PersonalityDesc> personalities;
  std::uint8_t personality = 1;
  std::uint16_t start_address = 1;
  std::vector<SensorDesc> sensors;
  std::optional<std::uint32_t> factory_key;  // absent: derived from the UID; 0: no factory lock
  Bytes cpu_id;                    // 16 bytes; empty: derived from the UID
  std::uint8_t panel_type = 4;
  std::uint8_t fitting_length = 12;
  std::string wow_id;              // empty: never set (31 bytes 0xFF)
  std::uint8_t fan = 2;
  // Colour channels whose output scaling the firmware keeps (red, green,
  // blue, white, amber in that order); firmware before amber keeps four.
  std::uint8_t channel_scale_channels = 5;
  bool in_boot_loader = false;     // starts with no valid application
  // Firmware faults. > 0: once this share of an image has arrived the
  // fixture loses power, and comes back in its boot loader without an
  // application. The first `verify_failures` whole images fail the boot
  // loader's own check: it keeps waiting for an image.
  double power_loss_at = 0;
  int verify_failures = 0;
  std::optional<double> turnaround_s;  // absent: drawn from the line's range, fixed per UID
};

struct FaultSettings {
  double drop_rate = 0;       // share of answers that never come
  double garble_rate = 0;     // share of answers corrupted on the line
  double slow_rate = 0;       // share of answers that come too late
  double slow_delay_s = 0.12; // how late: past the host's read time-out
  int duplicate_uids = 0;     // this many fixtures copy the UID of the first
  std::optional<Uid> no_mute_uid;  // answers DISC_UNIQUE_BRANCH, never acknowledges DISC_MUTE
  int quit_fixture = 0;       // > 0: the fixture at this wiring position (from 1) stops answering
  int quit_after_sets = 0;    // once it has acknowledged this many SETs
  int quit_after_gets = 0;    // > 0: instead, once it has answered this many GETs
  int broken_relay = 0;       // > 0: the fixture at this place of the chain (1 = nearest the widget) has an
                              // auto-address relay that never closes, whatever it acknowledges
  double unplug_after_s = 0;  // > 0: the widget is unplugged this long after start
  double unplug_for_s = 1;    // and plugged in again after this long
  double unplug_every_s = 0;  // > 0: and again at this period
  std::uint32_t seed = 1;
};

enum class WidgetKind { Pro, Mk2 };

// How the line keeps time. Instant: every answer is there at once, for tests
// that want speed. Real: frames take their time at 250 kbit/s, fixtures their
// turnaround, the widget its E1.20 waits, its DMX refresh rate and its USB
// latency.
enum class TimingMode { Instant, Real };

struct TimingSettings {
  std::optional<TimingMode> mode;    // unset: instant (a line file that does not say leaves it to the caller)
  bool real() const { return mode == TimingMode::Real; }
  double usb_latency_s = 0.016;      // FTDI latency timer: 16 ms as shipped, 1 ms when tuned
  double turnaround_min_s = 176e-6;  // each fixture answers after a turnaround in this range
  double turnaround_max_s = 2e-3;
};

struct LineConfig {
  WidgetKind widget = WidgetKind::Mk2;
  std::optional<std::uint16_t> widget_firmware;  // high byte major, low byte minor; default per kind
  std::uint16_t flashed_firmware = 0x0204;       // version after a firmware reprogramming
  std::uint32_t widget_serial = 0x00123456;
  bool relays_closed = true;  // an installation whose fixtures are already addressed
  bool auto_address_relays = true;  // false: no relays, every fixture hears the controller
  // A test jig's chain of control cards: a card whose comms-through-data
  // relay is open (as it powers up) cuts the line behind it.
  bool comms_relay_gates = false;
  double reboot_s = 0.5;      // a warm reset keeps a fixture (and the line behind it) silent this long
  double boot_loader_start_s = 0.05;
  std::array<std::uint8_t, 16> pass_phrase_obfuscate{};
  std::uint8_t erase_flag = 0xA5;
  std::vector<FixtureDesc> fixtures;
  FaultSettings faults;
  TimingSettings timing;

  std::uint16_t firmware() const;
};

// The factory-lock table of the tool's fixture keys settings (zeros when
// there are none).
std::array<std::uint8_t, 16> default_pass_phrase_obfuscate();

// `count` fixtures of the maker's range; UIDs fixed, or random with `seed`.
std::vector<FixtureDesc> default_fixtures(int count, bool random_uids, std::uint32_t seed);

// Reads a line file; throws std::runtime_error with a readable message.
LineConfig load_line_config(const std::filesystem::path& file);
LineConfig line_config_from_json(const nlohmann::json& j);
LineConfig default_line_config(int count = 8);

// Applies the fault settings of `j` (the "faults" object of a line file).
void apply_faults(FaultSettings& f, const nlohmann::json& j);
// Applies the timing settings of `j` (the "timing" object of a line file).
void apply_timing(TimingSettings& t, const nlohmann::json& j);
// Throws std::runtime_error when a setting lies outside what real devices do.
void check_timing(const TimingSettings& t);

}  // namespace ombrix::sim
