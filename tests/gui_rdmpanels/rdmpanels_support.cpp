#include "tests/gui_rdmpanels/rdmpanels_support.hpp"

#include "OmbrixLib/network.hpp"

namespace gui_rdmpanels {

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
  open_window(ombrix::BuildType::ENGINEERING, "OmbrixTool - RDM panels under test", false, wxSize(1600, 1060));
}

RdmBench::~RdmBench() { close_window(); }

std::vector<std::shared_ptr<ombrix::Device>> RdmBench::fixtures() {
  auto nwk = network();
  std::vector<std::shared_ptr<ombrix::Device>> out;
  for (const auto& d : nwk->get_devices()) out.push_back(fixture_side(*nwk, d->get_uid()));
  return out;
}

}  // namespace gui_rdmpanels
