#include "tests/gui_rdmpanels/rdmpanels_support.hpp"

#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_pane.hpp"

namespace gui_rdmpanels {

using namespace std::chrono_literals;
using ombrix::OmbrixBackend;
using ombrix::test::wx::send_command;

void click(wxWindow* window, wxEventType type) { send_command(window, type); }

void choose(wxChoice* box, int index) {
  box->SetSelection(index);
  send_command(box, wxEVT_CHOICE, index, box->GetString(static_cast<unsigned>(index)));
}

void type_into(wxTextCtrl* field, const std::string& text) {
  field->SetFocus();
  field->SetValue(wxString::FromUTF8(text));
}

void select_row(wxListCtrl* list, long row) {
  for (long r = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r != -1;
       r = list->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    if (r != row) list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
  list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

RdmBench::RdmBench(std::vector<std::string> sim_args) {
  mk2_ = std::make_unique<SimWidget>(mk2_port(), std::move(sim_args));
  EXPECT_TRUE(mk2_->ok()) << "the simulator did not start";
  auto* f = new ombrix::MainFrame("OmbrixTool - RDM panels under test", ombrix::BuildType::ENGINEERING, false);
  frame_ = f;
  presenter_->answer(false);
  ombrix::set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1060);
  f->Show();
  settle(200ms);
}

RdmBench::~RdmBench() {
  if (frame_) frame_->Destroy();
  settle(100ms);
  auto& backend = OmbrixBackend::instance();
  backend.update_network_list(false, false, false, false);
  backend.set_network(0);
  pump_all_until([&] { return !backend.switching(); });
  ombrix::set_dlg_presenter(nullptr);
}

void RdmBench::select_mk2() {
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(true);
  const auto& list = backend.network_list();
  std::size_t index = list.size();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].network && list[i].network->get_interface_type() == "DMX USB PRO MK2") index = i;
  ASSERT_LT(index, list.size()) << "the Mk2 is listed";
  auto wanted = list[index].network;
  backend.set_network(static_cast<int>(index));
  ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() == wanted; }));
}

void RdmBench::open_panel(int id) {
  ASSERT_TRUE(frame()->ProcessCommand(id));
  auto* pane = frame()->main_pane();
  ASSERT_TRUE(pump_all_until([&] {
    auto* p = pane->current_panel();
    return p && p == pane->cached_panel(id) && p->IsShown();
  })) << "panel " << id << " did not open";
  settle(100ms);
}

wxWindow* RdmBench::cached_panel_(int id) { return frame()->main_pane()->cached_panel(id); }

std::shared_ptr<ombrix::Network> RdmBench::network() { return OmbrixBackend::instance().network(); }

std::vector<std::shared_ptr<ombrix::Device>> RdmBench::fixtures() {
  auto nwk = network();
  std::vector<std::shared_ptr<ombrix::Device>> out;
  for (const auto& d : nwk->get_devices()) out.push_back(fixture_side(*nwk, d->get_uid()));
  return out;
}

}  // namespace gui_rdmpanels
