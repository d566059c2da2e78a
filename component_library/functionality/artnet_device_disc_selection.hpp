#pragma once
// Which Art-Net node and universe a panel works on: a node drop-down, a
// universe drop-down, "Refresh" (the panel's handler) and "Rebuild" (the
// nodes rebuild their device tables). The module hides itself on any other
// interface; with no node known it shows "No Nodes Found", disabled.
//
// The nodes come from the selected Network (its get_nodes) through a node
// reader, which turns each node into what the drop-downs show.

#include <wx/button.h>
#include <wx/choice.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class NetworkBasicFunction;

// One node as the selection shows it.
struct ArtnetNodeChoice {
  std::shared_ptr<const void> node;  // the node object: a choice is new only when this differs
  std::string name_with_ip;          // "{long name} ({IP})"
  std::vector<int> universes;        // its output port addresses, in the node's order
};

using ArtnetNodeReader = std::function<std::vector<ArtnetNodeChoice>(Network&)>;

// The nodes the Network knows, in its order. No interface type lists Art-Net
// nodes yet, so this gives none until the Art-Net interface does.
std::vector<ArtnetNodeChoice> read_artnet_nodes(Network& network);

class ArtnetDeviceDiscSelection final : public ModularBaseClass {
 public:
  static constexpr const char* NO_NODES = "No Nodes Found";
  static constexpr const char* ALL_UNIVERSES = "All";
  static constexpr const char* ALL_NODES_IP = "255.255.255.255";

  explicit ArtnetDeviceDiscSelection(wxWindow* parent, ArtnetNodeReader reader = read_artnet_nodes);

  // The panel's callback: the node or universe choice changed, or "Refresh".
  void initialise(std::function<void()> selection_handler);
  // Hidden and disabled unless the Network is Art-Net; otherwise shown and
  // the node list read again.
  void refresh();
  // Disables and hides the chosen buttons.
  void disable_btn(bool refresh_btn = true, bool rebuild_btn = true);
  // The IP of the chosen node ("" for none).
  std::string get_sel_node() const;
  // The chosen universe; -1 for "All" or no choice.
  int get_sel_universe() const;

  // The text after the first " (" without the closing ")"; "" without one.
  static std::string get_node_ip_from_name(const std::string& name);

  NetworkBasicFunction& basic_functions() const;
  wxChoice* node_box() const { return nodes_box_; }
  wxChoice* universe_box() const { return universes_box_; }
  wxButton* refresh_button() const { return refresh_; }
  wxButton* rebuild_button() const { return rebuild_; }

 protected:
  void _setup_gui() override;

 private:
  void refresh_node_list_();
  void on_update_art_node_selection_();
  void refresh_node_universes_(const ArtnetNodeChoice& node);
  void on_universe_chosen_();
  void selection_changed_();

  ArtnetNodeReader reader_;
  Dlg dlg_;
  std::function<void()> handler_ = [] {};
  std::vector<ArtnetNodeChoice> nodes_;
  std::shared_ptr<const void> selected_node_;
  wxChoice* nodes_box_ = nullptr;
  wxChoice* universes_box_ = nullptr;
  wxButton* refresh_ = nullptr;
  wxButton* rebuild_ = nullptr;
};

}  // namespace ombrix
