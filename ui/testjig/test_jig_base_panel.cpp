/*
 * Implements the shared jig panel. JigSettingsSource reads the settings file and takes one board's
 * section; a failed check is recorded rather than thrown. TestJigBasePanel builds the common
 * controls on first open and lets each board panel add its own rows. Start copies the inputs on
 * the GUI thread and sends start_sequence_ to the panel's line. There, the first successful start
 * does the one-time setup, and each start asks for confirmation, resets the table, runs
 * setup_prerequisite and then the jig.
 */
#include "ui/testjig/test_jig_base_panel.hpp"

#include <wx/artprov.h>
#include <wx/busyinfo.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "testjig/jig_config_check.hpp"

namespace ombrix {

namespace {

// The whole file, or why there is none to build a panel on.
Json read_jig_settings(const std::filesystem::path& path) {
  // Any read or parse failure becomes JigSettingsMissing carrying the original message.
  try {
    return ReadJson(path).read_json_file();
  } catch (const std::exception& e) {
    throw JigSettingsMissing(e.what());
  }
}

// The section of `key`, or why there is none.
Json jig_section_of(const Json& settings, const std::filesystem::path& path, const std::string& key) {
  // Both "testjig" and the board's entry must be objects; each message names the file path.
  if (!settings.is_object() || !settings.contains("testjig") || !settings["testjig"].is_object())
    throw JigSettingsMissing("\"testjig\" not found in '" + path.string() + "'");
  const Json& jigs = settings["testjig"];
  if (!jigs.contains(key) || !jigs[key].is_object())
    throw JigSettingsMissing("\"testjig\" -> \"" + key + "\" not found in '" + path.string() + "'");
  return jigs[key];
}

}  // namespace

std::filesystem::path JigSettingsSource::settings_path() {
  return OmbrixBackend::instance().config_reader().testjig_config_path();
}

JigSettingsSource::JigSettingsSource(const std::string& pcb_board)
    : PCB_BOARD(pcb_board) {
  const auto path = settings_path();
  const Json settings = read_jig_settings(path);
  // A missing file or section throws out of this constructor; a section that exists but fails the
  // check only sets config_error_.
  config_ = jig_section_of(settings, path, PCB_BOARD);
  config_error_ = testjig::check_jig_settings(PCB_BOARD, settings);
  // Defaults to one DUT, so the table always has at least one DUT column.
  if (!config_.contains("number_of_dut")) config_["number_of_dut"] = 1;
}

TestJigBasePanel::TestJigBasePanel(wxWindow* parent, const std::string& title, const std::string& logger_name,
                                   const std::string& pcb_board)
    : JigSettingsSource(pcb_board), OmbrixPanel(parent, title, logger_name) {
  if (config_error_) logger->error("{}", *config_error_);
  auto busy = config_.find("busy_box_while_running_test");
  // Only a JSON true turns on the running notice; a missing key or a string gives false.
  busy_box_ = busy != config_.end() && busy->is_boolean() && busy->get<bool>();
}

TestJigBasePanel::~TestJigBasePanel() = default;

bool TestJigBasePanel::gui_flag(const char* member, bool fallback) const {
  auto panels = config_.find("gui_panels");
  if (panels == config_.end() || !panels->is_object()) return fallback;
  auto it = panels->find(member);
  // A missing or non-object "gui_panels", a missing member, or a non-boolean value each give the
  // fallback.
  return it != panels->end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::shared_ptr<Network> TestJigBasePanel::network_for_jig() const { return _network(); }

void TestJigBasePanel::set_jig(std::shared_ptr<testjig::JigBase> jig) {
  // table_ is null before setup_gui, so a jig set in a constructor is given the table later, in
  // setup_gui.
  if (jig) jig->set_test_case_table(table_.get());
  // The swap is atomic, so a worker calling jig() sees either the old jig or the new one.
  auto old = jig_.exchange(jig);
  // A Stop pressed while the jig was being replaced still counts.
  if (old && jig && old->stop_test.load()) jig->stop_test = true;
}

bool TestJigBasePanel::on_open() {
  // The controls are built on the first open, not in the constructor, and only once.
  if (!built_) {
    setup_gui();
    built_ = true;
  }
  return true;
}

void TestJigBasePanel::setup_gui() {
  if (gui_flag("start_button", true)) {
    start_ = new wxButton(this, wxID_ANY, START);
    start_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_start_stop_(); });
    add_content_widget_next_row(start_, 0, 1, wxALIGN_LEFT);
  }
  if (gui_flag("work_order_number", false)) {
    add_content_widget_next_row(new wxStaticText(this, wxID_ANY, WORK_ORDER_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
    work_order_ = new wxTextCtrl(this, wxID_ANY, WORK_ORDER_HINT, wxDefaultPosition, wxSize(250, -1));
    add_content_widget_next_col(work_order_);
  }
  // Board rows come after the Start and work-order rows and before the table.
  setup_jig_specific_gui();

  // Cell changes made from workers reach the grid through the panel's line.
  table_ = std::make_unique<TestCaseTable>(this, config_, [this](std::function<void()> fn) {
    line().on_gui(std::move(fn));
  });
  table_->setup_testcase_table();
  // The table spans four columns of the layout.
  add_content_widget_next_row(table_->testcase_table(), 0, 1, wxEXPAND, wxGBSpan(1, 4));
  if (auto j = jig()) j->set_test_case_table(table_.get());
  Layout();
  FitInside();
}

void TestJigBasePanel::capture_gui_input() {
  captured_work_order_ = work_order_ ? work_order_->GetValue().utf8_string() : std::string();
}

std::filesystem::path TestJigBasePanel::csv_file_name() const {
  // Work order "WO12" for tb1100 gives "WO12-tb1100.csv"; without the work-order field,
  // "tb1100.csv". The file goes next to the settings file.
  const std::string name = work_order_ ? captured_work_order_ + "-" + PCB_BOARD + ".csv" : PCB_BOARD + ".csv";
  return settings_path().parent_path() / name;
}

bool TestJigBasePanel::setup_prerequisite() {
  // Always returns true; board panels add their own refusals.
  if (auto j = jig()) j->csv_file = csv_file_name();
  return true;
}

void TestJigBasePanel::disable_user_input() {
  if (work_order_) work_order_->Disable();
}

void TestJigBasePanel::enable_user_input() {
  if (work_order_) work_order_->Enable();
}

void TestJigBasePanel::jig_specific_stop_handler() {
  logger->info("Stopping test");
  if (auto j = jig()) j->stop_test = true;
}

bool TestJigBasePanel::show_message_dialog(const std::string& message, const std::string& caption) {
  return dlg.yes_no_cancel(message, caption);
}

void TestJigBasePanel::on_start_stop_() {
  // Disabled at once, so a second click cannot arrive while this one is handled.
  start_->Disable();
  // Any label but START means a run is active, so the click is a Stop; the button stays disabled
  // until stop_button_handler_ re-enables it.
  if (start_->GetLabel() != START) {
    logger->info("Stop Button pressed");
    jig_specific_stop_handler();
    return;
  }
  // A section the jig cannot run with is named before anything starts.
  if (config_error_ || !jig()) {
    start_->Enable();
    dlg.error(config_error_.value_or("The " + PCB_BOARD + " jig could not be built from settings.json"));
    return;
  }
  start_->SetLabel(STOP);
  start_->Enable();
  capture_gui_input();
  auto j = jig();
  // Clears a stop left over from the previous run before the new one.
  j->stop_test = false;
  j->set_network(network_for_jig());
  running_ = true;
  line().read([this] { start_sequence_(); }, [this] { stop_button_handler_(); });
}

void TestJigBasePanel::start_sequence_() {
  // However the start ends (a refusal, a fault, the panel left), the
  // controls go back to idle.
  struct Idle {
    TestJigBasePanel* panel;
    // The destructor runs on every return path and on exceptions, so the Start label is always
    // restored.
    ~Idle() { panel->stop_button_handler_(); }
  } idle{this};

  // The input check, the start_button_message question and test_setup repeat only until one start
  // passes them. A refusal leaves initialised_ false, so the next start tries again.
  if (!initialised_.load()) {
    bool ok = false;
    {
      BusyContext busy(INIT_BUSY);
      ok = get_gui_input();
      if (ok) {
        auto question = config_.find("start_button_message");
        if (question != config_.end() && question->is_string())
          ok = show_message_dialog(question->get<std::string>());
      }
      if (ok) {
        auto j = jig();
        ok = j && j->test_setup();
        if (!ok) dlg.error(INIT_FAILED);
      }
    }
    if (!ok) return;
    initialised_ = true;
  }

  auto msg = config_.find("display_msg");
  const std::string question = msg != config_.end() && msg->is_string() ? msg->get<std::string>() : DEFAULT_DISPLAY_MSG;
  // Declining here ends the start before any control is disabled.
  if (!show_message_dialog(question)) return;

  line().on_gui([this] { disable_user_input(); });
  // Clears the previous run's results before each start.
  if (table_) table_->reset_table_content();
  if (!setup_prerequisite()) {
    logger->error("Setting up prerequisite failed.");
    // Re-enables the inputs disabled above, since no run follows.
    line().on_gui([this] { enable_user_input(); });
    return;
  }

  try {
    // The write section of the line stays open for the whole run.
    PanelLine::WriteSection run("finishing the test run (the jig stops at its next step)", LEAVE_WAIT_SETS);
    auto j = jig();
    // The started and ended callbacks come from the jig's thread and are forwarded to the GUI
    // thread, where they show and hide the running notice.
    j->run_tests([this] { line().on_gui([this] { on_test_started_(); }); },
                 [this] { line().on_gui([this] { on_test_ended_(); }); });
  } catch (const std::exception& e) {
    // Exceptions from the run are logged and go no further; the inputs are re-enabled below either
    // way.
    logger->error("Error occurred from backend while running tests: {}\n{}", e.what(), last_throw_trace());
  }
  line().on_gui([this] {
    enable_user_input();
    hide_running_notice_();
  });
  logger->info("Completed test");
}

void TestJigBasePanel::stop_button_handler_() {
  line().on_gui([this] {
    // running_ is cleared on the GUI thread, only when the posted closure runs.
    running_ = false;
    if (start_) {
      start_->SetLabel(START);
      start_->Enable();
    }
  });
  // Also sets the jig's stop flag; the next start clears it.
  jig_specific_stop_handler();
}

void TestJigBasePanel::on_test_started_() {
  // At most one notice exists at a time, and none unless busy_box_ is set.
  if (running_notice_ || !busy_box_) return;
  wxBusyInfoFlags flags;
  flags.Parent(this)
      .Icon(wxArtProvider::GetIcon(wxART_WARNING, wxART_OTHER, wxSize(128, 128)))
      .Title(wxString("<b>") + RUNNING_TITLE + "</b>")
      .Text(RUNNING_TEXT)
      .Foreground(*wxBLACK)
      .Background(wxColour(255, 190, 125))
      .Transparency(static_cast<wxByte>(wxALPHA_OPAQUE * 4 / 5));
  running_notice_ = std::make_unique<wxBusyInfo>(flags);
}

void TestJigBasePanel::on_test_ended_() { hide_running_notice_(); }

void TestJigBasePanel::hide_running_notice_() { running_notice_.reset(); }

bool TestJigBasePanel::may_close(bool) {
  // The run ends itself at its next step, outputs off; leaving waits for it.
  if (running_.load()) jig_specific_stop_handler();
  return true;
}

void TestJigBasePanel::on_close() {
  // The notice is destroyed on the GUI thread.
  line().on_gui([this] { hide_running_notice_(); });
}

}  // namespace ombrix
