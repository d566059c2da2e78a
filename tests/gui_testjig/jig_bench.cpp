/*
 * Test fixtures for the test-jig GUI tests. OperatorBoxes records every dialog the application
 * would show and returns scripted answers, optionally blocking on one question until the test
 * releases it. JigBench opens a manufacturing main frame with that recorder installed as the
 * dialog presenter. On destruction it resets the backend network and empties the shared work
 * folder. read_csv parses files the panels write, while click and choose send synthetic wx events
 * to controls.
 */
#include "tests/gui_testjig/jig_bench.hpp"

#include <fstream>
#include <sstream>

#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "tests/support/panel_bench.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_pane.hpp"

namespace gui_testjig {

using namespace std::chrono_literals;
using ombrix::OmbrixBackend;

// Created once per process on first call and shared by every bench; the destructor empties it but
// keeps the folder.
const std::filesystem::path& work_folder() {
  static const std::filesystem::path dir = ombrix::test::wx::make_temp_dir("gui_testjig_work");
  return dir;
}

void OperatorBoxes::show_message(void*, std::string_view title, std::string_view msg, ombrix::DlgIcon) {
  std::lock_guard lk(m_);
  boxes_.push_back(std::string(title) + ": " + std::string(msg));
}

// Answers are looked up in order: the exact question text, then answer_others, then the caller's
// fallback.
bool OperatorBoxes::ask_(std::string_view title, std::string_view msg, bool fallback) {
  std::unique_lock lk(m_);
  const std::string text(msg);
  boxes_.push_back("question " + std::string(title) + ": " + text);
  if (hold_ && *hold_ == text) {
    held_ = true;
    cv_.notify_all();
    // The wait releases m_, so held() and release() on the test thread can run while the asking
    // thread is blocked here.
    cv_.wait(lk, [this] { return !hold_; });
  }
  auto it = answers_.find(text);
  if (it != answers_.end()) return it->second;
  return others_.value_or(fallback);
}

bool OperatorBoxes::ask_yes_no(void*, std::string_view title, std::string_view msg, bool default_yes) {
  return ask_(title, msg, default_yes);
}

bool OperatorBoxes::ask_yes_no_cancel(void*, std::string_view title, std::string_view msg) {
  // Cancel is not distinguished, so an unscripted question answers false.
  return ask_(title, msg, false);
}

int OperatorBoxes::show_busy(std::string_view msg) {
  std::lock_guard lk(m_);
  boxes_.push_back("busy: " + std::string(msg));
  return 1;
}

void OperatorBoxes::answer(const std::string& question, bool yes) {
  std::lock_guard lk(m_);
  answers_[question] = yes;
}

void OperatorBoxes::answer_others(bool yes) {
  std::lock_guard lk(m_);
  others_ = yes;
}

void OperatorBoxes::hold(const std::string& text) {
  std::lock_guard lk(m_);
  hold_ = text;
  // Clearing held_ means held() only reports a question that arrived after this hold.
  held_ = false;
}

bool OperatorBoxes::held() {
  std::lock_guard lk(m_);
  // Both flags are needed, because after release() hold_ is empty and this returns false.
  return held_ && hold_;
}

void OperatorBoxes::release() {
  {
    std::lock_guard lk(m_);
    hold_.reset();
  }
  // Notifying after unlocking lets the woken asker take m_ at once.
  cv_.notify_all();
}

std::vector<std::string> OperatorBoxes::boxes() {
  std::lock_guard lk(m_);
  return boxes_;
}

bool OperatorBoxes::saw(const std::string& box) {
  std::lock_guard lk(m_);
  for (const auto& b : boxes_)
    if (b == box) return true;
  return false;
}

void OperatorBoxes::forget() {
  std::lock_guard lk(m_);
  boxes_.clear();
}

// Splits each line on commas outside quotes, and a doubled quote inside quotes gives one quote.
// For example, x,"y,""z""" gives x and y,"z". Quoted fields spanning lines are not joined, and a
// missing file gives no rows.
std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Drops the CR of CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          field += c;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    // Always pushes the last field, so an empty line gives one empty field and a trailing comma
    // gives a trailing empty field.
    fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

JigBench::JigBench() { show_window_(); }

void JigBench::new_window() {
  if (frame_) frame_->Destroy();
  // Pumping lets the old frame's destruction finish before a new one is built.
  settle(100ms);
  show_window_();
}

void JigBench::show_window_() {
  auto* f = new ombrix::MainFrame("OmbrixTool - test jig panels under test", ombrix::BuildType::MANUFACTURING, false);
  frame_ = f;
  // Each new frame re-installs the recorder as the presenter.
  ombrix::set_dlg_presenter(boxes_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1000);
  f->Show();
  settle(200ms);
}

JigBench::~JigBench() {
  // Releases a held question first, so a blocked asker cannot stall teardown.
  boxes_->release();
  if (frame_) frame_->Destroy();
  settle(100ms);
  auto& backend = OmbrixBackend::instance();
  backend.update_network_list(false, false, false, false);
  backend.set_network(0);
  // Waits for the network switch to complete, so the next test starts from a settled backend.
  pump_all_until([&] { return !backend.switching(); });
  ombrix::set_dlg_presenter(nullptr);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(work_folder(), ec))
    std::filesystem::remove_all(entry.path(), ec);
}

void JigBench::write_settings(const ombrix::Json& testjig) {
  // Overwrites settings.json with an object whose only key is testjig, indented by two.
  std::ofstream(work_folder() / "settings.json") << ombrix::Json{{"testjig", testjig}}.dump(2);
}

void JigBench::open_panel(int id) { ombrix::test::gui::open_panel(frame(), id); }

ombrix::OmbrixPanel* JigBench::cached_panel(int id) { return frame()->main_pane()->cached_panel(id); }

void JigBench::select_mk2() { ombrix::test::gui::select_mk2(); }

void click(wxButton* button) {
  ASSERT_NE(button, nullptr);
  // A disabled button fails the test instead of being clicked where a user couldn't click it.
  ASSERT_TRUE(button->IsEnabled()) << button->GetLabel();
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

void choose(wxChoice* choice, const std::string& item) {
  ASSERT_NE(choice, nullptr);
  // The match is case-sensitive, and the event carries both the index and the string, as a real
  // selection would.
  const int n = choice->FindString(wxString::FromUTF8(item), true);
  ASSERT_NE(n, wxNOT_FOUND) << item;
  choice->SetSelection(n);
  wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
  event.SetEventObject(choice);
  event.SetInt(n);
  event.SetString(choice->GetString(static_cast<unsigned>(n)));
  choice->ProcessWindowEvent(event);
}

}  // namespace gui_testjig
