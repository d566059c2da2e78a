#pragma once
// The selected interface's details: type, serial number, firmware version,
// DMX frame rate and DMX/RDM state, with a picture of the device. Read on
// the module's line worker (an Enttec widget may have to be asked).

#include <wx/statbmp.h>

#include <map>
#include <memory>
#include <string>

#include "component_library/functionality/display_info_modular_class.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class NwkConfig final : public DisplayInfoModularClass {
 public:
  static constexpr const char* INTERFACE_TYPE = "Interface Type";
  static constexpr const char* SERIAL_NUMBER = "Serial Number";
  static constexpr const char* FW_VERSION = "FW version";
  static constexpr const char* FRAME_RATE = "DMX Frame Rate";
  static constexpr const char* DMX_ENABLED = "DMX Enabled";
  static constexpr const char* RDM_ENABLED = "RDM Enabled";

  explicit NwkConfig(wxWindow* parent);

  // The six values of `network` (every one "UNKNOWN" without one). Line
  // work: an interface may ask its device.
  static std::map<std::string, DisplayValue> read(Network* network);
  std::string text(const std::string& label) const;

 protected:
  std::map<std::string, DisplayValue> _fetch_latest_values(const std::shared_ptr<Device>& device) override;
};

class NwkConfigDisplay final : public ModularBaseClass {
 public:
  static inline const wxSize INTERFACE_IMAGE_SIZE{200, 200};

  explicit NwkConfigDisplay(wxWindow* parent);

  // Reads the selected interface's details and shows them with its picture
  // (none for Art-Net or no interface), then lays the panel out again.
  void refresh_values();

  NwkConfig& config() { return *config_; }
  wxStaticBitmap* picture() const { return picture_; }
  // The picture shown for an interface type; empty for none.
  static std::string picture_name(const std::string& interface_type);
  const std::string& shown_picture() const { return shown_picture_; }

 protected:
  void _setup_gui() override;

 private:
  std::unique_ptr<NwkConfig> config_;
  wxStaticBitmap* picture_ = nullptr;
  std::string shown_picture_;
};

}  // namespace ombrix
