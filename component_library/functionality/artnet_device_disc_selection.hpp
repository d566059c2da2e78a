#pragma once
// Which Art-Net node and universe a panel works on: a node drop-down, a
// universe drop-down, "Refresh" (the panel's handler) and "Rebuild" (the
// nodes rebuild their device tables). The module hides itself on any other
// interface; with no node known it shows "No Nodes Found", disabled.
//
// The nodes are those the selected Network knows (its get_nodes), read
// again on every refresh.

#include <wx/button.h>
#include <wx/choice.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/network_interfaces/artnet_target.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class ArtNetNode;
class NetworkBasicFunction;

class ArtnetDeviceDiscSelection final : public ModularBaseClass {
 public:
  static constexpr const char* NO_NODES = "No Nodes Found";
  static constexpr const char* ALL_UNIVERSES = "All";
  static constexpr const char* ALL_NODES_IP = ArtNetTarget::ALL_NODES_IP;

  explicit ArtnetDeviceDiscSelection(wxWindow* parent);

  // The panel's callback: the node or universe choice changed, or "Refresh".
  void initialise(std::function<void()> selection_handler);
  // Hidden and disabled unless the Network is Art-Net; otherwise shown and
  // the node list read again.
  void refresh();
  // Disables and hides the chosen buttons.
  void disable_btn(bool refresh_btn = true, bool rebuild_btn = true);
  // The IP of the chosen node ("" for none).
  std::string get_sel_node() const;
  // The chosen universe (a Port-Address); -1 for "All" or no choice.
  int get_sel_universe() const;
  // The chosen node and universe, where this panel's DMX goes and whose
  // devices it lists. Any thread: a snapshot taken at each choice.
  ArtNetTarget target() const;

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
  void refresh_node_universes_(const ArtNetNode& node);
  void on_universe_chosen_();
  void selection_changed_();
  void hide_taken_buttons_();

  void take_target_();

  Dlg dlg_;
  mutable std::mutex target_mutex_;
  ArtNetTarget target_;
  std::function<void()> handler_ = [] {};
  std::vector<std::shared_ptr<ArtNetNode>> nodes_;
  // Compared by object: the same node read again is no new choice.
  std::shared_ptr<ArtNetNode> selected_node_;
  wxChoice* nodes_box_ = nullptr;
  wxChoice* universes_box_ = nullptr;
  wxButton* refresh_ = nullptr;
  wxButton* rebuild_ = nullptr;
  // Taken away by the panel (disable_btn).
  bool refresh_taken_ = false;
  bool rebuild_taken_ = false;
};

}  // namespace ombrix
