/*
 * Fills a report list with one row per Art-Net node known to the selected Network, and lets the
 * user pick one node's output universe and ask that node to flush it. refresh decides visibility
 * and either rebuilds the rows through show_nodes_ or empties them. show_nodes_ reselects the
 * previous node by IP and then calls on_node_chosen_ in both of its outcomes, which rebuilds the
 * universe drop-down from the chosen row. nodes_ and universes_shown_ hold the objects and
 * Port-Addresses behind the row and drop-down indexes, so each must be rebuilt together with its
 * control. flush hands the datagram to the panel's line and reports the outcome in the status
 * label.
 */
#include "component_library/functionality/artnet_node_details.hpp"

#include <wx/sizer.h>

#include <algorithm>

#include <fmt/format.h>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {

// Room for a few nodes; wider when their names and reports need it.
const wxSize LIST_SIZE{860, 150};

// Joins the Port-Addresses as text with ", " between them; an empty list gives an empty cell.
std::string universes_text(const std::vector<int>& port_addrs) {
  std::string out;
  for (int pa : port_addrs) {
    if (!out.empty()) out += ", ";
    out += port_address_text(pa);
  }
  return out;
}

}  // namespace

// Reads details() once and fills every cell from that copy, in COLUMNS order; show_nodes_ takes
// cell 0 as the row's first column.
std::vector<std::string> ArtNetNodeDetails::row_of(const ArtNetNode& node) {
  const ArtNetNode::Details d = node.details();
  std::vector<std::string> row(COLUMN_COUNT);
  row[SHORT_NAME] = d.short_name;
  row[LONG_NAME] = d.long_name;
  row[IP] = node.get_ip_addr();
  // A node that sent no MAC shows "not sent" rather than an empty cell.
  row[MAC] = d.mac.empty() ? "not sent" : d.mac;
  // VersInfo is the high and the low byte of the node's firmware revision.
  row[FIRMWARE] = fmt::format("{}.{}", d.firmware >> 8 & 0xFF, d.firmware & 0xFF);
  row[RDM] = d.rdm_capable ? "Yes" : "No";
  row[UNIVERSES] = universes_text(node.get_all_output_port_addr());
  row[NODE_REPORT] = d.node_report;
  return row;
}

ArtNetNodeDetails::ArtNetNodeDetails(wxWindow* parent) : ModularBaseClass(parent, "ArtNetNodeDetails") {
  TITLE = "Art-Net Nodes";
  setup_gui();
}

void ArtNetNodeDetails::_setup_gui() {
  // A single-selection report list, so chosen_node_ has at most one selected row to find.
  list_ = new wxListCtrl(box(), wxID_ANY, wxDefaultPosition, LIST_SIZE,
                         wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
  for (int c = 0; c < COLUMN_COUNT; ++c) list_->AppendColumn(COLUMNS[c]);
  add_content_widget_next_row(list_, 0, wxALIGN_LEFT, wxGBSpan(1, 5));

  add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, "Universe:"), 0, wxALIGN_CENTER_VERTICAL);
  universes_ = new wxChoice(box(), wxID_ANY, wxDefaultPosition, ComboBoxSize::MEDIUM);
  add_content_widget_next_col(universes_);
  flush_ = new wxButton(box(), wxID_ANY, "Flush");
  flush_->SetToolTip("The node forgets the fixtures it knows on this universe, discovers them again and sends the new list");
  add_content_widget_next_col(flush_);
  refresh_ = new wxButton(box(), wxID_ANY, "Refresh");
  refresh_->SetToolTip("Show what the nodes said in their latest answers");
  add_content_widget_next_col(refresh_);
  status_ = new wxStaticText(box(), wxID_ANY, wxEmptyString);
  add_content_widget_next_row(status_, 0, wxALIGN_LEFT, wxGBSpan(1, 5));

  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { on_node_chosen_(); });
  flush_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { flush(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { refresh(); });
  // Universe and Flush start disabled; on_node_chosen_ enables them once a chosen node offers at
  // least one universe.
  universes_->Disable();
  flush_->Disable();
}

void ArtNetNodeDetails::refresh() {
  auto nwk = _network();
  const bool artnet = nwk && nwk->is_artnet();
  enable(artnet);
  show(artnet);
  if (artnet) {
    show_nodes_();
  } else {
    // Off Art-Net the node objects and the rows are dropped together, so the list and nodes_ keep
    // matching indexes.
    nodes_.clear();
    list_->DeleteAllItems();
  }
}

void ArtNetNodeDetails::show_nodes_() {
  // The chosen node is remembered by IP before the list is emptied, because the nodes read again
  // may be other objects; that IP is chosen again afterwards, else the first row.
  const auto before = chosen_node_();
  const std::string chosen_ip = before ? before->get_ip_addr() : std::string();
  nodes_.clear();
  if (auto nwk = _network()) {
    for (auto& n : nwk->get_nodes())
      if (n) nodes_.push_back(std::move(n));
  }
  list_->DeleteAllItems();
  // Rows are inserted in nodes_ order, so a row's index is its node's index in nodes_, which
  // chosen_node_ depends on.
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const auto row = row_of(*nodes_[i]);
    const long item = list_->InsertItem(static_cast<long>(i), wxString::FromUTF8(row[0]));
    for (int c = 1; c < COLUMN_COUNT; ++c) list_->SetItem(item, c, wxString::FromUTF8(row[static_cast<std::size_t>(c)]));
  }
  // Each column is sized to the larger of its header and its contents and the widths are summed;
  // e.g. a total of 900 px gives a minimum width of 930, while a total of 700 keeps the 860 of
  // LIST_SIZE.
  int width = 0;
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    list_->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
    width += list_->GetColumnWidth(c);
  }
  // Every column in view, a vertical scroll bar beside them.
  list_->SetMinSize(wxSize(std::max(LIST_SIZE.x, width + 30), LIST_SIZE.y));
  set_status_(nodes_.empty() ? NO_NODES : "");
  // With no node, on_node_chosen_ finds no selected row and so clears and disables the drop-down
  // and Flush.
  if (nodes_.empty()) {
    on_node_chosen_();
    return;
  }
  auto again = std::find_if(nodes_.begin(), nodes_.end(), [&](auto& n) { return n->get_ip_addr() == chosen_ip; });
  const long index = again == nodes_.end() ? 0 : static_cast<long>(again - nodes_.begin());
  list_->SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  // Whether or not the toolkit reports a selection made by the program.
  on_node_chosen_();
}

std::shared_ptr<ArtNetNode> ArtNetNodeDetails::chosen_node_() const {
  // Takes the first selected row; an index outside nodes_ counts as no choice rather than an
  // out-of-range read.
  const long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (item < 0 || item >= static_cast<long>(nodes_.size())) return nullptr;
  return nodes_[static_cast<std::size_t>(item)];
}

void ArtNetNodeDetails::on_node_chosen_() {
  // The Port-Address chosen before survives the rebuild if the new node offers it, else the first
  // entry is chosen; e.g. with 1 chosen, a node offering 0 and 1 keeps 1, one offering only 3 gets
  // 3.
  const int sel = universes_->GetSelection();
  const int previous = sel == wxNOT_FOUND || sel >= static_cast<int>(universes_shown_.size())
                           ? -1
                           : universes_shown_[static_cast<std::size_t>(sel)];
  universes_->Clear();
  universes_shown_.clear();
  if (auto node = chosen_node_()) universes_shown_ = node->get_all_output_port_addr();
  for (int pa : universes_shown_) universes_->Append(port_address_text(pa));
  if (!universes_shown_.empty()) {
    auto again = std::find(universes_shown_.begin(), universes_shown_.end(), previous);
    universes_->SetSelection(again == universes_shown_.end() ? 0 : static_cast<int>(again - universes_shown_.begin()));
  }
  universes_->Enable(!universes_shown_.empty());
  flush_->Enable(!universes_shown_.empty());
}

void ArtNetNodeDetails::flush() {
  const auto node = chosen_node_();
  const int sel = universes_->GetSelection();
  // A missing node or a drop-down index beyond universes_shown_ gets a hint and nothing is sent.
  if (!node || sel == wxNOT_FOUND || sel >= static_cast<int>(universes_shown_.size())) {
    set_status_("Choose a node and one of its universes first.");
    return;
  }
  // IP, Port-Address and message text are copied here, so the work on the line reads neither the
  // list nor the drop-down.
  const std::string ip = node->get_ip_addr();
  const int pa = universes_shown_[static_cast<std::size_t>(sel)];
  const std::string where = fmt::format("{} universe {}", node->get_name_with_ip(), port_address_text(pa));
  // Flush stays disabled until a callback below reports the outcome, so no second flush is queued
  // meanwhile.
  flush_->Disable();
  set_status_(fmt::format("Flushing {}...", where));
  write_on_line(
      fmt::format("Flushing the fixture list of {}", where),
      [this, ip, pa, where] {
        // Runs on the line; the result is posted back with call_on_gui because the controls belong
        // to the GUI thread.
        auto nwk = _network();
        const bool sent = nwk && nwk->flush_universe(ip, pa);
        call_on_gui([this, sent, where] {
          // Re-enabled only if the drop-down still offers a universe, since a refresh may have
          // changed it while the flush was pending.
          flush_->Enable(!universes_shown_.empty());
          set_status_(sent ? fmt::format("Flush sent to {}: the node discovers its fixtures there again.", where)
                           : fmt::format("The flush could not be sent to {}: the Art-Net interface is not "
                                         "connected (the log tells why).",
                                         where));
        });
      },
      [this, where] {
        // The callback for a write that is not carried out: it restores the button and says
        // nothing went out.
        flush_->Enable(!universes_shown_.empty());
        set_status_(fmt::format("The flush of {} was not sent.", where));
      });
}

void ArtNetNodeDetails::set_status_(const std::string& text) {
  status_->SetLabel(wxString::FromUTF8(text));
  // Wraps to the list's minimum width so the status never widens the module, then lays out the
  // box, the module and the parent in turn so the new height reaches the panel.
  status_->Wrap(list_->GetMinSize().x);
  box()->Layout();
  component()->Layout();
  parent->Layout();
}

std::string ArtNetNodeDetails::status() const {
  // Wrap inserted line breaks; they become spaces so callers get one line.
  std::string text = status_->GetLabel().utf8_string();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::vector<std::vector<std::string>> ArtNetNodeDetails::rows() const {
  std::vector<std::vector<std::string>> out;
  // Reads the cells back from the list control, so the result is what is displayed, not a fresh
  // read of the nodes.
  for (long r = 0; r < list_->GetItemCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < COLUMN_COUNT; ++c) row.push_back(list_->GetItemText(r, c).utf8_string());
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace ombrix
