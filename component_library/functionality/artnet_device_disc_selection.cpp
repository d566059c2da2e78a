/*
 * Lets the user pick an Art-Net node and one of its output universes. The node list comes from the
 * network, and each node's output port addresses fill the universe box. Each choice is passed to
 * the network through run_on_line, because changing node IP or universe is line work, and the
 * chosen pair is kept as an ArtNetTarget under a mutex for target() to read. After a change the
 * host's handler runs. When the network is not Art-Net, refresh() disables and hides the whole
 * component.
 */
#include "component_library/functionality/artnet_device_disc_selection.hpp"

#include <wx/stattext.h>

#include <exception>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

ArtnetDeviceDiscSelection::ArtnetDeviceDiscSelection(wxWindow* parent)
    : ModularBaseClass(parent, "ArtnetDeviceDiscSelection"), dlg_(parent) {
  setup_gui();
}

void ArtnetDeviceDiscSelection::_setup_gui() {
  add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, "Node:"), 0, wxALIGN_CENTER_VERTICAL);
  nodes_box_ = new wxChoice(box(), wxID_ANY, wxDefaultPosition, ComboBoxSize::LARGE);
  add_content_widget_next_col(nodes_box_);
  add_content_widget_next_col(new wxStaticText(box(), wxID_ANY, "Universe:"));
  universes_box_ = new wxChoice(box(), wxID_ANY, wxDefaultPosition, ComboBoxSize::SMALL);
  add_content_widget_next_col(universes_box_);
  refresh_ = new wxButton(box(), wxID_ANY, "Refresh");
  add_content_widget_next_col(refresh_);
  rebuild_ = new wxButton(box(), wxID_ANY, "Rebuild");
  add_content_widget_next_col(rebuild_, 1, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);

  nodes_box_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_update_art_node_selection_(); });
  universes_box_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    on_universe_chosen_();
    selection_changed_();
  });
  // Refresh only takes the current selection again and calls the handler; it does not discover
  // anything.
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { selection_changed_(); });
  rebuild_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Rebuilding discovers again: line work.
    run_on_line([this] {
      // The network is looked up when the line job runs, and the job does nothing if there is none
      // by then.
      if (auto nwk = _network()) nwk->rebuild();
    });
  });
}

NetworkBasicFunction& ArtnetDeviceDiscSelection::basic_functions() const {
  return NetworkBasicFunction::instance(logger, dlg_);
}

// A null handler is ignored and the previous one is kept.
void ArtnetDeviceDiscSelection::initialise(std::function<void()> selection_handler) {
  if (selection_handler) handler_ = std::move(selection_handler);
}

void ArtnetDeviceDiscSelection::selection_changed_() {
  take_target_();
  handler_();
}

void ArtnetDeviceDiscSelection::take_target_() {
  // The target is built from the widgets before locking, so the mutex covers only the assignment.
  ArtNetTarget t{get_sel_node(), get_sel_universe()};
  std::lock_guard lk(target_mutex_);
  target_ = std::move(t);
}

ArtNetTarget ArtnetDeviceDiscSelection::target() const {
  std::lock_guard lk(target_mutex_);
  return target_;
}

void ArtnetDeviceDiscSelection::refresh() {
  auto nwk = _network();
  if (!nwk || !nwk->is_artnet()) {
    logger->debug("Network is not Artnet. Disabling the component");
    enable(false);
    show(false);
    return;
  }
  enable(true);
  show(true);
  // Showing the frame shows every control in it: the buttons the panel took
  // away stay away.
  hide_taken_buttons_();
  refresh_node_list_();
}

void ArtnetDeviceDiscSelection::disable_btn(bool refresh_btn, bool rebuild_btn) {
  // The flags only accumulate: once a button is taken, passing false later never shows it again.
  refresh_taken_ = refresh_taken_ || refresh_btn;
  rebuild_taken_ = rebuild_taken_ || rebuild_btn;
  hide_taken_buttons_();
}

void ArtnetDeviceDiscSelection::hide_taken_buttons_() {
  for (auto [taken, button] : {std::pair{refresh_taken_, refresh_}, std::pair{rebuild_taken_, rebuild_}}) {
    if (!taken) continue;
    button->Disable();
    button->Hide();
  }
  component()->Layout();
}

void ArtnetDeviceDiscSelection::refresh_node_list_() {
  auto nwk = _network();
  // Null nodes are skipped. With no nodes the box shows the NO_NODES placeholder, and both boxes
  // are disabled.
  nodes_.clear();
  if (nwk) {
    for (auto& n : nwk->get_nodes())
      if (n) nodes_.push_back(std::move(n));
  }
  nodes_box_->Clear();
  if (nodes_.empty()) {
    nodes_box_->Append(NO_NODES);
  } else {
    for (const auto& n : nodes_) nodes_box_->Append(wxString::FromUTF8(n->get_name_with_ip()));
  }
  nodes_box_->SetSelection(0);
  nodes_box_->Enable(!nodes_.empty());
  universes_box_->Enable(!nodes_.empty());
  on_update_art_node_selection_();
}

void ArtnetDeviceDiscSelection::on_update_art_node_selection_() {
  auto nwk = _network();
  if (!nodes_.empty()) {
    // GetSelection() gives -1 when nothing is selected, so the index is clamped to 0 and to the
    // last node. For example, selection 5 with 3 nodes picks index 2.
    int sel = std::max(0, nodes_box_->GetSelection());
    const auto& node = nodes_[static_cast<size_t>(std::min<int>(sel, static_cast<int>(nodes_.size()) - 1))];
    // Choosing the node already selected sends nothing and leaves the universe box as it is.
    if (node != selected_node_) {
      selected_node_ = node;
      const std::string ip = node->get_ip_addr();
      run_on_line([this, ip] {
        if (auto n = _network()) n->set_node_ip(ip);
      });
      logger->info("Set Selected Node as destination: {}", ip);
      refresh_node_universes_(*node);
    }
    return;
  }
  // With no nodes, the target is taken from the cleared boxes. The network is sent to ALL_NODES_IP
  // only when a node had been selected, and resetting selected_node_ keeps this to one job.
  universes_box_->Clear();
  take_target_();
  if (selected_node_) {
    selected_node_.reset();
    run_on_line([this] {
      if (auto n = _network()) n->set_node_ip(ALL_NODES_IP);
    });
  }
}

void ArtnetDeviceDiscSelection::refresh_node_universes_(const ArtNetNode& node) {
  try {
    universes_box_->Clear();
    const std::vector<int> universes = node.get_all_output_port_addr();
    // The ALL_UNIVERSES entry is added only when there are several ports. For example, ports 0 and
    // 1 give three entries, while a single port gives just that port.
    if (universes.size() > 1) universes_box_->Append(ALL_UNIVERSES);
    for (int u : universes) universes_box_->Append(port_address_text(u));
    if (universes_box_->GetCount() > 0) universes_box_->SetSelection(0);
    on_universe_chosen_();
    selection_changed_();
  } catch (const std::exception& e) {
    logger->error("Error refreshing node universes: {}", e.what());
  }
}

void ArtnetDeviceDiscSelection::on_universe_chosen_() {
  take_target_();
  // get_sel_universe() gives -1 when the selected text does not parse as a port address, and that
  // -1 is what is sent as text.
  const std::string universe = std::to_string(get_sel_universe());
  run_on_line([this, universe] {
    if (auto n = _network()) n->set_universe(universe);
  });
}

std::string ArtnetDeviceDiscSelection::get_sel_node() const {
  if (nodes_.empty()) return "";
  // The IP is taken back out of the displayed "name with IP" text, not from the nodes_ entry.
  return ArtNetNode::get_node_ip_from_name(nodes_box_->GetStringSelection().utf8_string());
}

int ArtnetDeviceDiscSelection::get_sel_universe() const {
  return parse_port_address(universes_box_->GetStringSelection().utf8_string()).value_or(-1);
}

}  // namespace ombrix
