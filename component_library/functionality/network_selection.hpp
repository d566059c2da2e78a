#pragma once
// The choice of interface: a drop-down of the backend's interface entries,
// which kinds of interface are offered, and a rescan. Choosing an entry
// switches the backend to it (the switch runs as a task on the main loop).
// With "Ethernet" ticked, the network adapter Art-Net works on and its RDM
// answer wait are chosen here too; they are stored in the configuration.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "component_library/functionality/modular_base_class.hpp"
#include "platform/net_interfaces.hpp"

namespace ombrix {

class NetworkSelectionCtrl final : public ModularBaseClass {
 public:
  static constexpr const char* ENTTEC = "Enttec";
  static constexpr const char* ETHERNET = "Ethernet";
  static constexpr const char* DALI = "DALI Gateway";
  static constexpr const char* VANTREL = "Vantrel\u2122";
  static constexpr const char* NOTE = "Note: Please allow a few seconds after unplugging a device before refreshing.";
  static constexpr const char* ADAPTER = "Art-Net adapter:";
  static constexpr const char* RDM_WAIT = "RDM wait (ms):";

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
  // With "Ethernet" ticked: the connected adapters with the one in force
  // chosen, the RDM wait, and what stands in Art-Net's way. Hidden otherwise.
  void show_artnet_settings();
  // The adapter at the list's index becomes Art-Net's: its address and the
  // directed broadcast of its network are stored.
  void choose_adapter();
  // The wait typed, in milliseconds, is stored when it is a number in range;
  // otherwise the note says so and the stored value stays.
  void apply_rdm_wait();

  wxChoice* network_box() const { return networks_; }
  wxCheckBox* kind_box(const std::string& label) const;
  wxButton* refresh_button() const { return refresh_; }
  wxChoice* adapter_box() const { return adapters_box_; }
  wxTextCtrl* rdm_wait_field() const { return rdm_wait_; }
  wxButton* rdm_wait_button() const { return apply_wait_; }
  // What the user is told about Art-Net (unwrapped); empty when all is well.
  const std::string& artnet_note() const { return artnet_note_text_; }
  wxStaticText* artnet_note_label() const { return artnet_note_; }

 protected:
  void _setup_gui() override;

 private:
  bool ticked_(const char* label) const;
  // The adapter and wait rows with the note below them.
  wxSizer* setup_artnet_gui_();
  // The Art-Net entry is made anew with the stored settings; if Art-Net was
  // the interface in use, the new entry takes its place.
  void artnet_settings_changed_();
  void show_artnet_note_(const std::string& text);

  wxChoice* networks_ = nullptr;
  std::vector<std::pair<std::string, wxCheckBox*>> kinds_;
  wxButton* refresh_ = nullptr;
  wxSizer* artnet_rows_ = nullptr;
  wxChoice* adapters_box_ = nullptr;
  wxTextCtrl* rdm_wait_ = nullptr;
  wxButton* apply_wait_ = nullptr;
  wxStaticText* artnet_note_ = nullptr;
  std::string artnet_note_text_;
  // The adapters the list shows, in its order.
  std::vector<platform::Ipv4Interface> adapters_;
};

}  // namespace ombrix
