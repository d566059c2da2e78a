#pragma once
// What the jig panel tests share: a shown main window of the manufacturing
// edition in the suite's working folder, a presenter that answers the
// operator's questions as each test says (and can hold one open while the
// test acts), settings.json written as a user keeps it, the result files
// read back, and the user's gestures on the panels' controls.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/weakref.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/json_parser.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_frame.hpp"

namespace gui_testjig {

using namespace ombrix::test::gui;

// The suite's working folder (made once per process).
const std::filesystem::path& work_folder();

// Boxes and questions as "title: text" and "question title: text", busy
// windows as "busy: text". Questions are answered from the table of exact
// texts, else with the default answer.
class OperatorBoxes final : public ombrix::DlgPresenter {
 public:
  void show_message(void*, std::string_view title, std::string_view msg, ombrix::DlgIcon) override;
  bool ask_yes_no(void*, std::string_view title, std::string_view msg, bool default_yes) override;
  bool ask_yes_no_cancel(void*, std::string_view title, std::string_view msg) override;
  int show_busy(std::string_view msg) override;
  void hide_busy(int) override {}

  void answer(const std::string& question, bool yes);
  void answer_others(bool yes);
  // The question `text` keeps its worker waiting until release().
  void hold(const std::string& text);
  bool held();
  void release();

  std::vector<std::string> boxes();
  bool saw(const std::string& box);
  void forget();

 private:
  bool ask_(std::string_view title, std::string_view msg, bool fallback);

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> boxes_;
  std::map<std::string, bool> answers_;
  std::optional<bool> others_;
  std::optional<std::string> hold_;
  bool held_ = false;
};

// One row per line, fields split at commas (quoted fields kept whole).
std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& path);

class JigBench : public ::testing::Test {
 protected:
  JigBench();
  ~JigBench() override;

  ombrix::MainFrame* frame() const { return frame_.get(); }
  // settings.json with `testjig` as its "testjig" member.
  void write_settings(const ombrix::Json& testjig);
  // Chooses the menu entry and waits until its panel is shown.
  void open_panel(int id);
  ombrix::OmbrixPanel* cached_panel(int id);
  template <class Panel>
  Panel* panel(int id) {
    return dynamic_cast<Panel*>(cached_panel(id));
  }
  // Closes the window and shows a new one (whose panels read settings.json
  // afresh).
  void new_window();
  // Switches to the simulated Mk2; waits until it is the interface.
  void select_mk2();

  std::shared_ptr<OperatorBoxes> boxes_ = std::make_shared<OperatorBoxes>();

 private:
  void show_window_();
  wxWeakRef<ombrix::MainFrame> frame_;
};

// The user's gestures.
void click(wxButton* button);
void choose(wxChoice* choice, const std::string& item);

}  // namespace gui_testjig
