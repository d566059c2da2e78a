#pragma once
// The Vantrel device's text menu for people: its system information and the
// health of its subsystems, as the device words them. The device answers
// only in its mode 0, and only while the serial port runs at the menu's
// slower pace; leaving the panel puts the port back to frames for RDM and
// DMX (the device's menu stays wherever it was, and the next opening wakes
// it again).
//
// Every menu exchange is line work: the panel's line worker talks to the
// device, the GUI thread only shows what came back.

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/network_interfaces/vantrel_menu.hpp"
#include "component_library/functionality/subsystem_health_cmd.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class Vantrel;

class VantrelPanel final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Kestrova Vantrel Details";
  static constexpr const char* NOTE = "Note: Put Vantrel in mode 0 to retrieve its information.";
  static constexpr const char* HEALTH_BUTTON = "Get Subsystem Health/Status";
  static constexpr const char* INFO_BUTTON = "Display System Information";
  static constexpr const char* WRONG_INTERFACE = "Invalid Network Interface: This panel is only for Vantrel devices.";
  static constexpr const char* NO_RESPONSES = "No responses from Vantrel. Make sure it is in mode 0.";
  static constexpr const char* PICK_SUBSYSTEM =
      "Select the subsystem health command on the left panel to view the status.";
  static constexpr const char* CONNECTING = "Retrieving Vantrel Details. Please wait...";
  static constexpr const char* PROCESSING = "Processing. Please wait...";

  explicit VantrelPanel(wxWindow* parent);

  // Enables the panel when the selected interface is a Vantrel device;
  // otherwise disables it and says so, and nothing is sent.
  bool validate_network();

  wxButton* health_button() const { return health_button_; }
  wxButton* info_button() const { return info_button_; }
  wxTextCtrl* text_area() const { return text_; }
  SubsystemHealthCmd& health() { return *health_; }
  // Where the device's menu was at its last answer.
  MenuLevel level() const { return level_; }
  // The numbered choices of the last answer.
  const std::vector<std::string>& current_menu() const { return menu_; }

 protected:
  bool on_open() override;
  void on_close() override;

 private:
  void connect_();
  void show_system_information_();
  void open_subsystem_menu_();
  void show_subsystem_(int item);
  // Runs `ask` on the line with the two buttons off meanwhile; `done` shows
  // the answer on the GUI thread.
  void exchange_(std::function<MenuAnswer(Vantrel&)> ask, std::function<void(const MenuAnswer&)> done);
  // Follows the answer's prompt; a failed exchange shows why instead.
  bool take_(const MenuAnswer& answer);
  void display_(const std::string& text);
  void set_buttons_(bool enabled);
  std::shared_ptr<Vantrel> vantrel_() const;

  wxStaticText* note_ = nullptr;
  wxButton* health_button_ = nullptr;
  wxButton* info_button_ = nullptr;
  wxTextCtrl* text_ = nullptr;
  std::unique_ptr<SubsystemHealthCmd> health_;
  MenuLevel level_ = MenuLevel::UNKNOWN;
  std::vector<std::string> menu_;
  // The interface the panel talked to: the one put back to frames on close.
  std::shared_ptr<Network> used_;
};

}  // namespace ombrix
