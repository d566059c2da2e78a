#include "ui/application/sip_test.hpp"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/pids/manufacture_pids.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "OmbrixLib/validation.hpp"
#include "backend/config_reader.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {

constexpr const char* kSipUnits[] = {"Minute", "Hour", "Day"};
constexpr double kSipUnitSeconds[] = {60, 3600, 86400};
constexpr int kSipFrameSlots = 512;

std::optional<SipInfo> sip_counters_of(Device& d, bool test) {
  using MP = ManufacturePIDs;
  auto dmx = test ? d.get_param_raw(MP::DMX_TEST_INFO, Bytes{0}, 8) : d.get_param_raw(MP::DMX_INFO, Bytes{}, 8);
  if (!dmx.ok() || !dmx.value || dmx.value->size() < 8) return std::nullopt;
  auto sip = test ? d.get_param_raw(MP::SIP_TEST_INFO, Bytes{0}, 12) : d.get_param_raw(MP::SIP_INFO, Bytes{}, 12);
  if (!sip.ok() || !sip.value || sip.value->size() < 12) return std::nullopt;
  auto u32 = [](const Bytes& b, std::size_t i) {
    return static_cast<std::uint32_t>(b[4 * i]) << 24 | static_cast<std::uint32_t>(b[4 * i + 1]) << 16 |
           static_cast<std::uint32_t>(b[4 * i + 2]) << 8 | static_cast<std::uint32_t>(b[4 * i + 3]);
  };
  return SipInfo{u32(*dmx.value, 0), u32(*dmx.value, 1), u32(*sip.value, 0), u32(*sip.value, 1), u32(*sip.value, 2)};
}

bool sip_stop_raised() {
  auto st = current_stop_state();
  return st && st->stop_raised();
}

}  // namespace

SipSegments sip_segments(long long duration, int unit, int levels) {
  SipSegments s;
  s.total_s = static_cast<double>(duration) * kSipUnitSeconds[std::clamp(unit, 0, 2)];
  s.per_level_s = s.total_s / std::max(levels, 1);
  s.segments = s.per_level_s > 5000 ? 15 : s.per_level_s > 1000 ? 10 : s.per_level_s > 100 ? 5 : 1;
  s.period_s = s.per_level_s / s.segments;
  return s;
}

int sip_dmx_level(int percent) { return percent * 255 / 100; }

std::vector<Bytes> sip_random_frames(std::uint64_t seed, int segments) {
  // The engine's output sequence is fixed by the standard; the top byte of
  // each draw is a uniform level, the same on every platform.
  std::mt19937_64 gen(seed);
  std::vector<Bytes> out(static_cast<std::size_t>(std::max(segments, 0)), Bytes(kSipFrameSlots));
  for (auto& frame : out)
    for (auto& level : frame) level = static_cast<std::uint8_t>(gen() >> 56);
  return out;
}

SipReading read_sip_reading(Device& device) {
  SipReading r;
  r.total = sip_counters_of(device, false);
  r.test = sip_counters_of(device, true);
  return r;
}

const std::vector<std::string>& sip_header() {
  static const std::vector<std::string> h{"Test Number",
                                          "PWM Level (%)",
                                          "UID",
                                          "DMX Total Received",
                                          "DMX Total Checksum Fail",
                                          "SIP Total Received",
                                          "SIP Total Checksum Fail",
                                          "SIP Total Length Fail",
                                          "DMX Test Received",
                                          "DMX Test Checksum Fail",
                                          "SIP Test Received",
                                          "SIP Test Checksum Fail",
                                          "SIP Test Length Fail",
                                          "Test Received",
                                          "Test Fail"};
  return h;
}

std::vector<std::string> sip_record(const std::string& test, const std::string& level, const std::string& uid,
                                    const SipReading& reading) {
  std::vector<std::string> row{test, level, uid};
  auto put = [&](const std::optional<SipInfo>& c) {
    for (auto v : {&SipInfo::dmx_pkts, &SipInfo::dmx_chksum_errs, &SipInfo::sip_pkts, &SipInfo::sip_chksum_errs,
                   &SipInfo::sip_len_errs})
      row.push_back(c ? std::to_string((*c).*v) : std::string(SipTestPane::NO_RESPONSE));
  };
  put(reading.total);
  put(reading.test);
  if (reading.test) {
    const auto& t = *reading.test;
    row.push_back(std::to_string(std::uint64_t{t.dmx_pkts} + t.sip_pkts));
    row.push_back(std::to_string(std::uint64_t{t.dmx_chksum_errs} + t.sip_chksum_errs + t.sip_len_errs));
  } else {
    row.push_back(SipTestPane::NO_RESPONSE);
    row.push_back(SipTestPane::NO_RESPONSE);
  }
  return row;
}

std::string sip_csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const auto& f = fields[i];
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out + "\r\n";
}

SipResultFile::SipResultFile(const std::filesystem::path& folder, std::chrono::system_clock::time_point start) {
  auto t = std::chrono::system_clock::to_time_t(start);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H_%M", &tm);
  path_ = folder / (std::string(stamp) + "-SIP-Test-Results.csv");
}

void SipResultFile::open() {
  IOUtils::ensure_directory_exists(path_.parent_path());
  if (!std::filesystem::exists(path_)) IOUtils::write_file_atomically(path_, sip_csv_line(sip_header()));
}

void SipResultFile::append(const std::vector<std::vector<std::string>>& rows) {
  std::string content;
  {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    content = ss.str();
  }
  if (content.empty()) content = sip_csv_line(sip_header());
  for (const auto& r : rows) content += sip_csv_line(r);
  IOUtils::write_file_atomically(path_, content);
}

// Panel ----------------------------------------------------------------------

SipTestPane::SipTestPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "SipTestPane") {
  auto config = _config_reader().get_sip_test_config();
  int default_rate = 40;
  if (auto fr = config.find("frame_rate"); fr != config.end() && fr->is_object())
    default_rate = fr->value("default", 40);
  configured_levels_ = {100};
  if (auto ll = config.find("light_levels"); ll != config.end() && ll->is_array()) {
    configured_levels_.clear();
    for (const auto& l : *ll)
      if (l.is_number_integer()) configured_levels_.push_back(l.get<int>());
  }

  start_ = new wxButton(this, wxID_ANY, START);
  add_content_widget_next_row(start_);

  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, FRAME_RATE_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  frame_rate_ = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", default_rate), wxDefaultPosition,
                               TextCtrlSize::SMALL);
  add_content_widget_next_col(frame_rate_);

  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, DURATION_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  duration_ = new wxTextCtrl(this, wxID_ANY, "1", wxDefaultPosition, TextCtrlSize::SMALL);
  add_content_widget_next_col(duration_);
  unit_ = new wxChoice(this, wxID_ANY);
  for (const char* u : kSipUnits) unit_->Append(u);
  unit_->SetSelection(0);
  add_content_widget_next_col(unit_);

  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, "Light Level(%):"), 0, 1, wxALIGN_CENTER_VERTICAL);
  auto* boxes = new wxBoxSizer(wxHORIZONTAL);
  for (int l : configured_levels_) {
    auto* b = new wxCheckBox(this, wxID_ANY, wxString::Format("%d", l));
    b->SetValue(true);
    boxes->Add(b, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    level_boxes_.push_back(b);
  }
  add_content_widget_next_col(boxes, 1, wxALIGN_CENTER_VERTICAL, wxGBSpan(1, 3));

  // Empty: a fresh seed, logged, so that the run can be repeated.
  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, "Random seed:"), 0, 1, wxALIGN_CENTER_VERTICAL);
  seed_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, TextCtrlSize::BIG);
  seed_->SetToolTip("Leave empty for new random levels; the seed of every run is logged");
  add_content_widget_next_col(seed_);

  results_ = std::make_unique<CustomTableCtrl>(
      this, std::vector<std::string>{"Test", "Level (%)", "UID", "Test Received", "Test Fail"},
      wxSize(900, 420));
  results_->initialise(4);
  results_->table()->SetColumnWidth(3, 150);  // the whole UID
  add_content_widget_next_row(results_->table(), 0, 1, wxEXPAND, wxGBSpan(1, 5));

  start_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_start_(); });
}

bool SipTestPane::on_open() {
  auto config = _config_reader().get_sip_test_config();
  std::vector<int> levels{100};
  if (auto ll = config.find("light_levels"); ll != config.end() && ll->is_array()) {
    levels.clear();
    for (const auto& l : *ll)
      if (l.is_number_integer()) levels.push_back(l.get<int>());
  }
  bool same = levels.size() == level_boxes_.size();
  for (std::size_t i = 0; same && i < levels.size(); ++i)
    same = level_boxes_[i]->GetLabel() == wxString::Format("%d", levels[i]);
  if (!same) {
    dlg.info("Light levels have been modified. Please restart the application to reflect the changes.");
    return false;
  }
  return true;
}

void SipTestPane::enable_fields_(bool on) {
  frame_rate_->Enable(on);
  duration_->Enable(on);
  unit_->Enable(on);
  seed_->Enable(on);
  for (auto* b : level_boxes_) b->Enable(on);
}

void SipTestPane::show_idle_() {
  start_->SetLabel(START);
  start_->Enable();
  enable_fields_(true);
  Layout();
  FitInside();
}

void SipTestPane::on_start_() {
  start_->Disable();
  if (start_->GetLabel() == START) {
    ombrix::Validate check(&dlg);
    auto rate_text = frame_rate_->GetValue().utf8_string();
    auto duration_text = duration_->GetValue().utf8_string();
    // The configured bounds, when there are any, before the rate reaches the
    // interface.
    std::optional<long long> rate_min, rate_max;
    auto fr = _config_reader().get_sip_test_config().value("frame_rate", Json::object());
    if (fr.is_object()) {
      if (fr.contains("min") && fr["min"].is_number_integer()) rate_min = fr["min"].get<long long>();
      if (fr.contains("max") && fr["max"].is_number_integer()) rate_max = fr["max"].get<long long>();
    }
    bool rate_ok = check.strIntValue(rate_text, rate_min, rate_max, FRAME_RATE_LABEL);
    bool duration_ok = check.strIntValue(duration_text, 0, std::nullopt, DURATION_LABEL);
    auto seed_text = seed_->GetValue().utf8_string();
    std::optional<std::uint64_t> seed;
    bool seed_ok = true;
    if (!seed_text.empty()) {
      try {
        std::size_t used = 0;
        seed = std::stoull(seed_text, &used);
        seed_ok = used == seed_text.size();
      } catch (const std::exception&) {
        seed_ok = false;
      }
      if (!seed_ok) dlg.error("The random seed must be a whole number from 0 to 18446744073709551615.");
    }
    std::vector<int> levels;
    for (std::size_t i = 0; i < level_boxes_.size(); ++i)
      if (level_boxes_[i]->GetValue()) levels.push_back(configured_levels_[i]);
    // Without a level there is nothing to test.
    if (rate_ok && duration_ok && seed_ok && levels.empty()) dlg.error("Please select at least one light level.");
    if (rate_ok && duration_ok && seed_ok && !levels.empty()) {
      int rate = static_cast<int>(*ombrix::Validate::parse_int(rate_text));
      auto seg = sip_segments(*ombrix::Validate::parse_int(duration_text), unit_->GetSelection(),
                              static_cast<int>(levels.size()));
      if (!seed) seed = std::random_device{}() * 0x100000000ull + std::random_device{}();
      last_seed_ = *seed;
      start_->SetLabel(STOP);
      enable_fields_(false);
      results_->reset();
      row_count_ = 0;
      line().read([this, rate, seg, levels, s = *seed] { test_(rate, seg, levels, s); }, [this] { show_idle_(); });
    }
  } else {
    line().stop();
  }
  start_->Enable();
}

std::vector<std::vector<std::string>> SipTestPane::record_round_(const std::vector<std::shared_ptr<Device>>& devices,
                                                                 const std::string& test, const std::string& level) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& d : devices) {
    auto reading = read_sip_reading(*d);
    auto row = sip_record(test, level, d->get_uid_str(), reading);
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) text += (i ? ", " : "") + row[i];
    if (reading.total && reading.test) logger->info("{}", text);
    else logger->error("uid:{} did not answer: {}", d->get_uid_str(), text);
    rows.push_back(row);
  }
  return rows;
}

void SipTestPane::test_(int frame_rate, SipSegments seg, std::vector<int> levels, std::uint64_t seed) {
  auto& nbf = NetworkBasicFunction::instance(logger, dlg);
  const auto started = std::chrono::steady_clock::now();
  const auto wall_start = std::chrono::system_clock::now();
  nbf.discovery(false);
  auto nwk = _network();
  std::vector<std::shared_ptr<Device>> devices;
  if (nwk) devices = nwk->get_devices();
  // From here the run is not cut: a stop ends the random frames at once,
  // but the level's counters are still recorded and the fixtures leave test
  // mode.
  PanelLine::WriteSection whole("finishing the SIP test round", 4 + 4 * static_cast<int>(devices.size()));
  if (!devices.empty()) {
    logger->info("Random levels seed: {}", seed);
    SipResultFile file(std::filesystem::current_path() / "sip", wall_start);
    bool file_ok = true;
    auto save = [&](const std::vector<std::vector<std::string>>& rows) {
      try {
        if (file_ok) file.append(rows);
      } catch (const std::exception& e) {
        file_ok = false;
        dlg.error("The SIP test results cannot be written to " + file.path().string() + ": " + e.what());
      }
      line().on_gui([this, rows] {
        for (const auto& r : rows) results_->update_row(row_count_++, {r[0], r[1], r[2], r[13], r[14]});
      });
    };
    try {
      file.open();
    } catch (const std::exception& e) {
      file_ok = false;
      dlg.error("The SIP test results cannot be written to " + file.path().string() + ": " + e.what());
    }
    line().on_gui([this, p = file.path()] { last_file_ = p; });
    nwk->unlock_all();
    nwk->setMasterRefreshRate(frame_rate);
    save(record_round_(devices, "Start values", "NA"));
    int number = 0;
    for (int level : levels) {
      ++number;
      int dmx = sip_dmx_level(level);
      logger->info("\nTest# {} with test level: {} dmx: {}", number, level, dmx);
      nwk->dmxSendTestExitCmd();
      sleep_s(command_pause_s_);
      nwk->dmxStop();
      sleep_s(command_pause_s_);
      Bytes fixed{static_cast<std::uint8_t>(dmx)};
      nwk->dmxSendTestFixedCmd(fixed);
      sleep_s(command_pause_s_);
      nwk->dmxStop();
      // Each level draws from its own stream of the seed, so a level's
      // frames do not depend on how many segments the levels before had.
      auto frames = sip_random_frames(seed + static_cast<std::uint64_t>(number - 1), seg.segments);
      for (const auto& frame : frames) {
        nwk->dmxSendPattern(frame);
        logger->info("Sending pattern in the next {} Seconds...", seg.period_s);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seg.period_s);
        while (!sip_stop_raised() && std::chrono::steady_clock::now() < until) {
          auto left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
          sleep_s(std::min(0.05, std::max(left, 0.0)));
        }
        if (sip_stop_raised()) {
          logger->info("Test stopped prematurely");
          break;
        }
      }
      nwk->dmxStop();
      save(record_round_(devices, std::to_string(number), std::to_string(level)));
      logger->info("-----------------------------------------------");
      if (sip_stop_raised()) break;
    }
  }
  if (nwk) nwk->dmxSendTestExitCmd();
  logger->info("Total time for addressing: {} seconds\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  line().on_gui([this] { show_idle_(); });
}

}  // namespace ombrix
