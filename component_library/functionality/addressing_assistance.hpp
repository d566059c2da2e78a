#pragma once
// The Address Assistant of the device toolkit: the user puts the luminaire
// table's rows into the wanted order with "^" and "v", enters a first address
// and an optional increment, and "Address in Order" computes a start address
// for every row (after the previous row's footprint when no increment is
// given). The addresses go into the table as unsaved edits; the table's save
// writes them. Nothing is sent to a fixture from here.
//
// A plan that cannot work (a start address outside 1-512, or an unknown
// footprint the next address would depend on) is refused with the reasons
// and leaves the table as it was; overlapping footprints and footprints past
// slot 512 fill the table with a warning.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/json_parser.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

// One table row by column name ("UID", "Footprint", "DMX Addr", ...).
using AddrRow = std::map<std::string, Json>;

class ArrangementCtrl final : public ModularBaseClass {
 public:
  explicit ArrangementCtrl(wxWindow* parent);
  void initialise(std::function<void()> up, std::function<void()> down);
  wxButton* up_button() const { return up_; }
  wxButton* down_button() const { return down_; }

 protected:
  void _setup_gui() override;

 private:
  wxButton* up_ = nullptr;
  wxButton* down_ = nullptr;
  std::function<void()> on_up_ = [] {};
  std::function<void()> on_down_ = [] {};
};

class AddrFixture final : public ModularBaseClass {
 public:
  static constexpr const char* ADDRESS_IN_ORDER = "Address in Order";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* STOPPING = "Stopping...";

  explicit AddrFixture(wxWindow* parent);

  void set_auto_addr_handler(std::function<void()> handler) { handler_ = std::move(handler); }
  // The fields as "Address in Order" took them. The handler runs on the
  // GUI thread: the plan is a calculation, nothing is sent.
  struct Settings {
    int first = 1;
    std::optional<int> increment;  // none: by footprint
  };
  std::optional<Settings> settings() const;
  // Idle again: the button relabelled, the fields enabled.
  void show_idle();

  wxTextCtrl* first_field() const { return first_; }
  wxTextCtrl* increment_field() const { return increment_; }
  wxCheckBox* termination_box() const { return termination_; }
  wxButton* address_button() const { return button_; }

 protected:
  void _setup_gui() override;

 private:
  void on_button_();

  Dlg dlg_;
  std::function<void()> handler_ = [] {};
  mutable std::mutex settings_mutex_;
  std::optional<Settings> settings_;
  wxTextCtrl* first_ = nullptr;
  wxTextCtrl* increment_ = nullptr;
  wxCheckBox* termination_ = nullptr;
  wxButton* button_ = nullptr;
};

class AddrAssistant final : public ModularBaseClass {
 public:
  // The assistant sends nothing to the fixtures.
  static constexpr bool CALCULATE_ONLY = true;

  explicit AddrAssistant(wxWindow* parent);

  void initialise_arrangement(std::function<void()> up, std::function<void()> down);
  // The host's handler, run on the worker by "Address in Order": it takes
  // the table's snapshot and calls perform_auto_address().
  void set_auto_addr_handler(std::function<void()> handler);
  // The rows in table order with their "DMX Addr" computed; the rows as they
  // were when the plan is refused (the reasons are shown). Worker thread.
  std::vector<AddrRow> perform_auto_address(std::vector<AddrRow> rows);

  ArrangementCtrl& arrangement() { return *arrangement_; }
  AddrFixture& fixture_ctrl() { return *fixture_; }
  void enable(bool enable = true) override;

 protected:
  void _setup_gui() override;

 private:
  Dlg dlg_;
  std::unique_ptr<ArrangementCtrl> arrangement_;
  std::unique_ptr<AddrFixture> fixture_;
};

}  // namespace ombrix
