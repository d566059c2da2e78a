/*
 * Drives the program's controls as a user would, and builds and tears down a shown main window for
 * each panel test. Each input helper first changes the control's state and then sends the command
 * event that control raises, so handlers read the new value. PanelBench's constructor installs the
 * recording presenter only after the frame exists. Teardown destroys the frame, clears the
 * backend's network list and selection, waits out any switch, then removes the presenter. The
 * waiting helpers pump events until their condition holds.
 */
#include "tests/gui_fixtures/fixtures_support.hpp"

#include <wx/checkbox.h>

#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/logging_panel.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

namespace gui_fixtures {

using namespace std::chrono_literals;
using ombrix::MENU_ITEM_INFO;
using ombrix::OmbrixBackend;
using ombrix::test::wx::send_command;

void click(wxWindow* window, wxEventType type) { send_command(window, type); }

void choose(wxChoice* box, int index) {
  box->SetSelection(index);
  // The selection is set before the event, so a handler reading the box sees `index`; the event
  // carries both the index and the entry's text.
  send_command(box, wxEVT_CHOICE, index, box->GetString(static_cast<unsigned>(index)));
}

void flip(wxCheckBox* box) {
  box->SetValue(!box->GetValue());
  // The command carries the new state as its integer, 1 for ticked and 0 for not.
  send_command(box, wxEVT_CHECKBOX, box->GetValue() ? 1 : 0);
}

void press(wxToggleButton* button) {
  button->SetValue(!button->GetValue());
  send_command(button, wxEVT_TOGGLEBUTTON, button->GetValue() ? 1 : 0);
}

void type_into(wxTextCtrl* field, const std::string& text) {
  field->SetFocus();
  field->SetValue(wxString::FromUTF8(text));  // SetValue sends the text event a keyboard would
}

void select_row(wxListCtrl* list, long row) {
  // As a click does: the rows selected before are deselected, so picking
  // one of them again selects it anew.
  for (long r = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r != -1;
       r = list->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    if (r != row) list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
  list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

PanelBench::PanelBench() {
  EXPECT_TRUE(mk2_.ok() && pro_.ok()) << "the simulators did not start";
  auto* f = new ombrix::MainFrame("OmbrixTool - panels under test", ombrix::BuildType::CUSTOMER, false);
  // frame_ is a weak reference, so teardown skips Destroy when the window has already gone.
  frame_ = f;
  // After the window, which puts in the program's own presenter. A question
  // nobody expected is answered no, so it changes nothing on the fixtures.
  presenter_->answer(false);
  ombrix::set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  // Without a window manager nothing maximises the window; keep it on the screen.
  f->SetSize(0, 0, 1600, 1000);
  f->Show();
  settle(200ms);
}

void close_window_and_line(wxWeakRef<ombrix::MainFrame>& frame) {
  if (frame) frame->Destroy();
  settle(100ms);
  auto& backend = OmbrixBackend::instance();
  // Emptying the list and selecting entry 0 releases the simulated interfaces.
  backend.update_network_list(false, false, false, false);
  backend.set_network(0);
  // The wait is needed because set_network may only start a switch.
  pump_all_until([&] { return !backend.switching(); });
  ombrix::set_dlg_presenter(nullptr);
}

PanelBench::~PanelBench() { close_window_and_line(frame_); }

void PanelBench::open_panel(int id) {
  ASSERT_TRUE(frame()->ProcessCommand(id));
  auto* pane = frame()->main_pane();
  ASSERT_TRUE(pump_all_until([&] {
    auto* p = pane->current_panel();
    // The condition needs the current panel to be the one cached for `id` and shown, so an earlier
    // panel that is still current does not pass.
    return p && p == pane->cached_panel(id) && p->IsShown();
  })) << "panel " << id << " did not open";
  settle(100ms);
}

wxWindow* PanelBench::cached_panel_(int id) { return frame()->main_pane()->cached_panel(id); }

void PanelBench::select_interface(int index) {
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(true);
  ASSERT_GE(backend.network_list().size(), 2u) << "both simulated widgets are listed";
  // The entry is noted before the switch, so the wait checks that the switch reached this network
  // and not only that switching stopped.
  auto wanted = backend.network_list().at(static_cast<size_t>(index)).network;
  backend.set_network(index);
  ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() == wanted; }));
}

std::shared_ptr<ombrix::Network> PanelBench::network() { return OmbrixBackend::instance().network(); }

std::string PanelBench::log_view() {
  // Pending events are handled first, so log lines still queued for the view appear in the
  // returned text.
  pump_all();
  return frame()->log_panel()->TextCtrl->GetValue().utf8_string();
}

}  // namespace gui_fixtures
