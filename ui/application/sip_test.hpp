#pragma once
// The long DMX reception test: for each chosen light level the fixtures are
// put through their DMX test mode, frames of random levels follow for a
// share of the test duration, and then every fixture's DMX and SIP
// reception counters (since power-up and during the test) are recorded in a
// CSV file under "sip".
//
// The random levels come from a seeded generator; the seed is logged, and
// the same seed typed in again gives the same frames. The file is rewritten
// whole after every round through a temporary file, so it always holds
// complete rounds: a crash loses at most the round in progress. A fixture
// that stops answering gets "No response" in its counters and the others go
// on.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/utils.hpp"
#include "component_library/custom_table.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class Device;

struct SipSegments {
  double total_s = 0;
  double per_level_s = 0;
  int segments = 1;
  double period_s = 0;
};

// unit: 0 minutes, 1 hours, 2 days. `levels` of 0 counts as 1.
SipSegments sip_segments(long long duration, int unit, int levels);
// Percent to DMX level, fraction dropped.
int sip_dmx_level(int percent);
// `segments` frames of 512 levels from 0 to 255, each equally likely, drawn
// from a generator seeded with `seed`; the same seed gives the same frames.
std::vector<Bytes> sip_random_frames(std::uint64_t seed, int segments);

// Both counter records of one fixture; absent when it did not answer.
struct SipReading {
  std::optional<SipInfo> total;
  std::optional<SipInfo> test;
};
SipReading read_sip_reading(Device& device);

// The 15 fields of one record row.
std::vector<std::string> sip_record(const std::string& test, const std::string& level, const std::string& uid,
                                    const SipReading& reading);
const std::vector<std::string>& sip_header();
// One CSV line (fields quoted only when needed), ended by CR LF.
std::string sip_csv_line(const std::vector<std::string>& fields);

// The result file of one test run.
class SipResultFile {
 public:
  // "{folder}/{YYYYMMDD-HH_MM}-SIP-Test-Results.csv" for the start time.
  SipResultFile(const std::filesystem::path& folder, std::chrono::system_clock::time_point start);
  const std::filesystem::path& path() const { return path_; }
  // Creates the folder; a new file gets its header row.
  void open();
  // Appends the rows of one round: the whole file is replaced by its old
  // content plus these rows, never left half-written.
  void append(const std::vector<std::vector<std::string>>& rows);

 private:
  std::filesystem::path path_;
};

class SipTestPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "SIP Test";
  static constexpr const char* START = "Start";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* FRAME_RATE_LABEL = "Frame rate:";
  static constexpr const char* DURATION_LABEL = "Test duration:";
  static constexpr const char* NO_RESPONSE = "No response";

  explicit SipTestPane(wxWindow* parent);

  // The pause after each test-mode command (tests shorten it).
  void set_command_pause_s(double s) { command_pause_s_ = s; }

  wxButton* start_button() const { return start_; }
  wxTextCtrl* frame_rate_field() const { return frame_rate_; }
  wxTextCtrl* duration_field() const { return duration_; }
  wxChoice* unit_choice() const { return unit_; }
  wxTextCtrl* seed_field() const { return seed_; }
  const std::vector<wxCheckBox*>& level_boxes() const { return level_boxes_; }
  std::vector<std::vector<std::string>> rows() const { return results_->texts(1); }
  // The file of the last run, empty before.
  std::filesystem::path last_file() const { return last_file_; }
  // The seed of the last run.
  std::uint64_t last_seed() const { return last_seed_; }

 protected:
  bool on_open() override;

 private:
  void on_start_();
  void show_idle_();
  void enable_fields_(bool on);
  // Line work.
  void test_(int frame_rate, SipSegments seg, std::vector<int> levels, std::uint64_t seed);
  std::vector<std::vector<std::string>> record_round_(const std::vector<std::shared_ptr<Device>>& devices,
                                                      const std::string& test, const std::string& level);

  std::vector<int> configured_levels_;
  double command_pause_s_ = 1.0;
  std::filesystem::path last_file_;
  std::uint64_t last_seed_ = 0;
  long row_count_ = 0;

  wxButton* start_ = nullptr;
  wxTextCtrl* frame_rate_ = nullptr;
  wxTextCtrl* duration_ = nullptr;
  wxChoice* unit_ = nullptr;
  wxTextCtrl* seed_ = nullptr;
  std::vector<wxCheckBox*> level_boxes_;
  std::unique_ptr<CustomTableCtrl> results_;
};

}  // namespace ombrix
