#include "ui/settings/configuration.hpp"

namespace ombrix {

ConfigurationPane::ConfigurationPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "ConfigurationPane") {
  selection_ = std::make_unique<NetworkSelectionCtrl>(this);
  add_content_widget_next_row(selection_->component(), 0, 1, wxEXPAND);
  // On Art-Net the nodes tell more than the interface's own details, so
  // they come first.
  nodes_ = std::make_unique<ArtNetNodeDetails>(this);
  add_content_widget_next_row(nodes_->component(), 0, 1, wxEXPAND);
  nodes_->show(false);
  details_ = std::make_unique<NwkConfigDisplay>(this);
  add_content_widget_next_row(details_->component(), 0, 1, wxEXPAND);
  // The details follow every switch of the interface; the backend outlives
  // the panel, so the callback checks that the panel is still there.
  selection_->set_nwk_refresh([this, alive = std::weak_ptr<char>(alive_)] {
    if (!alive.lock()) return;
    selection_->show_network_list();
    details_->refresh_values();
    show_nodes_();
  });
}

ConfigurationPane::~ConfigurationPane() { alive_.reset(); }

bool ConfigurationPane::on_open() {
  selection_->show_network_list();
  // Adapters come and go while the panel is away (a cable, a docking station).
  selection_->show_artnet_settings();
  details_->refresh_values();
  show_nodes_();
  return true;
}

void ConfigurationPane::show_nodes_() {
  nodes_->refresh();
  Layout();
  FitInside();
}

}  // namespace ombrix
