#pragma once
// What every test-jig panel shares: the jig's section of settings.json read
// when the panel is built, the jig object, the Start/Stop button, the
// optional work-order field, the test table, and the start sequence.
//
// A start is line work: the panel's line worker asks the operator (boxes
// shown on the GUI thread while it waits), sets the jig up once, and runs
// it. The GUI thread only reads the inputs when Start is pressed, so the
// worker never touches a control. Stop sets the jig's stop flag and nothing
// more: the jig ends its run itself, with the supply off and the relays
// released, and writes what it has. The run itself is a write for the line:
// leaving the panel asks the jig to stop and waits for it rather than cutting
// it off between a relay and the CSV row.
//
// A missing settings.json, "testjig" member or jig key makes construction
// throw (JigSettingsMissing) before any window exists: the panel is then
// not shown. Other faults of the section are reported at Start, naming the
// member, and no run starts.

#include <wx/button.h>
#include <wx/textctrl.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "OmbrixLib/json_parser.hpp"
#include "testjig/jig_base.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/testjig/test_case_table.hpp"

class wxBusyInfo;

namespace ombrix {

class JigSettingsMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The jig's section, read before the panel's window is made.
class JigSettingsSource {
 protected:
  explicit JigSettingsSource(const std::string& pcb_board);

  // The settings file the panels read ("settings.json" in the working folder).
  static std::filesystem::path settings_path();

  const std::string PCB_BOARD;
  Json config_;
  // What is wrong with the section, naming the member; empty when it runs.
  std::optional<std::string> config_error_;
};

class TestJigBasePanel : protected JigSettingsSource, public OmbrixPanel {
 public:
  static constexpr const char* START = "Start";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* WORK_ORDER_LABEL = "Enter Work Order Number:";
  static constexpr const char* WORK_ORDER_HINT = "work order number";
  static constexpr const char* DEFAULT_DISPLAY_MSG = "Load the PCB board into jig";
  static constexpr const char* INIT_BUSY = "Please wait for initialization ...";
  static constexpr const char* INIT_FAILED = "Test jig init failed.";
  static constexpr const char* RUNNING_TITLE = "Running tests";
  static constexpr const char* RUNNING_TEXT = "Please wait... Dont release the JIG Handle...";
  // How long leaving may wait for a run to notice the stop flag and finish
  // its safe stop (the longest single step of a board's run).
  static constexpr int LEAVE_WAIT_SETS = 15;

  TestJigBasePanel(wxWindow* parent, const std::string& title, const std::string& logger_name,
                   const std::string& pcb_board);
  ~TestJigBasePanel() override;

  const std::string& pcb_board() const { return PCB_BOARD; }
  const Json& jig_config() const { return config_; }
  const std::optional<std::string>& config_error() const { return config_error_; }
  // The jig (replaced by some panels at a start); null when the section is
  // faulty.
  std::shared_ptr<testjig::JigBase> jig() const { return jig_.load(); }
  bool jig_initialised() const { return initialised_.load(); }
  // A start is under way (from the press of Start to the stop step).
  bool running() const { return running_.load(); }

  wxButton* start_button() const { return start_; }
  wxTextCtrl* work_order_field() const { return work_order_; }
  TestCaseTable* table() const { return table_.get(); }
  // The busy notice of a running test is shown (GUI thread).
  bool running_notice_shown() const { return running_notice_ != nullptr; }

  // The result file of the start under way (the work order as read when
  // Start was pressed), in the working folder.
  std::filesystem::path csv_file_name() const;

 protected:
  bool on_open() override;
  bool may_close(bool block) override;
  void on_close() override;

  // GUI thread, from the first open().
  void setup_gui();
  virtual void setup_jig_specific_gui() {}
  // GUI thread, as Start is pressed: the per-start inputs into members the
  // worker reads (the inputs stay disabled until the run ends).
  virtual void capture_gui_input();
  // Line worker.
  virtual bool get_gui_input() { return true; }
  virtual bool setup_prerequisite();
  // GUI thread.
  virtual void disable_user_input();
  virtual void enable_user_input();
  // Any thread.
  void jig_specific_stop_handler();

  // Line worker: Yes, No and Cancel (the default); only Yes is true.
  bool show_message_dialog(const std::string& message, const std::string& caption = "");

  void set_jig(std::shared_ptr<testjig::JigBase> jig);
  // The flag of a "gui_panels" member; `fallback` when absent.
  bool gui_flag(const char* member, bool fallback) const;
  std::shared_ptr<Network> network_for_jig() const;

  std::string captured_work_order_;

 private:
  void on_start_stop_();
  // Line worker: the whole start.
  void start_sequence_();
  // Any thread: label back to Start, button enabled, the jig told to stop.
  void stop_button_handler_();
  void on_test_started_();
  void on_test_ended_();
  void hide_running_notice_();

  std::atomic<std::shared_ptr<testjig::JigBase>> jig_;
  std::unique_ptr<TestCaseTable> table_;
  wxButton* start_ = nullptr;
  wxTextCtrl* work_order_ = nullptr;
  std::unique_ptr<wxBusyInfo> running_notice_;
  bool built_ = false;
  bool busy_box_ = false;
  std::atomic<bool> initialised_{false};
  std::atomic<bool> running_{false};
};

}  // namespace ombrix
