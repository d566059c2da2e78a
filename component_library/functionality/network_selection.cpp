/*
 * Lets the user choose the backend's network and which kinds of interface the backend lists. It
 * also edits the Art-Net adapter and RDM wait, which are shown only while the Ethernet kind is
 * ticked. Each change is first sent to the backend or written to the configuration through
 * config_reader, and only then is the display rebuilt from the backend. After an Art-Net setting
 * changes, the factory's Art-Net entries are forgotten and the list is rebuilt. If Art-Net was the
 * network in use, the first Art-Net network in the new list is selected again.
 */
#include "component_library/functionality/network_selection.hpp"

#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "header.hpp"
#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_settings.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/config_templates/config_names.hpp"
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
  // Defaults depend on the build. ETHERNET starts unticked and can be ticked only in ENGINEERING
  // builds. VANTREL starts ticked except in MANUFACTURING builds. ENTTEC and DALI always start
  // ticked and enabled.
  const Kind kinds[] = {
      {ENTTEC, true, true},
      {ETHERNET, false, edition == BuildType::ENGINEERING},
      {DALI, true, true},
      {VANTREL, edition != BuildType::MANUFACTURING, true},
  };
  // The first box starts a new row and the other three follow in the next columns, so all four
  // kinds share one row.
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
    // Any tick change asks the backend for a new list and redraws it.
    check->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { update_network_list(); });
    // ticked_ and kind_box find the boxes through these label and box pairs.
    kinds_.emplace_back(k.label, check);
  }

  // The Art-Net settings share the row of "Refresh": a row of the grid keeps
  // its gap even when all it holds is hidden, a column of the row does not.
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The bottom border of HEIGHT pixels separates the Art-Net rows from the Refresh button.
  column->Add(setup_artnet_gui_(), 0, wxBOTTOM, HEIGHT);
  refresh_ = new wxButton(box(), wxID_ANY, "Refresh");
  column->Add(refresh_);
  add_content_widget_next_row(column, 0, wxALIGN_LEFT, wxGBSpan(1, 4));
  add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, NOTE), 0, wxALIGN_LEFT, wxGBSpan(1, 4));

  networks_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { select_network(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { refresh_network_list(); });
  // These calls come last because show_artnet_settings uses the Art-Net widgets and the kind boxes
  // created above.
  show_network_list();
  show_artnet_settings();
}

// Below the kinds, as the settings of the "Ethernet" kind.
wxSizer* NetworkSelectionCtrl::setup_artnet_gui_() {
  // Two columns, a label and its control, with WIDTH pixels between columns and HEIGHT/2 between
  // rows.
  auto* rows = new wxFlexGridSizer(2, wxSize(WIDTH, HEIGHT / 2));
  rows->Add(new wxStaticText(box(), wxID_ANY, ADAPTER), 0, wxALIGN_CENTER_VERTICAL);
  adapters_box_ = new wxChoice(box(), wxID_ANY);
  rows->Add(adapters_box_, 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(new wxStaticText(box(), wxID_ANY, RDM_WAIT), 0, wxALIGN_CENTER_VERTICAL);
  auto* wait = new wxBoxSizer(wxHORIZONTAL);
  rdm_wait_ = new wxTextCtrl(box(), wxID_ANY, wxEmptyString, wxDefaultPosition, TextCtrlSize::SMALL, wxTE_PROCESS_ENTER);
  wait->Add(rdm_wait_, 0, wxALIGN_CENTER_VERTICAL);
  apply_wait_ = new wxButton(box(), wxID_ANY, "Apply");
  wait->Add(apply_wait_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, WIDTH / 2);
  rows->Add(wait, 0, wxALIGN_CENTER_VERTICAL);
  artnet_rows_ = new wxBoxSizer(wxVERTICAL);
  artnet_rows_->Add(rows);
  artnet_note_ = new wxStaticText(box(), wxID_ANY, wxEmptyString);
  artnet_rows_->Add(artnet_note_, 0, wxTOP, HEIGHT / 2);

  adapters_box_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { choose_adapter(); });
  apply_wait_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { apply_rdm_wait(); });
  // Enter in the wait field applies it like the Apply button; the field's wxTE_PROCESS_ENTER style
  // is what raises this event.
  rdm_wait_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { apply_rdm_wait(); });
  return artnet_rows_;
}

wxCheckBox* NetworkSelectionCtrl::kind_box(const std::string& label) const {
  for (const auto& [l, b] : kinds_) {
    if (l == label) return b;
  }
  return nullptr;
}

// The label must be one of the four kinds added in _setup_gui, since the box found is used
// directly.
bool NetworkSelectionCtrl::ticked_(const char* label) const { return kind_box(label)->GetValue(); }

void NetworkSelectionCtrl::show_network_list() {
  networks_->Clear();
  for (const auto& name : backend.get_network_name_list()) networks_->Append(wxString::FromUTF8(name));
  const int idx = backend.get_current_network_idx();
  // A backend index of -1 or one past the list leaves nothing selected.
  if (idx >= 0 && idx < static_cast<int>(networks_->GetCount())) networks_->SetSelection(idx);
}

void NetworkSelectionCtrl::select_network() {
  const int idx = networks_->GetSelection();
  // Nothing is configured while the list has no selection.
  if (idx == wxNOT_FOUND) return;
  // The busy notice stays up for as long as set_network takes.
  BusyContext busy("Configuring network interface. Please wait...");
  backend.set_network(idx);
}

void NetworkSelectionCtrl::update_network_list() {
  // The backend takes the kinds in the order ENTTEC, ETHERNET, VANTREL, DALI, which is not the
  // order of the boxes.
  backend.update_network_list(ticked_(ENTTEC), ticked_(ETHERNET), ticked_(VANTREL), ticked_(DALI));
  show_network_list();
  show_artnet_settings();
}

void NetworkSelectionCtrl::refresh_network_list() {
  backend.refresh_network_list(ticked_(ENTTEC), ticked_(ETHERNET), ticked_(VANTREL), ticked_(DALI));
  show_network_list();
  show_artnet_settings();
  // After a refresh the selection shown is applied to the backend again, so the chosen interface
  // is reconfigured.
  select_network();
}

void NetworkSelectionCtrl::show_artnet_settings() {
  const bool shown = ticked_(ETHERNET);
  // While Ethernet is unticked the adapter and wait rows are hidden, and the note below stays
  // empty.
  artnet_rows_->ShowItems(shown);
  std::string note;
  if (shown) {
    auto& factory = backend.factory();
    adapters_ = platform::artnet_adapters(factory.adapters());
    const ArtNetSettings in_force = factory.effective_artnet_settings();
    adapters_box_->Clear();
    for (const auto& a : adapters_)
      adapters_box_->Append(wxString::FromUTF8(fmt::format("{}: {} (broadcast {})", a.name, a.address, a.broadcast)));
    auto chosen = std::find_if(adapters_.begin(), adapters_.end(),
                               [&](const auto& a) { return a.address == in_force.bind_address; });
    if (chosen != adapters_.end()) adapters_box_->SetSelection(static_cast<int>(chosen - adapters_.begin()));
    // With no adapters the list is disabled.
    adapters_box_->Enable(!adapters_.empty());
    adapters_box_->InvalidateBestSize();  // as wide as its longest entry
    // Seconds are shown as milliseconds with {:g}, so 0.025 s appears as 25.
    rdm_wait_->ChangeValue(wxString::FromUTF8(fmt::format("{:g}", in_force.rdm_wait_s * 1000)));
    // Only one note is shown: a reported problem first, then a bind address that is not a
    // connected adapter, then the environment override.
    if (!in_force.problem.empty()) {
      note = in_force.problem;
    } else if (chosen == adapters_.end()) {
      note = fmt::format("Art-Net works on {}, which is not a connected adapter of this computer: choose one of "
                         "the adapters listed.",
                         in_force.bind_address);
    } else if (std::getenv(ArtNetSettings::BIND_ENV)) {
      note = fmt::format("{} is set: Art-Net works on {} whatever is chosen here.", ArtNetSettings::BIND_ENV,
                         in_force.bind_address);
    }
  }
  // An empty note hides the label.
  show_artnet_note_(note);
}

void NetworkSelectionCtrl::show_artnet_note_(const std::string& text) {
  artnet_note_text_ = text;
  artnet_note_->SetLabel(wxString::FromUTF8(text));
  // Long notes wrap at 600 pixels.
  artnet_note_->Wrap(600);
  artnet_note_->Show(!text.empty());
  box()->Layout();
  component()->Layout();
  // The frame, its sizer and the parent are all laid out again so the note's change in height
  // moves the controls around it.
  parent->Layout();
}

void NetworkSelectionCtrl::choose_adapter() {
  const int idx = adapters_box_->GetSelection();
  // An index beyond adapters_ is ignored.
  if (idx == wxNOT_FOUND || idx >= static_cast<int>(adapters_.size())) return;
  const auto& a = adapters_[static_cast<size_t>(idx)];
  // Both addresses, so that Art-Net keeps to this adapter whatever else is
  // connected later.
  if (!backend.config_reader().update_artnet_config(
          Json{{ArtNetAttrName::BIND_ADDRESS, a.address}, {ArtNetAttrName::POLL_ADDRESS, a.broadcast}})) {
    // The stored settings are shown again first, because that call also sets its own note, which
    // is then replaced here.
    show_artnet_settings();
    show_artnet_note_("The adapter could not be stored in configs.json; the log tells why.");
    return;
  }
  artnet_settings_changed_();
}

void NetworkSelectionCtrl::apply_rdm_wait() {
  const wxString typed = rdm_wait_->GetValue().Strip(wxString::both);
  double ms = 0;
  // ToCDouble reads the text in the C locale, with a dot for decimals; "25" gives 25 ms, which is
  // checked and stored as 0.025 s.
  const bool valid = typed.ToCDouble(&ms) && ArtNetSettings::valid_rdm_wait(ms / 1000);
  if (!valid || !backend.config_reader().update_artnet_config(Json{{ArtNetAttrName::RDM_WAIT, ms / 1000}})) {
    show_artnet_settings();  // the stored wait back in the field
    show_artnet_note_(valid ? "The RDM wait could not be stored in configs.json; the log tells why."
                            : fmt::format("The RDM wait must be a number of milliseconds from {:g} to {:g}; \"{}\" "
                                          "is not. It stays {} ms.",
                                          ArtNetSettings::MIN_RDM_WAIT_S * 1000, ArtNetSettings::MAX_RDM_WAIT_S * 1000,
                                          typed.utf8_string(), rdm_wait_->GetValue().utf8_string()));
    return;
  }
  artnet_settings_changed_();
}

void NetworkSelectionCtrl::artnet_settings_changed_() {
  auto current = backend.network();
  // Whether Art-Net was in use is read before the factory's Art-Net entries are forgotten.
  const bool artnet_in_use = current && current->is_artnet();
  backend.factory().forget_artnet_entries();
  update_network_list();
  if (!artnet_in_use) return;
  const auto& list = backend.network_list();
  for (size_t i = 0; i < list.size(); ++i) {
    // The first Art-Net network in the rebuilt list is selected and applied.
    if (!list[i].network->is_artnet()) continue;
    networks_->SetSelection(static_cast<int>(i));
    select_network();
    return;
  }
}

// The callback is passed straight to the backend; this module does not keep it.
void NetworkSelectionCtrl::set_nwk_refresh(std::function<void()> callback) { backend.set_nwk_refresh(std::move(callback)); }

}  // namespace ombrix
