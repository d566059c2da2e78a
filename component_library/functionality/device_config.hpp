#pragma once
// The fixture's basic information: start address, label and personality,
// which "Save" writes back, and the footprint, boot version, product
// category and manufacturer, which are shown only.

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

// What "Save" is asked to write, checked before anything is sent.
struct DeviceConfigInput {
  std::string start_address;  // as typed
  std::string label;          // UTF-8, as typed
  int personality = 0;        // 1-based; 0 when none is chosen
};

// What the fixture told us last.
struct DeviceConfigKept {
  int start_address = 0;
  std::string label;
  int personality = 0;
  int footprint = 0;
  int personality_count = 0;
};

// The reason `input` cannot be written, or nothing when it can. The
// footprint of a newly chosen personality is checked on the line (it has to
// be read from the fixture).
std::optional<std::string> check_device_config_input(const DeviceConfigInput& input, const DeviceConfigKept& kept);

class DeviceConfigCtrl final : public ModularBaseClass {
 public:
  static constexpr const char* START_ADDRESS = "Start Address:";
  static constexpr const char* DEVICE_LABEL = "Device Label:";
  static constexpr const char* PERSONALITY = "Personality:";
  static constexpr const char* FOOTPRINT = "Footprint:";
  static constexpr const char* BOOT_VERSION = "Boot Version:";
  static constexpr const char* PRODUCT_CATEGORY = "Product Category:";
  static constexpr const char* MANUFACTURER = "Manufacturer:";
  static constexpr size_t LABEL_MAX = 32;
  static constexpr int DMX_SLOTS = 512;

  explicit DeviceConfigCtrl(wxWindow* parent);

  // Reads the current fixture on the line worker and shows it.
  void update_info();
  // Start address, label, personality and Save follow `enable`; the other
  // fields stay disabled.
  void enable(bool enable = true) override;
  // Empties every field and the personality box; disables Save.
  void clear();

  wxTextCtrl* field(const std::string& label) const;
  wxChoice* personality_box() const { return personality_; }
  wxButton* save_button() const { return save_; }
  // The error line under "Save" (empty when the last read worked).
  std::string status() const;
  const DeviceConfigKept& kept() const { return kept_; }

 protected:
  void _setup_gui() override;

 private:
  struct Read;
  void show_(const Read& read);
  // The fields back to the values last read from the fixture.
  void restore_kept_();
  void on_save_();
  // Line worker: the writes of one Save.
  // `start` is the start address the fixture will have after the writes.
  void write_changes_(const std::shared_ptr<Device>& device, std::optional<int> personality,
                      std::optional<std::string> label, std::optional<int> address, int start);

  Dlg dlg_;
  std::vector<std::pair<std::string, wxTextCtrl*>> fields_;
  wxChoice* personality_ = nullptr;
  wxButton* save_ = nullptr;
  wxStaticText* status_ = nullptr;
  // The personality numbers behind the box's entries, in its order.
  std::vector<int> personality_numbers_;
  DeviceConfigKept kept_;
  std::shared_ptr<Device> shown_device_;
};

}  // namespace ombrix
