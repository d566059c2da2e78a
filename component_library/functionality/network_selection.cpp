#include "component_library/functionality/network_selection.hpp"

#include <wx/stattext.h>

#include "header.hpp"
#include "OmbrixLib/dlg.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

NetworkSelectionCtrl::NetworkSelectionCtrl(wxWindow* parent) : ModularBaseClass(parent, "NetworkSelectionCtrl") {
  TITLE = "Network Selection";
  setup_gui();
}

void NetworkSelectionCtrl::_setup_gui() {
  networks_ = new wxChoice(box(), wxID_ANY, wxDefaultPosition, ComboBoxSize::LARGE);
  networks_->SetFont(networks_->GetFont().Larger());
  add_content_widget_next_row(networks_, 0, wxALIGN_LEFT, wxGBSpan(1, 4));

  const BuildType edition = AppConfig::get_build();
  struct Kind {
    const char* label;
    bool ticked;
    bool enabled;
  };
  const Kind kinds[] = {
      {ENTTEC, true, true},
      {ETHERNET, false, edition == BuildType::ENGINEERING},
      {DALI, true, true},
      {VANTREL, edition != BuildType::MANUFACTURING, true},
  };
  bool first = true;
  for (const auto& k : kinds) {
    auto* check = new wxCheckBox(box(), wxID_ANY, wxString::FromUTF8(k.label));
    check->SetValue(k.ticked);
    check->Enable(k.enabled);
    if (first) {
      add_content_widget_next_row(check);
    } else {
      add_content_widget_next_col(check);
    }
    first = false;
    check->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { update_network_list(); });
    kinds_.emplace_back(k.label, check);
  }

  refresh_ = new wxButton(box(), wxID_ANY, "Refresh");
  add_content_widget_next_row(refresh_);
  add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, NOTE), 0, wxALIGN_LEFT, wxGBSpan(1, 4));

  networks_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { select_network(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { refresh_network_list(); });
  show_network_list();
}

wxCheckBox* NetworkSelectionCtrl::kind_box(const std::string& label) const {
  for (const auto& [l, b] : kinds_) {
    if (l == label) return b;
  }
  return nullptr;
}

bool NetworkSelectionCtrl::ticked_(const char* label) const { return kind_box(label)->GetValue(); }

void NetworkSelectionCtrl::show_network_list() {
  networks_->Clear();
  for (const auto& name : backend.get_network_name_list()) networks_->Append(wxString::FromUTF8(name));
  const int idx = backend.get_current_network_idx();
  if (idx >= 0 && idx < static_cast<int>(networks_->GetCount())) networks_->SetSelection(idx);
}

void NetworkSelectionCtrl::select_network() {
  const int idx = networks_->GetSelection();
  if (idx == wxNOT_FOUND) return;
  BusyContext busy("Configuring network interface. Please wait...");
  backend.set_network(idx);
}

void NetworkSelectionCtrl::update_network_list() {
  backend.update_network_list(ticked_(ENTTEC), ticked_(ETHERNET), ticked_(VANTREL), ticked_(DALI));
  show_network_list();
}

void NetworkSelectionCtrl::refresh_network_list() {
  backend.refresh_network_list(ticked_(ENTTEC), ticked_(ETHERNET), ticked_(VANTREL), ticked_(DALI));
  show_network_list();
  select_network();
}

void NetworkSelectionCtrl::set_nwk_refresh(std::function<void()> callback) { backend.set_nwk_refresh(std::move(callback)); }

}  // namespace ombrix
