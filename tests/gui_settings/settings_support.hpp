#pragma once
// What the Settings-editor tests share: a shown main window of the
// engineering edition with the Settings panel open, a presenter that records
// the boxes, configs.json as it was put back after each test, and the user's
// moves on the real controls, pop-ups included (they run modally).

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/weakref.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "OmbrixLib/json_parser.hpp"
#include "header.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/settings/popup_setting.hpp"
#include "ui/settings/setting.hpp"
#include "ui/settings/template_editor.hpp"

namespace gui_settings {

using namespace ombrix::test::gui;

std::string file_text(const std::filesystem::path& p);
void click(wxWindow* window);
void type_into(wxTextCtrl* field, const std::string& text);
void toggle(wxCheckBox* box);
void choose(wxChoice* box, int index);
// A widget by member name in a form or any form nested in it.
ombrix::TemplateWidget* find_widget(ombrix::TemplateModule& module, const std::string& name);

class SettingsBench : public ::testing::Test {
 protected:
  SettingsBench();
  ~SettingsBench() override;

  ombrix::MainFrame* frame() const { return frame_.get(); }
  ombrix::SettingPane* pane() const { return pane_; }
  ombrix::ConfigReader& store();
  std::filesystem::path config_path();
  // configs.json as it is on disk now.
  ombrix::Json stored();
  // The user chooses a section by its name in "Select Settings:".
  ombrix::TemplatePanel& select(const std::string& section);
  // Boxes shown since the last call.
  std::vector<std::string> new_boxes();

  // Runs `act` on the pop-up once it is shown modally, then closes it if
  // it is still open. `closed` (when given) tells whether it closed itself.
  static void when_popup_shows(std::function<void(ombrix::PopupSettingPanel*)> act,
                               std::shared_ptr<bool> closed = nullptr);

  std::shared_ptr<ombrix::test::BoxRecorder> presenter_ = std::make_shared<ombrix::test::BoxRecorder>();

 private:
  wxWeakRef<ombrix::MainFrame> frame_;
  ombrix::SettingPane* pane_ = nullptr;
  std::string config_before_;
  ombrix::BuildType build_before_{};
  bool dev_before_ = false;
  std::size_t seen_boxes_ = 0;
};

}  // namespace gui_settings
