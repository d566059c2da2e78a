#pragma once
// The Device Toolkit panel: discover the fixtures, read their basic settings
// into the luminaire table, edit labels, addresses, personalities and
// response times there and save them to the fixtures, exchange the table
// with a spreadsheet, plan addresses with the address assistant and test the
// fixtures with the DMX testing assistant. Reading and saving run on the
// panel's worker; discovery on the basic RDM tools' worker.

#include <wx/checkbox.h>

#include <memory>

#include "component_library/functionality/addressing_assistance.hpp"
#include "component_library/functionality/dmx_assistance.hpp"
#include "component_library/luminaire_table.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class FixtureToolKitPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Device Toolkit";

  explicit FixtureToolKitPane(wxWindow* parent);

  // Shows the fixtures the Network already knows (no discovery).
  bool on_open() override;
  void on_close() override;

  LuminareDetailTable& detail_table() { return *table_; }
  DMXAssistant& dmx_assistant() { return *dmx_; }
  wxCheckBox* addr_assistant_box() const { return addr_box_; }
  wxCheckBox* dmx_assistant_box() const { return dmx_box_; }
  AddrAssistant& addr_assistant() { return *addr_; }

  // Reads the Network's devices into the table (on the calling worker).
  void table_refresh();
  // Saves the edited rows to the fixtures on the panel's worker.
  void save();
  // True while the panel's worker reads or saves.
  bool working() const;

 private:
  void discovery_handler_();
  // GUI thread: the table's rows in order, their planned addresses back
  // into the "DMX Addr" cells as unsaved edits.
  void addressing_handler_();
  void enable_assistants_(bool on);
  void set_assistants_(bool on);
  void post_gui_(std::function<void()> fn) { line().on_gui(std::move(fn)); }

  wxCheckBox* addr_box_ = nullptr;
  wxCheckBox* dmx_box_ = nullptr;
  std::unique_ptr<AddrAssistant> addr_;
  std::unique_ptr<DMXAssistant> dmx_;
  std::unique_ptr<LuminareDetailTable> table_;
};

}  // namespace ombrix
