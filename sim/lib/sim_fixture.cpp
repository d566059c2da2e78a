#include "sim/lib/sim_fixture.hpp"

#include <algorithm>
#include <cmath>

#include "OmbrixLib/pids/pids.hpp"

namespace ombrix::sim {

namespace {

using P = PidLoader;
constexpr std::uint32_t IMAGE_BASE = 0x2000;
constexpr std::size_t DMX_FW_FRAME = 513;
constexpr std::size_t DMX_FW_DATA = 497;
constexpr std::size_t LABEL_AT = 260, LABEL_LEN = 12;
constexpr std::uint8_t SC_SIP = 0xCF;

// Parameter descriptions of the maker's PIDs: size, data type, command
// class, minimum, maximum, default, text.
struct MfrDesc {
  std::uint16_t pid;
  std::uint8_t pdl;
  std::uint8_t type;
  std::uint8_t cc;  // 1 GET, 2 SET, 3 GET and SET
  std::uint32_t min, max, def;
  const char* text;
};

const MfrDesc kMfrDesc[] = {
    {P::POWER_LIMIT_PERCENT, 1, 3, 3, 0, 100, 100, "POWER_LIMIT_PERCENT"},
    {P::PWM_FREQUENCY, 2, 5, 3, 100, 40000, 2000, "PWM_FREQUENCY"},
    {P::PWM_SCALES, 1, 3, 1, 0, 255, 1, "PWM_SCALES"},
    {P::RESET_CONFIG, 1, 3, 2, 0, 255, 5, "RESET_CONFIG"},
    {P::SIP_ACTIVE, 1, 3, 3, 0, 1, 0, "SIP_ACTIVE"},
    {P::COMMS_THOUGH_DATA, 1, 3, 3, 0, 1, 0, "COMMS_THROUGH_DATA"},
    {P::PWM_POLARITY, 1, 3, 3, 0, 1, 0, "PWM_POLARITY"},
    {P::LAUNCH_BOOTLOADER, 0, 0, 2, 0, 0, 0, "LAUNCH_BOOTLOADER"},
    {P::FIRMWARE_UPGRADE, 197, 3, 2, 0, 255, 0, "FIRMWARE_UPGRADE"},
    {P::LED_PANEL_TYPE, 1, 3, 3, 0, 9, 0, "LED_PANEL_TYPE"},
    {P::FITTING_LENGTH, 1, 3, 3, 1, 50, 1, "FITTING_LENGTH"},
    {P::FACTORY_KEY, 4, 7, 1, 0, 0xFFFFFFFF, 0, "FACTORY_KEY"},
    {P::FACTORY_LOCK, 4, 7, 2, 0, 0xFFFFFFFF, 0, "FACTORY_LOCK"},
    {P::LED_LUMINAIRE_TYPE, 1, 3, 3, 0, 255, 1, "LED_LUMINAIRE_TYPE"},
    {P::REVERSE_FITTING_DIRECTION, 1, 3, 3, 0, 1, 0, "REVERSE_FITTING_DIRECTION"},
    {P::UID_OVERRIDE, 4, 7, 3, 0, 0xFFFFFFFF, 0, "UID_OVERRIDE"},
    {P::CPU_ID, 16, 3, 1, 0, 255, 0, "CPU_ID"},
    {P::FIXTURE_ADDRESSED, 1, 3, 3, 0, 3, 0, "FIXTURE_ADDRESSED"},
    {P::WOW_ID, 32, 2, 3, 0, 0, 0, "WOW_ID"},
    {P::NTC_THRESHOLD, 4, 3, 3, 0, 16, 0, "NTC_THRESHOLD"},
    {P::CHANNEL_SCALE, 5, 3, 3, 0, 100, 100, "CHANNEL_SCALE"},
    {P::DMX_INFO, 8, 7, 1, 0, 0xFFFFFFFF, 0, "DMX_INFO"},
    {P::SIP_INFO, 12, 7, 1, 0, 0xFFFFFFFF, 0, "SIP_INFO"},
    {P::DMX_TEST_INFO, 8, 7, 1, 0, 0xFFFFFFFF, 0, "DMX_TEST_INFO"},
    {P::SIP_TEST_INFO, 12, 7, 1, 0, 0xFFFFFFFF, 0, "SIP_TEST_INFO"},
    {P::DMX_CHECKSUM_ERROR_DATA, 2, 3, 1, 0, 255, 0, "DMX_CHECKSUM_ERROR_DATA"},
    {P::SIP_CHECKSUM_ERROR_DATA, 2, 3, 1, 0, 255, 0, "SIP_CHECKSUM_ERROR_DATA"},
    {P::SIP_LENGTH_ERROR_DATA, 2, 3, 1, 0, 255, 0, "SIP_LENGTH_ERROR_DATA"},
    {P::ADD_FAN, 1, 3, 3, 0, 3, 1, "ADD_FAN"},
    {P::PWM_PIN_MIRRORED, 1, 3, 3, 0, 1, 0, "PWM_PIN_MIRRORED"},
    {P::POT_WIPER_VALUE, 2, 3, 3, 0, 255, 128, "POT_WIPER_VALUE"},
    {P::CUSTOM_MODEL_DESC, 32, 2, 2, 0, 0, 0, "CUSTOM_MODEL_DESC"},
    {P::FACTORY_MODE, 1, 3, 3, 0, 1, 0, "FACTORY_MODE"},
    {P::MONITOR_VALUES, 2, 5, 1, 0, 65535, 0, "MONITOR_VALUES"},
};

const std::vector<std::uint16_t> kStandardPids = {
    P::E120_SUPPORTED_PARAMETERS, P::E120_PARAMETER_DESCRIPTION, P::E120_DEVICE_INFO,
    P::E120_DEVICE_MODEL_DESCRIPTION, P::E120_MANUFACTURER_LABEL, P::E120_DEVICE_LABEL,
    P::E120_FACTORY_DEFAULTS, P::E120_SOFTWARE_VERSION_LABEL, P::E120_BOOT_SOFTWARE_VERSION_ID,
    P::E120_BOOT_SOFTWARE_VERSION_LABEL, P::E120_DMX_PERSONALITY, P::E120_DMX_PERSONALITY_DESCRIPTION,
    P::E120_DMX_START_ADDRESS, P::E120_SLOT_INFO, P::E120_SLOT_DESCRIPTION, P::E137_1_DMX_STARTUP_MODE,
    P::E120_SENSOR_DEFINITION, P::E120_SENSOR_VALUE, P::E120_DEVICE_HOURS, P::E120_DEVICE_POWER_CYCLES,
    P::E137_1_OUTPUT_RESPONSE_TIME, P::E137_1_OUTPUT_RESPONSE_TIME_DESCRIPTION, P::E137_1_MODULATION_FREQUENCY,
    P::E137_1_MODULATION_FREQUENCY_DESCRIPTION, P::E120_IDENTIFY_DEVICE, P::E120_RESET_DEVICE,
    P::E120_CAPTURE_PRESET, P::E120_PRESET_PLAYBACK, P::E137_1_PRESET_INFO, P::E120_STATUS_MESSAGES,
    P::E120_QUEUED_MESSAGE};

// RECORD_SENSORS: the tool never sends it, so only the simulated fixtures know it.
constexpr std::uint16_t E120_RECORD_SENSORS_PID = 0x0202;
// SENSOR_DEFINITION's recorded-value support bits.
constexpr std::uint8_t RECORDED_VALUE_SUPPORTED = 0x01;
constexpr std::uint8_t LOWEST_HIGHEST_SUPPORTED = 0x02;

const std::uint32_t kModulationHz[] = {1000, 2000, 4000, 16000};
constexpr std::uint8_t OUTPUT_RESPONSE_COUNT = 10;
constexpr std::uint16_t PRESET_COUNT = 4;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

Bytes text_bytes(const std::string& s, std::size_t max = 32) {
  Bytes b;
  put_text(b, s, max);
  return b;
}

bool is_ascii(std::span<const std::uint8_t> d) {
  return std::all_of(d.begin(), d.end(), [](std::uint8_t c) { return c < 0x80; });
}

}  // namespace

SimFixture::SimFixture(FixtureDesc desc, const LineConfig& line)
    : desc_(std::move(desc)), line_(&line), uid_(desc_.uid) {
  if (desc_.personalities.empty()) desc_.personalities.push_back({"Dimmer", {"Dimmer"}});
  if (desc_.boot_version_label.empty())
    desc_.boot_version_label = desc_.boot_loader == BootLoaderKind::SamC ? "BL-G2 1.02" : "BL-D1 1.01";
  settings_.device_label = desc_.device_label;
  settings_.personality = desc_.personality;
  settings_.start_address = desc_.start_address;
  settings_.panel_type = desc_.panel_type;
  settings_.fitting_length = desc_.fitting_length;
  settings_.pots.fill(128);
  factory_default_ = settings_;
  sw_label_ = desc_.software_version_label;
  sw_version_ = desc_.software_version;
  wow_id_ = desc_.wow_id;
  wow_set_ = !wow_id_.empty();
  std::uint64_t u = uid_to_u64(uid_);
  factory_key_ = desc_.factory_key ? *desc_.factory_key : static_cast<std::uint32_t>(mix(u) | 1u);
  if (desc_.turnaround_s) {
    turnaround_s_ = *desc_.turnaround_s;
  } else {
    // A fixture's firmware answers with its own, steady turnaround.
    double share = static_cast<double>(mix(u + 0x7A7A) % 1000001u) / 1e6;
    const auto& t = line.timing;
    turnaround_s_ = t.turnaround_min_s + share * (t.turnaround_max_s - t.turnaround_min_s);
  }
  cpu_id_ = desc_.cpu_id;
  if (cpu_id_.empty()) {
    for (int i = 0; i < 2; ++i) {
      std::uint64_t v = mix(u + 0x1000 * (i + 1));
      for (int k = 0; k < 8; ++k) cpu_id_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
  }
  addressed_ = line.relays_closed ? P::FIXTURE_ADDRESSED_MODE::DONE : P::FIXTURE_ADDRESSED_MODE::NOT_DONE;
  relay_ = line.relays_closed;
  app_valid_ = !desc_.in_boot_loader;
  boot_loader_ = desc_.in_boot_loader;
  lowest_.assign(desc_.sensors.size(), 0);
  highest_.assign(desc_.sensors.size(), 0);
  recorded_.assign(desc_.sensors.size(), 0);
  for (std::size_t i = 0; i < desc_.sensors.size(); ++i)
    lowest_[i] = highest_[i] = recorded_[i] = desc_.sensors[i].value;
}

std::uint32_t SimFixture::expected_unlock_answer() const {
  Bytes phrase(cpu_id_.size());
  for (std::size_t i = 0; i < cpu_id_.size(); ++i)
    phrase[i] = cpu_id_[i] ^ line_->pass_phrase_obfuscate[i % line_->pass_phrase_obfuscate.size()];
  return crc32_seeded(factory_key_, phrase);
}

bool SimFixture::is_up(TimePoint now) const { return !up_at_ || now >= *up_at_; }

bool SimFixture::relay_closed(TimePoint now) const { return is_up(now) && relay_ && !relay_broken_; }

bool SimFixture::in_boot_loader(TimePoint now) const {
  if (up_at_ && now >= *up_at_) return boot_pending_ || !app_valid_ || hold_;
  return boot_loader_;
}

void SimFixture::restart(TimePoint now, double after_s, bool into_boot_loader) {
  up_at_ = now + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(after_s));
  boot_pending_ = into_boot_loader;
  muted_ = false;
  unlocked_ = false;
  identify_ = false;
  hold_ = false;
  if (addressed_ == P::FIXTURE_ADDRESSED_MODE::RESET) {
    addressed_ = P::FIXTURE_ADDRESSED_MODE::NOT_DONE;
    relay_ = false;
  }
}

void SimFixture::settle(TimePoint now) {
  if (!up_at_ || now < *up_at_) return;
  boot_loader_ = boot_pending_ || !app_valid_ || hold_;
  if (!boot_loader_) erase_requested_ = false;
  up_at_.reset();
  boot_pending_ = false;
  hold_ = false;
  ++power_cycles_;
}

std::uint16_t SimFixture::footprint() const {
  return static_cast<std::uint16_t>(desc_.personalities[settings_.personality - 1].slots.size());
}

FixtureReply SimFixture::ack(const RdmFrame& req, Bytes pd) const {
  RdmFrame r;
  r.dest = req.src;
  r.src = uid_;
  r.tn = req.tn;
  r.port_or_type = P::E120_RESPONSE_TYPE_ACK;
  r.sub_device = req.sub_device;
  r.cc = static_cast<std::uint8_t>(req.cc + 1);
  r.pid = req.pid;
  r.pd = std::move(pd);
  return {FixtureReply::Kind::Frame, build_rdm(r)};
}

FixtureReply SimFixture::nack(const RdmFrame& req, std::uint16_t reason) const {
  RdmFrame r;
  r.dest = req.src;
  r.src = uid_;
  r.tn = req.tn;
  r.port_or_type = P::E120_RESPONSE_TYPE_NACK_REASON;
  r.sub_device = req.sub_device;
  r.cc = static_cast<std::uint8_t>(req.cc + 1);
  r.pid = req.pid;
  put_u16(r.pd, reason);
  return {FixtureReply::Kind::Frame, build_rdm(r)};
}

bool SimFixture::quit_fault_silences(const RdmFrame& req, bool broadcast) {
  if (broadcast) return false;
  if (sets_left_ && req.cc == P::E120_SET_COMMAND && --*sets_left_ < 0) return true;
  if (gets_left_ && req.cc == P::E120_GET_COMMAND && --*gets_left_ < 0) {
    sets_left_ = -1;  // silent for everything from now on
    return true;
  }
  return false;
}

FixtureReply SimFixture::handle_rdm(const RdmFrame& req, TimePoint now) {
  settle(now);
  if (!is_up(now)) return {};
  if (sets_left_ && *sets_left_ < 0) return {};
  bool broadcast = is_broadcast_for(req.dest, uid_);
  if (!broadcast && req.dest != uid_) return {};

  if (req.cc == P::E120_DISCOVERY_COMMAND) {
    std::uint16_t control = boot_loader_ ? 0x0004 : 0x0000;
    switch (req.pid) {
      case P::E120_DISC_UNIQUE_BRANCH: {
        if (muted_ || req.pd.size() != 12) return {};
        Uid lo{}, hi{};
        std::copy_n(req.pd.begin(), 6, lo.begin());
        std::copy_n(req.pd.begin() + 6, 6, hi.begin());
        auto me = uid_to_u64(uid_);
        if (me < uid_to_u64(lo) || me > uid_to_u64(hi)) return {};
        return {FixtureReply::Kind::Discovery, encode_dub_response(uid_)};
      }
      case P::E120_DISC_MUTE:
        if (never_mute_) return {};
        muted_ = true;
        break;
      case P::E120_DISC_UN_MUTE:
        muted_ = false;
        break;
      default:
        return {};
    }
    if (broadcast || !req.pd.empty()) return {};
    Bytes pd;
    put_u16(pd, control);
    return ack(req, pd);
  }

  if (req.cc != P::E120_GET_COMMAND && req.cc != P::E120_SET_COMMAND) return {};
  if (broadcast && req.cc == P::E120_GET_COMMAND) return {};
  if (req.sub_device != 0 && !(req.sub_device == 0xFFFF && req.cc == P::E120_SET_COMMAND)) {
    if (broadcast) return {};
    return nack(req, P::E120_NR_SUB_DEVICE_OUT_OF_RANGE);
  }
  if (quit_fault_silences(req, broadcast)) return {};
  FixtureReply reply = boot_loader_ ? boot_command(req, now) : app_command(req, now);
  if (broadcast) return {};
  return reply;
}

std::vector<std::uint16_t> SimFixture::supported_pids() const {
  std::vector<std::uint16_t> pids = kStandardPids;
  // Recording is offered only by a fixture with a sensor that keeps a recorded value.
  if (std::any_of(desc_.sensors.begin(), desc_.sensors.end(),
                  [](const auto& x) { return x.recorded_support & RECORDED_VALUE_SUPPORTED; }))
    pids.push_back(E120_RECORD_SENSORS_PID);
  for (const auto& d : kMfrDesc) pids.push_back(d.pid);
  return pids;
}

Bytes SimFixture::device_info(TimePoint) const {
  Bytes b;
  put_u16(b, 0x0100);
  put_u16(b, desc_.model_id);
  put_u16(b, desc_.product_category);
  if (boot_loader_) {
    put_u32(b, desc_.boot_version_id);
    put_u16(b, 0);
    b.push_back(1);
    b.push_back(1);
    put_u16(b, 0xFFFF);
    put_u16(b, 0);
    b.push_back(0);
    return b;
  }
  put_u32(b, sw_version_);
  put_u16(b, footprint());
  b.push_back(settings_.personality);
  b.push_back(static_cast<std::uint8_t>(desc_.personalities.size()));
  put_u16(b, footprint() ? settings_.start_address : 0xFFFF);
  put_u16(b, 0);
  b.push_back(static_cast<std::uint8_t>(desc_.sensors.size()));
  return b;
}

std::int16_t SimFixture::sensor_reading(std::size_t i, TimePoint now) const {
  const auto& s = desc_.sensors[i];
  double t = std::chrono::duration<double>(now.time_since_epoch()).count();
  double v = s.value + s.swing * std::sin(t / 7.0 + static_cast<double>(i) * 1.3 +
                                          static_cast<double>(uid_to_u64(uid_) % 97));
  v = std::clamp(v, static_cast<double>(s.range_min), static_cast<double>(s.range_max));
  return static_cast<std::int16_t>(std::lround(v));
}

FixtureReply SimFixture::parameter_description(const RdmFrame& req) {
  if (req.pd.size() != 2) return nack(req, P::E120_NR_FORMAT_ERROR);
  std::uint16_t pid = get_u16(req.pd, 0);
  for (const auto& d : kMfrDesc) {
    if (d.pid != pid) continue;
    Bytes b;
    put_u16(b, d.pid);
    b.push_back(d.pid == P::CHANNEL_SCALE ? desc_.channel_scale_channels : d.pdl);
    b.push_back(d.type);
    b.push_back(d.cc);
    b.push_back(0);  // type
    b.push_back(P::E120_UNITS_NONE);
    b.push_back(P::E120_PREFIX_NONE);
    put_u32(b, d.min);
    put_u32(b, d.max);
    put_u32(b, d.def);
    put_text(b, d.text);
    return ack(req, b);
  }
  return nack(req, P::E120_NR_DATA_OUT_OF_RANGE);
}

FixtureReply SimFixture::boot_command(const RdmFrame& req, TimePoint now) {
  bool get = req.cc == P::E120_GET_COMMAND;
  switch (req.pid) {
    case P::E120_DEVICE_INFO:
      if (get) return ack(req, device_info(now));
      break;
    case P::E120_DEVICE_MODEL_DESCRIPTION:
      if (get) return ack(req, text_bytes(desc_.model + " Bootloader"));
      break;
    case P::E120_MANUFACTURER_LABEL:
      if (get) return ack(req, text_bytes(desc_.manufacturer));
      break;
    case P::E120_SOFTWARE_VERSION_LABEL:
    case P::E120_BOOT_SOFTWARE_VERSION_LABEL:
      if (get) return ack(req, text_bytes(desc_.boot_version_label));
      break;
    case P::E120_BOOT_SOFTWARE_VERSION_ID:
      if (get) {
        Bytes b;
        put_u32(b, desc_.boot_version_id);
        return ack(req, b);
      }
      break;
    case P::E120_SUPPORTED_PARAMETERS:
      if (get) {
        Bytes b;
        for (auto p : {P::E120_DEVICE_INFO, P::E120_DEVICE_MODEL_DESCRIPTION, P::E120_SOFTWARE_VERSION_LABEL,
                       P::E120_BOOT_SOFTWARE_VERSION_LABEL, P::E120_RESET_DEVICE, P::FIXTURE_ADDRESSED})
          put_u16(b, p);
        if (desc_.boot_loader == BootLoaderKind::SamC) put_u16(b, P::FIRMWARE_UPGRADE);
        return ack(req, b);
      }
      break;
    case P::E120_RESET_DEVICE:
    case P::FIXTURE_ADDRESSED:
    case P::LAUNCH_BOOTLOADER:
      return app_command(req, now);
    case P::FIRMWARE_UPGRADE:
      if (desc_.boot_loader != BootLoaderKind::SamC) return nack(req, P::E120_NR_UNKNOWN_PID);
      if (get) break;
      return firmware_upgrade(req, now);
    default:
      return nack(req, P::E120_NR_UNKNOWN_PID);
  }
  return nack(req, P::E120_NR_UNSUPPORTED_COMMAND_CLASS);
}

FixtureReply SimFixture::firmware_upgrade(const RdmFrame& req, TimePoint now) {
  const auto& pd = req.pd;
  if (pd.empty()) return nack(req, P::E120_NR_FORMAT_ERROR);
  switch (pd[0]) {
    case P::BOOT_SC_MODE::PROG:
      if (pd.size() != 1) return nack(req, P::E120_NR_FORMAT_ERROR);
      app_valid_ = false;
      flash_.clear();
      written_.clear();
      fw_info_ = false;
      fw_complete_ = false;
      return ack(req, {});
    case P::BOOT_SC_MODE::INFO: {
      if (pd.size() < 37) return nack(req, P::E120_NR_FORMAT_ERROR);
      if (app_valid_) return nack(req, P::E120_NR_WRITE_PROTECT);  // not erased
      fw_size_ = get_u32(pd, 1);
      fw_date_.assign(pd.begin() + 5, pd.begin() + 37);
      flash_.assign(fw_size_, 0xFF);
      written_.assign(fw_size_, false);
      fw_info_ = true;
      fw_over_dmx_ = false;
      fw_complete_ = false;
      return ack(req, {});
    }
    case P::BOOT_SC_MODE::DATA: {
      if (pd.size() < 6 || pd.size() > 197) return nack(req, P::E120_NR_FORMAT_ERROR);
      if (!fw_info_) return nack(req, P::E120_NR_WRITE_PROTECT);
      std::uint32_t addr = get_u32(pd, 1);
      std::size_t n = pd.size() - 5;
      if (addr < IMAGE_BASE || addr - IMAGE_BASE + n > fw_size_) return nack(req, P::E120_NR_DATA_OUT_OF_RANGE);
      store_fw(addr, std::span(pd).subspan(5));
      auto reply = ack(req, {});
      if (lose_power_if_due(now)) return reply;
      finish_fw_if_complete(now, false);
      return reply;
    }
    default:
      return nack(req, P::E120_NR_DATA_OUT_OF_RANGE);
  }
}

void SimFixture::store_fw(std::uint32_t address, std::span<const std::uint8_t> data) {
  std::size_t off = address - IMAGE_BASE;
  if (flash_.size() < off + data.size()) {
    flash_.resize(off + data.size(), 0xFF);
    written_.resize(off + data.size(), false);
  }
  std::copy(data.begin(), data.end(), flash_.begin() + static_cast<std::ptrdiff_t>(off));
  std::fill_n(written_.begin() + static_cast<std::ptrdiff_t>(off), data.size(), true);
}

bool SimFixture::lose_power_if_due(TimePoint now) {
  if (power_lost_ || desc_.power_loss_at <= 0 || !fw_info_) return false;
  const std::size_t size = fw_over_dmx_ ? fw_size16_ : fw_size_;
  const auto have = static_cast<std::size_t>(std::count(written_.begin(), written_.end(), true));
  if (size == 0 || static_cast<double>(have) < desc_.power_loss_at * static_cast<double>(size)) return false;
  power_lost_ = true;
  // Half an image is no application: the boot loader starts and waits.
  app_valid_ = false;
  fw_info_ = false;
  fw_complete_ = false;
  flash_.clear();
  written_.clear();
  restart(now, line_->reboot_s, true);
  return true;
}

void SimFixture::finish_fw_if_complete(TimePoint now, bool signal_lost) {
  if (!fw_info_ || fw_complete_ || !boot_loader_) return;
  if (!std::all_of(written_.begin(), written_.end(), [](bool w) { return w; })) return;
  if (fw_over_dmx_) {
    // The DMX information frame carries only the low 16 bits of the size:
    // the image is whole when the stored length matches them and the sender
    // sent a short last frame or stopped.
    if (flash_.empty() || (flash_.size() & 0xFFFF) != fw_size16_) return;
    if (last_dmx_chunk_ == DMX_FW_DATA && !signal_lost) return;
    fw_size_ = static_cast<std::uint32_t>(flash_.size());
  } else if (flash_.size() != fw_size_) {
    return;
  }
  if (verify_failures_done_ < desc_.verify_failures) {
    // The boot loader's check of the image failed: it throws the image away
    // and waits for another.
    ++verify_failures_done_;
    fw_info_ = false;
    flash_.clear();
    written_.clear();
    return;
  }
  fw_complete_ = true;
  app_valid_ = true;
  if (flash_.size() >= LABEL_AT + LABEL_LEN) {
    std::string label;
    for (std::size_t i = LABEL_AT; i < LABEL_AT + LABEL_LEN; ++i) {
      auto c = flash_[i];
      if (c == 0 || c == 0xFF) break;
      label += static_cast<char>(c);
    }
    while (!label.empty() && label.back() == ' ') label.pop_back();
    if (!label.empty() && is_ascii(text_bytes(label))) sw_label_ = label;
  }
  restart(now, line_->boot_loader_start_s, false);
}

FixtureReply SimFixture::app_command(const RdmFrame& req, TimePoint now) {
  using N = StandardPIDs;
  bool get = req.cc == P::E120_GET_COMMAND;
  const Bytes& pd = req.pd;
  auto fmt_err = [&] { return nack(req, N::E120_NR_FORMAT_ERROR); };
  auto range = [&] { return nack(req, N::E120_NR_DATA_OUT_OF_RANGE); };
  auto bad_cc = [&] { return nack(req, N::E120_NR_UNSUPPORTED_COMMAND_CLASS); };
  auto locked = [&] { return factory_key_ != 0 && !unlocked_; };
  auto u8 = [&](std::uint8_t v) { return ack(req, Bytes{v}); };
  auto u16 = [&](std::uint16_t v) {
    Bytes b;
    put_u16(b, v);
    return ack(req, b);
  };
  auto u32 = [&](std::uint32_t v) {
    Bytes b;
    put_u32(b, v);
    return ack(req, b);
  };
  // GET and SET of one byte held in `field`, valid from lo to hi.
  auto byte_param = [&](std::uint8_t& field, std::uint8_t lo, std::uint8_t hi) {
    if (get) return pd.empty() ? u8(field) : fmt_err();
    if (pd.size() != 1) return fmt_err();
    if (pd[0] < lo || pd[0] > hi) return range();
    field = pd[0];
    return ack(req, {});
  };

  switch (req.pid) {
    case N::E120_SUPPORTED_PARAMETERS: {
      if (!get) return bad_cc();
      Bytes b;
      for (auto p : supported_pids()) put_u16(b, p);
      return ack(req, b);
    }
    case N::E120_PARAMETER_DESCRIPTION:
      if (!get) return bad_cc();
      return parameter_description(req);
    case N::E120_DEVICE_INFO:
      if (!get) return bad_cc();
      return ack(req, device_info(now));
    case N::E120_DEVICE_MODEL_DESCRIPTION:
      if (!get) return bad_cc();
      return ack(req, text_bytes(settings_.custom_model.empty() ? desc_.model : settings_.custom_model));
    case N::E120_MANUFACTURER_LABEL:
      if (!get) return bad_cc();
      return ack(req, text_bytes(desc_.manufacturer));
    case N::E120_DEVICE_LABEL:
      if (get) return ack(req, text_bytes(settings_.device_label));
      if (pd.size() > 32) return fmt_err();
      settings_.device_label.assign(pd.begin(), pd.end());
      return ack(req, {});
    case N::E120_FACTORY_DEFAULTS:
      if (get) return u8(settings_ == factory_default_ ? 1 : 0);
      if (!pd.empty()) return fmt_err();
      settings_ = factory_default_;
      return ack(req, {});
    case N::E120_SOFTWARE_VERSION_LABEL:
      if (!get) return bad_cc();
      return ack(req, text_bytes(sw_label_));
    case N::E120_BOOT_SOFTWARE_VERSION_ID:
      if (!get) return bad_cc();
      return u32(desc_.boot_version_id);
    case N::E120_BOOT_SOFTWARE_VERSION_LABEL:
      if (!get) return bad_cc();
      return ack(req, text_bytes(desc_.boot_version_label));
    case N::E120_DMX_PERSONALITY:
      if (get) return ack(req, Bytes{settings_.personality, static_cast<std::uint8_t>(desc_.personalities.size())});
      if (pd.size() != 1) return fmt_err();
      if (pd[0] < 1 || pd[0] > desc_.personalities.size()) return range();
      settings_.personality = pd[0];
      return ack(req, {});
    case N::E120_DMX_PERSONALITY_DESCRIPTION: {
      if (!get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      if (pd[0] < 1 || pd[0] > desc_.personalities.size()) return range();
      const auto& p = desc_.personalities[pd[0] - 1];
      Bytes b{pd[0]};
      put_u16(b, static_cast<std::uint16_t>(p.slots.size()));
      put_text(b, p.description);
      return ack(req, b);
    }
    case N::E120_DMX_START_ADDRESS:
      if (get) return u16(footprint() ? settings_.start_address : 0xFFFF);
      if (pd.size() != 2) return fmt_err();
      if (get_u16(pd, 0) < 1 || get_u16(pd, 0) > 512) return range();
      settings_.start_address = get_u16(pd, 0);
      return ack(req, {});
    case N::E120_SLOT_INFO: {
      if (!get) return bad_cc();
      Bytes b;
      for (std::uint16_t i = 0; i < footprint(); ++i) {
        put_u16(b, i);
        b.push_back(0);          // primary slot
        put_u16(b, 0xFFFF);      // no standard slot label
      }
      return ack(req, b);
    }
    case N::E120_SLOT_DESCRIPTION: {
      if (!get) return bad_cc();
      if (pd.size() != 2) return fmt_err();
      auto idx = get_u16(pd, 0);
      if (idx >= footprint()) return range();
      Bytes b;
      put_u16(b, idx);
      put_text(b, desc_.personalities[settings_.personality - 1].slots[idx]);
      return ack(req, b);
    }
    case N::E137_1_DMX_STARTUP_MODE:
      if (get) {
        Bytes b;
        put_u16(b, settings_.startup_mode);
        put_u16(b, 0);
        put_u16(b, 0);
        b.push_back(0xFF);
        return ack(req, b);
      }
      if (pd.size() != 2 && pd.size() != 7) return fmt_err();
      settings_.startup_mode = get_u16(pd, 0);
      return ack(req, {});
    case N::E120_SENSOR_DEFINITION: {
      if (!get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      if (pd[0] >= desc_.sensors.size()) return range();
      const auto& s = desc_.sensors[pd[0]];
      Bytes b{pd[0], s.type, s.unit, s.prefix};
      put_u16(b, static_cast<std::uint16_t>(s.range_min));
      put_u16(b, static_cast<std::uint16_t>(s.range_max));
      put_u16(b, static_cast<std::uint16_t>(s.normal_min));
      put_u16(b, static_cast<std::uint16_t>(s.normal_max));
      b.push_back(s.recorded_support);
      put_text(b, s.description);
      return ack(req, b);
    }
    case N::E120_SENSOR_VALUE: {
      if (pd.size() != 1) return fmt_err();
      std::uint8_t idx = pd[0];
      if (idx >= desc_.sensors.size() && !(idx == 0xFF && !get)) return range();
      if (!get) {
        for (std::size_t i = 0; i < desc_.sensors.size(); ++i) {
          if (idx != 0xFF && i != idx) continue;
          auto v = sensor_reading(i, now);
          lowest_[i] = highest_[i] = recorded_[i] = v;
        }
        if (idx == 0xFF) return ack(req, Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
      }
      auto v = sensor_reading(idx, now);
      lowest_[idx] = std::min(lowest_[idx], v);
      highest_[idx] = std::max(highest_[idx], v);
      // What the sensor does not keep reads as zero.
      std::uint8_t support = desc_.sensors[idx].recorded_support;
      bool extremes = support & LOWEST_HIGHEST_SUPPORTED, recorded = support & RECORDED_VALUE_SUPPORTED;
      Bytes b{idx};
      for (auto x : {v, extremes ? lowest_[idx] : std::int16_t{0}, extremes ? highest_[idx] : std::int16_t{0},
                     recorded ? recorded_[idx] : std::int16_t{0}})
        put_u16(b, static_cast<std::uint16_t>(x));
      return ack(req, b);
    }
    case E120_RECORD_SENSORS_PID: {
      const auto supported = supported_pids();
      // Not offered (no sensor keeps a recorded value): unknown, as for any PID not listed.
      if (std::find(supported.begin(), supported.end(), E120_RECORD_SENSORS_PID) == supported.end())
        return nack(req, N::E120_NR_UNKNOWN_PID);
      if (get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      std::uint8_t idx = pd[0];
      bool any = false;
      for (std::size_t i = 0; i < desc_.sensors.size(); ++i) {
        if (idx != 0xFF && i != idx) continue;
        if (!(desc_.sensors[i].recorded_support & RECORDED_VALUE_SUPPORTED)) continue;
        recorded_[i] = sensor_reading(i, now);
        any = true;
      }
      // A sensor that does not exist or keeps no recorded value is refused;
      // all sensors (0xFF) records those that keep one.
      if (!any) return range();
      return ack(req, {});
    }
    case N::E120_DEVICE_HOURS:
      if (get) return u32(device_hours_);
      if (pd.size() != 4) return fmt_err();
      device_hours_ = get_u32(pd, 0);
      return ack(req, {});
    case N::E120_DEVICE_POWER_CYCLES:
      if (get) return u32(power_cycles_);
      if (pd.size() != 4) return fmt_err();
      power_cycles_ = get_u32(pd, 0);
      return ack(req, {});
    case N::E137_1_OUTPUT_RESPONSE_TIME:
      if (get) return ack(req, Bytes{settings_.output_response_time, OUTPUT_RESPONSE_COUNT});
      return byte_param(settings_.output_response_time, 1, OUTPUT_RESPONSE_COUNT);
    case N::E137_1_OUTPUT_RESPONSE_TIME_DESCRIPTION: {
      if (!get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      if (pd[0] < 1 || pd[0] > OUTPUT_RESPONSE_COUNT) return range();
      Bytes b{pd[0]};
      put_text(b, "Response " + std::to_string(pd[0] * 100) + " ms");
      return ack(req, b);
    }
    case N::E137_1_MODULATION_FREQUENCY:
      if (get) return ack(req, Bytes{settings_.modulation_frequency, static_cast<std::uint8_t>(std::size(kModulationHz))});
      return byte_param(settings_.modulation_frequency, 1, static_cast<std::uint8_t>(std::size(kModulationHz)));
    case N::E137_1_MODULATION_FREQUENCY_DESCRIPTION: {
      if (!get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      if (pd[0] < 1 || pd[0] > std::size(kModulationHz)) return range();
      Bytes b{pd[0]};
      put_u32(b, kModulationHz[pd[0] - 1]);
      put_text(b, std::to_string(kModulationHz[pd[0] - 1]) + " Hz");
      return ack(req, b);
    }
    case N::E120_IDENTIFY_DEVICE:
      if (get) return u8(identify_ ? 1 : 0);
      if (pd.size() != 1) return fmt_err();
      if (pd[0] > 1) return range();
      identify_ = pd[0] == 1;
      return ack(req, {});
    case N::E120_RESET_DEVICE:
      if (get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      if (pd[0] != 0x01 && pd[0] != 0xFF) return range();
      restart(now, line_->reboot_s, pd[0] == 0xFF);
      return ack(req, {});
    case N::E120_CAPTURE_PRESET:
      if (get) return bad_cc();
      if (pd.size() != 2 && pd.size() != 8) return fmt_err();
      if (get_u16(pd, 0) < 1 || get_u16(pd, 0) > PRESET_COUNT) return range();
      return ack(req, {});
    case N::E120_PRESET_PLAYBACK:
      if (get) {
        Bytes b;
        put_u16(b, settings_.preset_playback);
        b.push_back(0xFF);
        return ack(req, b);
      }
      if (pd.size() != 3) return fmt_err();
      if (get_u16(pd, 0) > PRESET_COUNT && get_u16(pd, 0) != 0xFFFF) return range();
      settings_.preset_playback = get_u16(pd, 0);
      return ack(req, {});
    case N::E137_1_PRESET_INFO: {
      if (!get) return bad_cc();
      Bytes b{1, 0, 0, 1, 1, 1};
      put_u16(b, PRESET_COUNT);
      for (int i = 0; i < 6; ++i) {
        put_u16(b, 0);
        put_u16(b, 0xFFFE);
      }
      return ack(req, b);
    }
    case N::E120_STATUS_MESSAGES:
      if (!get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      return ack(req, {});
    case N::E120_QUEUED_MESSAGE: {
      if (!get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      auto r = req;
      r.pid = N::E120_STATUS_MESSAGES;
      return ack(r, {});
    }

    // The maker's parameters.
    case P::POWER_LIMIT_PERCENT:
      return byte_param(settings_.power_limit, 0, 100);
    case P::PWM_FREQUENCY:
      if (get) return u16(settings_.pwm_frequency);
      if (pd.size() != 2) return fmt_err();
      if (get_u16(pd, 0) < 100 || get_u16(pd, 0) > 40000) return range();
      settings_.pwm_frequency = get_u16(pd, 0);
      return ack(req, {});
    case P::PWM_SCALES:
      if (!get) return bad_cc();
      return u8(settings_.pwm_scale);
    case P::RESET_CONFIG: {
      if (get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      if (pd[0] != 5) return range();
      Settings fresh;
      fresh.pots.fill(128);
      fresh.panel_type = settings_.panel_type;
      fresh.fitting_length = settings_.fitting_length;
      settings_ = fresh;
      return ack(req, {});
    }
    case P::SIP_ACTIVE:
      return byte_param(settings_.sip_active, 0, 1);
    case P::COMMS_THOUGH_DATA:
      return byte_param(comms_relay_, 0, 1);
    case P::PWM_POLARITY:
      return byte_param(settings_.pwm_polarity, 0, 1);
    case P::LAUNCH_BOOTLOADER:
      if (get) return bad_cc();
      if (!pd.empty()) return fmt_err();
      if (locked()) return nack(req, N::E120_NR_WRITE_PROTECT);
      restart(now, line_->boot_loader_start_s, true);
      return ack(req, {});
    case P::FIRMWARE_UPGRADE:
      if (get) return bad_cc();
      return nack(req, N::E120_NR_WRITE_PROTECT);  // only the boot loader takes firmware
    case P::LED_PANEL_TYPE:
      return byte_param(settings_.panel_type, 0, 9);
    case P::FITTING_LENGTH:
      return byte_param(settings_.fitting_length, 1, 50);
    case P::FACTORY_KEY:
      if (!get) return bad_cc();
      return u32(factory_key_);
    case P::FACTORY_LOCK:
      if (get) return bad_cc();
      if (pd.size() != 4) return fmt_err();
      if (factory_key_ == 0 || get_u32(pd, 0) != expected_unlock_answer()) {
        unlocked_ = false;
        return range();
      }
      unlocked_ = true;
      return ack(req, {});
    case P::LED_LUMINAIRE_TYPE:
      return byte_param(settings_.luminaire_type, 0, 255);
    case P::REVERSE_FITTING_DIRECTION:
      return byte_param(settings_.reverse, 0, 1);
    case P::UID_OVERRIDE:
      if (get) return u32(settings_.uid_override);
      if (pd.size() != 4) return fmt_err();
      if (locked()) return nack(req, N::E120_NR_WRITE_PROTECT);
      settings_.uid_override = get_u32(pd, 0);
      return ack(req, {});
    case P::CPU_ID:
      if (!get) return bad_cc();
      return ack(req, cpu_id_);
    case P::FIXTURE_ADDRESSED:
      if (get) return u8(addressed_);
      if (pd.size() != 1) return fmt_err();
      if (pd[0] > P::FIXTURE_ADDRESSED_MODE::RESET) return range();
      addressed_ = pd[0];
      if (addressed_ == P::FIXTURE_ADDRESSED_MODE::DONE || addressed_ == P::FIXTURE_ADDRESSED_MODE::DONE_LAST)
        relay_ = true;
      else if (addressed_ == P::FIXTURE_ADDRESSED_MODE::NOT_DONE)
        relay_ = false;
      // RESET keeps the relay as it is until the next warm reset.
      return ack(req, {});
    case P::WOW_ID:
      if (get) {
        if (!wow_set_) return ack(req, Bytes(31, 0xFF));
        return ack(req, text_bytes(wow_id_));
      }
      if (pd.size() > 32) return fmt_err();
      if (locked()) return nack(req, N::E120_NR_WRITE_PROTECT);
      if (pd.size() == 31 && std::all_of(pd.begin(), pd.end(), [](std::uint8_t c) { return c == 0xFF; })) {
        wow_id_.clear();
        wow_set_ = false;
        return ack(req, {});
      }
      if (pd.empty() || !is_ascii(pd)) return range();
      wow_id_.assign(pd.begin(), pd.end());
      wow_set_ = true;
      return ack(req, {});
    case P::NTC_THRESHOLD:
      if (get) return ack(req, Bytes(settings_.ntc.begin(), settings_.ntc.end()));
      if (pd.size() != 4) return fmt_err();
      if (std::any_of(pd.begin(), pd.end(), [](std::uint8_t s) { return s > 16; })) return range();
      std::copy(pd.begin(), pd.end(), settings_.ntc.begin());
      return ack(req, {});
    case P::CHANNEL_SCALE: {
      const auto n = desc_.channel_scale_channels;
      if (get) return ack(req, Bytes(settings_.channel_scale.begin(), settings_.channel_scale.begin() + n));
      if (pd.size() != n) return fmt_err();
      if (std::any_of(pd.begin(), pd.end(), [](std::uint8_t s) { return s > 100; })) return range();
      std::copy(pd.begin(), pd.end(), settings_.channel_scale.begin());
      return ack(req, {});
    }
    case P::DMX_INFO:
    case P::DMX_TEST_INFO: {
      if (!get) return bad_cc();
      if (pd.size() > 1) return fmt_err();
      const auto& c = req.pid == P::DMX_INFO ? total_ : test_;
      Bytes b;
      put_u32(b, c.dmx_pkts);
      put_u32(b, c.dmx_chksum_errs);
      return ack(req, b);
    }
    case P::SIP_INFO:
    case P::SIP_TEST_INFO: {
      if (!get) return bad_cc();
      if (pd.size() > 1) return fmt_err();
      const auto& c = req.pid == P::SIP_INFO ? total_ : test_;
      Bytes b;
      put_u32(b, c.sip_pkts);
      put_u32(b, c.sip_chksum_errs);
      put_u32(b, c.sip_len_errs);
      return ack(req, b);
    }
    case P::DMX_CHECKSUM_ERROR_DATA:
      if (!get) return bad_cc();
      return ack(req, Bytes(dmx_err_.begin(), dmx_err_.end()));
    case P::SIP_CHECKSUM_ERROR_DATA:
      if (!get) return bad_cc();
      return ack(req, Bytes(sip_err_.begin(), sip_err_.end()));
    case P::SIP_LENGTH_ERROR_DATA:
      if (!get) return bad_cc();
      return ack(req, Bytes(len_err_.begin(), len_err_.end()));
    case P::ADD_FAN:
      if (get) return u8(settings_.fan_enabled ? desc_.fan : 0);
      if (pd.size() != 1) return fmt_err();
      if (pd[0] > 1) return range();
      settings_.fan_enabled = pd[0];
      return ack(req, {});
    case P::PWM_PIN_MIRRORED:
      return byte_param(settings_.pwm_mirrored, 0, 1);
    case P::POT_WIPER_VALUE:
      if (get) {
        if (pd.size() != 1) return fmt_err();
        if (pd[0] < 1 || pd[0] > 16) return range();
        return u8(settings_.pots[pd[0] - 1]);
      }
      if (pd.size() != 2) return fmt_err();
      if (pd[0] < 1 || pd[0] > 16) return range();
      settings_.pots[pd[0] - 1] = pd[1];
      return ack(req, {});
    case P::CUSTOM_MODEL_DESC:
      if (get) return bad_cc();
      if (pd.size() > 32) return fmt_err();
      if (!is_ascii(pd)) return range();
      settings_.custom_model.assign(pd.begin(), pd.end());
      return ack(req, {});
    case P::FACTORY_MODE:
      if (get) return pd.size() <= 1 ? u8(has_saved_default_ ? 1 : 0) : fmt_err();
      if (pd.size() != 1) return fmt_err();
      if (pd[0] > 1) return range();
      if (pd[0] == 1) {
        factory_default_ = settings_;
        has_saved_default_ = true;
      } else {
        has_saved_default_ = false;
      }
      return ack(req, {});
    case P::MONITOR_VALUES: {
      if (!get) return bad_cc();
      if (pd.size() != 1) return fmt_err();
      if (pd[0] > 1) return range();
      double t = std::chrono::duration<double>(now.time_since_epoch()).count();
      std::uint16_t v = pd[0] == 0 ? static_cast<std::uint16_t>(2400 + 20 * std::sin(t))
                                   : static_cast<std::uint16_t>(125 + 5 * std::sin(t / 3));
      return u16(v);
    }
    default:
      return nack(req, N::E120_NR_UNKNOWN_PID);
  }
}

void SimFixture::handle_dmx(const Bytes& frame, TimePoint now) {
  settle(now);
  if (frame.empty() || !is_up(now)) return;
  switch (frame[0]) {
    case P::E120_SC_DMX:
      ++total_.dmx_pkts;
      ++test_.dmx_pkts;
      std::copy_n(frame.begin() + 1, std::min<std::size_t>(512, frame.size() - 1), levels_.begin());
      break;
    case SC_SIP:
      sip_frame(frame);
      break;
    case P::E120_SC_MFR:
      mfr_frame(frame, now);
      break;
    default:
      break;
  }
}

void SimFixture::sip_frame(const Bytes& frame) {
  // System Information Packet: start code, length of the packet without its
  // checksum, sequence, ..., checksum (sum of the bytes before it).
  ++total_.sip_pkts;
  ++test_.sip_pkts;
  std::size_t len = frame.size() > 1 ? frame[1] : 0;
  if (len < 3 || len + 1 > frame.size()) {
    ++total_.sip_len_errs;
    ++test_.sip_len_errs;
    len_err_ = {static_cast<std::uint8_t>(frame.size() & 0xFF), static_cast<std::uint8_t>(len)};
    return;
  }
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < len; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
  if (sum != frame[len]) {
    ++total_.sip_chksum_errs;
    ++test_.sip_chksum_errs;
    sip_err_ = {frame[2], frame[len]};
  }
}

void SimFixture::mfr_frame(const Bytes& frame, TimePoint now) {
  if (frame.size() < 8) return;
  Uid dest{};
  std::copy_n(frame.begin() + 1, 6, dest.begin());
  if (dest != uid_ && !is_broadcast_for(dest, uid_)) return;
  std::uint8_t sub = frame[7];
  switch (sub) {
    case P::BOOT_SC_MODE::TEST_FIXED:
      test_mode_ = true;
      test_level_ = frame.size() > 8 ? frame[8] : 0;
      test_ = {};
      break;
    case P::BOOT_SC_MODE::TEST_EXIT:
      test_mode_ = false;
      break;
    case P::BOOT_SC_MODE::HOLD:
      if (up_at_) hold_ = true;  // only a restarting fixture can be held
      break;
    case P::BOOT_SC_MODE::PROG:
      if (frame.size() < 9 || frame[8] != line_->erase_flag) return;
      if (boot_loader_) {
        app_valid_ = false;
        flash_.clear();
        written_.clear();
        fw_info_ = false;
        fw_complete_ = false;
      } else {
        // The application marks itself invalid; the next restart stays in
        // the boot loader.
        erase_requested_ = true;
        app_valid_ = false;
      }
      break;
    case P::BOOT_SC_MODE::DATA: {
      if (!boot_loader_ || frame.size() != DMX_FW_FRAME) return;
      std::uint16_t crc = get_u16(frame, DMX_FW_FRAME - 2);
      if (crc != crc16_xmodem(std::span(frame).subspan(0, DMX_FW_FRAME - 2))) {
        ++total_.dmx_chksum_errs;
        dmx_err_ = {frame[8], frame[DMX_FW_FRAME - 1]};
        return;
      }
      std::uint32_t addr = get_u32(frame, 8);
      std::uint16_t len = get_u16(frame, 12);
      if (addr == 0) {
        fw_size16_ = len;
        fw_date_.assign(frame.begin() + 14, frame.begin() + 46);
        fw_info_ = true;
        fw_over_dmx_ = true;
        fw_complete_ = false;
        flash_.clear();
        written_.clear();
        return;
      }
      if (!fw_info_ || addr < IMAGE_BASE || len > DMX_FW_DATA) return;
      store_fw(addr, std::span(frame).subspan(14, len));
      last_dmx_chunk_ = len;
      if (lose_power_if_due(now)) return;
      finish_fw_if_complete(now, false);
      break;
    }
    default:
      break;
  }
}

void SimFixture::dmx_lost(TimePoint now) {
  settle(now);
  if (fw_over_dmx_) finish_fw_if_complete(now, true);
}

}  // namespace ombrix::sim
