/*
 * Test helpers for the Settings panel: free functions drive wx controls as a user would, by
 * setting a value and sending the matching event. SettingsBench switches to the engineering
 * edition, opens the main frame on the Settings panel and routes message boxes to a recording
 * presenter. Construction snapshots configs.json and the build; destruction destroys the frame,
 * detaches the presenter, writes the snapshot back and restores the build. new_boxes reads the
 * presenter's record a slice at a time, and when_popup_shows queues checks that run once a modal
 * pop-up is up.
 */
#include "tests/gui_settings/settings_support.hpp"

#include <fstream>
#include <sstream>

#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "header.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

namespace gui_settings {

using namespace std::chrono_literals;
using ombrix::test::wx::send_command;

// Reads in binary, so the returned bytes compare exactly with a later read.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void click(wxWindow* window) { send_command(window, wxEVT_BUTTON); }

// SetValue already sends the text-change event, so no command is sent here.
void type_into(wxTextCtrl* field, const std::string& text) {
  field->SetFocus();
  field->SetValue(wxString::FromUTF8(text));
}

// SetValue alone sends no event, so the checkbox event carries the new state by hand.
void toggle(wxCheckBox* box) {
  box->SetValue(!box->GetValue());
  send_command(box, wxEVT_CHECKBOX, box->GetValue() ? 1 : 0);
}

// The event carries the index and its label, as a user's pick would.
void choose(wxChoice* box, int index) {
  box->SetSelection(index);
  send_command(box, wxEVT_CHOICE, index, box->GetString(static_cast<unsigned>(index)));
}

// Searches down the chain of single sub-modules; the first match wins, and the result is nullptr
// if none has the name.
ombrix::TemplateWidget* find_widget(ombrix::TemplateModule& module, const std::string& name) {
  if (auto* w = module.widget(name)) return w;
  if (auto* sub = module.sub_module()) return find_widget(*sub, name);
  return nullptr;
}

SettingsBench::SettingsBench() {
  // The sections on offer follow the running edition, as in the engineering
  // executable.
  build_before_ = ombrix::AppConfig::get_build();
  dev_before_ = ombrix::AppConfig::is_dev();
  ombrix::AppConfig::set_build(ombrix::BuildType::ENGINEERING, dev_before_);
  // Snapshot taken before the frame opens, which the destructor writes back.
  config_before_ = file_text(config_path());
  auto* f = new ombrix::MainFrame("OmbrixTool - settings under test", ombrix::BuildType::ENGINEERING, false);
  frame_ = f;
  // The presenter answers No until a test says otherwise, then it is installed for all message
  // boxes.
  presenter_->answer(false);
  ombrix::set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1060);
  f->Show();
  settle(200ms);
  const int id = ombrix::MENU_ITEM_INFO::get().ID_SETTING;
  EXPECT_TRUE(f->ProcessCommand(id));
  auto* main_pane = f->main_pane();
  // Waits until the cached Settings panel is the current one and shown.
  EXPECT_TRUE(pump_all_until([&] {
    auto* p = main_pane->current_panel();
    return p && p == main_pane->cached_panel(id) && p->IsShown();
  })) << "the Settings panel did not open";
  pane_ = dynamic_cast<ombrix::SettingPane*>(main_pane->cached_panel(id));
  settle(100ms);
  // Boxes shown while opening are skipped by the first new_boxes.
  seen_boxes_ = presenter_->boxes().size();
}

SettingsBench::~SettingsBench() {
  if (frame_) frame_->Destroy();
  settle(100ms);
  ombrix::set_dlg_presenter(nullptr);
  // Each test starts from the same configuration.
  std::ofstream(config_path(), std::ios::binary | std::ios::trunc) << config_before_;
  ombrix::AppConfig::set_build(build_before_, dev_before_);
}

// The backend singleton's reader, so stored() reads the same file the panel saves to.
ombrix::ConfigReader& SettingsBench::store() { return ombrix::OmbrixBackend::instance().config_reader(); }

std::filesystem::path SettingsBench::config_path() { return store().user_config_path(); }

// Parsed afresh from disk on every call; nothing is cached.
ombrix::Json SettingsBench::stored() { return ombrix::Json::parse(file_text(config_path())); }

ombrix::TemplatePanel& SettingsBench::select(const std::string& section) {
  const auto& names = pane_->section_names();
  const auto it = std::find(names.begin(), names.end(), section);
  EXPECT_NE(it, names.end()) << section;
  // A section's place in section_names is its index in the selection control.
  choose(pane_->selection(), static_cast<int>(it - names.begin()));
  settle(30ms);
  return *pane_->editor();
}

std::vector<std::string> SettingsBench::new_boxes() {
  auto all = presenter_->boxes();
  // The min keeps begin() plus seen_boxes_ from passing end() if the record got shorter.
  std::vector<std::string> out(all.begin() + static_cast<long>(std::min(seen_boxes_, all.size())), all.end());
  seen_boxes_ = all.size();
  return out;
}

void SettingsBench::when_popup_shows(std::function<void(ombrix::PopupSettingPanel*)> act,
                                     std::shared_ptr<bool> closed) {
  wxTheApp->CallAfter([act = std::move(act), closed] {
    ombrix::PopupSettingPanel* shown = nullptr;
    // The last modal PopupSettingPanel found in the top-level list is the one used.
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* p = dynamic_cast<ombrix::PopupSettingPanel*>(w); p && p->IsModal()) shown = p;
    if (!shown) {
      ADD_FAILURE() << "no pop-up is shown";
      return;
    }
    act(shown);
    const bool still_open = shown->IsModal();
    if (closed) *closed = !still_open;
    // A pop-up that act left open is cancelled, so its modal loop, and the click that opened it,
    // can return.
    if (still_open) shown->EndModal(wxID_CANCEL);
  });
}

}  // namespace gui_settings
