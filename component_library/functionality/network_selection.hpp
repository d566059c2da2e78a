#pragma once
// The choice of interface: a drop-down of the backend's interface entries,
// which kinds of interface are offered, and a rescan. Choosing an entry
// switches the backend to it (the switch runs as a task on the main loop).

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>

#include <functional>
#include <string>
#include <vector>

#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class NetworkSelectionCtrl final : public ModularBaseClass {
 public:
  static constexpr const char* ENTTEC = "Enttec";
  static constexpr const char* ETHERNET = "Ethernet";
  static constexpr const char* DALI = "DALI Gateway";
  static constexpr const char* VANTREL = "Vantrel\u2122";
  static constexpr const char* NOTE = "Note: Please allow a few seconds after unplugging a device before refreshing.";

  explicit NetworkSelectionCtrl(wxWindow* parent);

  // The drop-down's entry was chosen: switch the backend to it.
  void select_network();
  // A kind was ticked or unticked: the list is rebuilt from the last scan,
  // nothing is switched.
  void update_network_list();
  // Rescan, refill, and switch to the entry then shown.
  void refresh_network_list();
  // Called by the backend after every switch.
  void set_nwk_refresh(std::function<void()> callback);
  // The drop-down shows the backend's entries and its current one.
  void show_network_list();

  wxChoice* network_box() const { return networks_; }
  wxCheckBox* kind_box(const std::string& label) const;
  wxButton* refresh_button() const { return refresh_; }

 protected:
  void _setup_gui() override;

 private:
  bool ticked_(const char* label) const;

  wxChoice* networks_ = nullptr;
  std::vector<std::pair<std::string, wxCheckBox*>> kinds_;
  wxButton* refresh_ = nullptr;
};

}  // namespace ombrix
