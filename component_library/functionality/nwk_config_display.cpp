/*
 * Builds the read-only list of the selected interface's details and the panel that shows it beside
 * a picture of the device. NwkConfig::read collects the six values from a Network. The panel's
 * refresh_values runs that read through read_then_show. On the GUI side it then fills the list,
 * chooses the picture from the interface type and lays the panel out again.
 */
#include "component_library/functionality/nwk_config_display.hpp"

#include "OmbrixLib/network.hpp"
#include "ui/common/pictures.hpp"

namespace ombrix {

NwkConfig::NwkConfig(wxWindow* parent) : DisplayInfoModularClass(parent, "NwkConfig") {
  TITLE = "Configurations";
  LABELS = {INTERFACE_TYPE, SERIAL_NUMBER, FW_VERSION, FRAME_RATE, DMX_ENABLED, RDM_ENABLED};
  // Each label gets a plain read-only text field. The two vectors are sized from LABELS so they
  // stay the same length as it.
  IS_COMBO_BOX.assign(LABELS.size(), false);
  IS_READ_ONLY.assign(LABELS.size(), true);
  WIDGET_SIZE = wxSize(180, -1);
  setup_gui();
}

std::map<std::string, DisplayValue> NwkConfig::read(Network* network) {
  const std::string unknown = "UNKNOWN";
  if (!network) {
    std::map<std::string, DisplayValue> out;
    // These are the same six labels as LABELS, so every field still gets a value when there is no
    // network.
    for (const char* l : {INTERFACE_TYPE, SERIAL_NUMBER, FW_VERSION, FRAME_RATE, DMX_ENABLED, RDM_ENABLED})
      out[l] = unknown;
    return out;
  }
  const InterfaceParams params = network->get_interface_info();
  // An interface that tells nothing about itself leaves its DMX and RDM
  // state unknown rather than claiming both.
  const bool told = params != InterfaceParams{};
  auto yes_no = [&](bool v) { return told ? std::string(v ? "YES" : "NO") : unknown; };
  const std::string& rate = params.dmx_frame_rate;
  return {
      {INTERFACE_TYPE, network->get_interface_type()},
      {SERIAL_NUMBER, network->get_interface_serial_number()},
      {FW_VERSION, params.firmware_version.empty() ? unknown : params.firmware_version},
      {FRAME_RATE, rate.empty() || rate == "0" ? unknown : rate},
      {DMX_ENABLED, yes_no(params.dmx_enabled)},
      {RDM_ENABLED, yes_no(params.rdm_enabled)},
  };
}

std::string NwkConfig::text(const std::string& label) const {
  auto* w = dynamic_cast<wxTextCtrl*>(widget(label));
  return w ? w->GetValue().utf8_string() : std::string();
}

std::map<std::string, DisplayValue> NwkConfig::_fetch_latest_values(const std::shared_ptr<Device>&) {
  return read(_network().get());
}

NwkConfigDisplay::NwkConfigDisplay(wxWindow* parent) : ModularBaseClass(parent, "NwkConfigDisplay") {
  TITLE = "Network Interface Details";
  setup_gui();
}

void NwkConfigDisplay::_setup_gui() {
  config_ = std::make_unique<NwkConfig>(box());
  add_content_widget_next_row(config_->component(), 0, wxALIGN_TOP);
  // The bitmap starts blank at its final size and stays hidden until refresh_values finds a
  // picture for the type.
  picture_ = new wxStaticBitmap(box(), wxID_ANY, wxBitmap(INTERFACE_IMAGE_SIZE));
  add_content_widget_next_col(picture_, 1, wxALIGN_CENTER_VERTICAL);
  picture_->Hide();
}

std::string NwkConfigDisplay::picture_name(const std::string& interface_type) {
  if (interface_type == "DMX USB PRO") return "enttec_pro";
  if (interface_type == "DMX USB PRO MK2") return "enttec_pro_mk2";
  if (interface_type == "FT232R USB UART") return "vantrel_gen_4";
  if (interface_type == "DALI GATEWAY") return "dali_gateway";
  // Any other type, an empty one included, gets no picture, and refresh_values then hides the
  // bitmap.
  return "";
}

void NwkConfigDisplay::refresh_values() {
  read_then_show<std::map<std::string, DisplayValue>>(
      [this] { return NwkConfig::read(_network().get()); },
      [this](const auto& values) {
        config_->show_values(values);
        auto type = values.find(NwkConfig::INTERFACE_TYPE);
        shown_picture_ = type == values.end() ? "" : picture_name(display_text(type->second));
        if (shown_picture_.empty()) {
          picture_->Hide();
        } else {
          picture_->SetBitmap(get_scaled_bitmap(shown_picture_, INTERFACE_IMAGE_SIZE));
          picture_->Show();
        }
        // Showing or hiding the picture changes the box's size, so the box, the module and its
        // parent are laid out in that order, inner first.
        box()->Layout();
        component()->Layout();
        parent->Layout();
      });
}

}  // namespace ombrix
