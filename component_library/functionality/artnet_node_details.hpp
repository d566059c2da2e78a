#pragma once
// What the Art-Net interface knows of each node that answered its polls:
// names, address, MAC, firmware, output universes (Net:Sub-Net:Universe),
// whether it does RDM and its last NodeReport, one row per node. A node
// whose fixtures changed can be told to flush the device table (TOD) of one
// of its universes and discover again.
//
// Reading the nodes copies the interface's own state and needs no line;
// the flush is a datagram to the node and goes through the panel's line.
// The module hides itself on any other interface.

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <memory>
#include <string>
#include <vector>

#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class ArtNetNode;

class ArtNetNodeDetails final : public ModularBaseClass {
 public:
  // The list's columns, left to right.
  static constexpr const char* COLUMNS[] = {"Short Name", "Long Name", "IP",       "MAC",
                                            "Firmware",   "RDM",       "Universes", "Node Report"};
  enum Column { SHORT_NAME, LONG_NAME, IP, MAC, FIRMWARE, RDM, UNIVERSES, NODE_REPORT, COLUMN_COUNT };
  static constexpr const char* NO_NODES = "No Art-Net node has answered yet. Press Refresh in a few seconds.";

  // One row as shown.
  static std::vector<std::string> row_of(const ArtNetNode& node);

  explicit ArtNetNodeDetails(wxWindow* parent);

  // Shown with the nodes read again when the interface is Art-Net;
  // hidden otherwise (the panel lays itself out again). The chosen node and
  // universe stay chosen while the node is known.
  void refresh();
  // Has the chosen node flush the TOD of the chosen universe.
  void flush();

  wxListCtrl* node_list() const { return list_; }
  wxChoice* universe_box() const { return universes_; }
  wxButton* flush_button() const { return flush_; }
  wxButton* refresh_button() const { return refresh_; }
  // What the last action came to (unwrapped).
  std::string status() const;
  // The rows as shown.
  std::vector<std::vector<std::string>> rows() const;

 protected:
  void _setup_gui() override;

 private:
  void show_nodes_();
  void on_node_chosen_();
  std::shared_ptr<ArtNetNode> chosen_node_() const;
  void set_status_(const std::string& text);

  wxListCtrl* list_ = nullptr;
  wxChoice* universes_ = nullptr;
  wxButton* flush_ = nullptr;
  wxButton* refresh_ = nullptr;
  wxStaticText* status_ = nullptr;
  // The nodes behind the rows, in the list's order.
  std::vector<std::shared_ptr<ArtNetNode>> nodes_;
  // The universes the drop-down offers for the chosen node.
  std::vector<int> universes_shown_;
};

}  // namespace ombrix
