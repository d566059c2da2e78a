#pragma once
// The network configuration panel: which interface to work with (kinds
// offered, rescan, switch) and the chosen interface's details, which follow
// every switch; on Art-Net, the nodes it knows above them.

#include <memory>

#include "component_library/functionality/artnet_node_details.hpp"
#include "component_library/functionality/network_selection.hpp"
#include "component_library/functionality/nwk_config_display.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class ConfigurationPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Configuration";

  explicit ConfigurationPane(wxWindow* parent);
  ~ConfigurationPane() override;

  // Shows the backend's entries and the selected interface's details.
  bool on_open() override;

  NetworkSelectionCtrl& selection() { return *selection_; }
  NwkConfigDisplay& details() { return *details_; }
  ArtNetNodeDetails& nodes() { return *nodes_; }

 private:
  // Shown on Art-Net only; the panel's size follows.
  void show_nodes_();

  std::unique_ptr<NetworkSelectionCtrl> selection_;
  std::unique_ptr<ArtNetNodeDetails> nodes_;
  std::unique_ptr<NwkConfigDisplay> details_;
  // Expires with the panel: the backend keeps the refresh callback longer.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace ombrix
