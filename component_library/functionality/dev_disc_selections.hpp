#pragma once
// Discovery with a drop-down to choose one fixture or all of them; the host
// works on the selection. Discovery runs on this module's own worker.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/weakref.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class DeviceDiscSelection final : public ModularBaseClass {
 public:
  static constexpr const char* DISCOVERY = "Discovery";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* ALL_DEVICES = "All Devices";
  using Handler = std::function<void()>;

  explicit DeviceDiscSelection(wxWindow* parent);

  void initialise(Handler discovery, Handler selection);
  // On the line, for the host's discovery handler.
  void perform_discovery();
  // Idle again; the drop-down follows the Network's device list (read on
  // the line).
  void set_ready();
  // Nothing, the chosen fixture, or every fixture for "All Devices".
  std::vector<std::shared_ptr<Device>> get_selection() const;

  wxChoice* dropdown() const { return choice_.get(); }
  wxButton* discovery_button() const { return discovery_.get(); }
  wxButton* refresh_button() const { return refresh_.get(); }
  wxCheckBox* physical_order() const { return physical_.get(); }

 protected:
  void _setup_gui() override;

 private:
  struct Entry {
    std::shared_ptr<Device> device;
    std::string text;
  };
  // GUI thread; `entries` as the worker read them, or nothing to read them
  // from what the devices already know.
  void update_dropdown_(std::vector<std::shared_ptr<Device>> devices, std::vector<std::string> texts);
  void on_discovery_();
  // GUI thread: the buttons as they are while nothing runs.
  void show_ready_();

  Handler discovery_handler_ = [] {}, selection_handler_ = [] {};
  wxWeakRef<wxChoice> choice_;
  wxWeakRef<wxButton> discovery_, refresh_;
  wxWeakRef<wxCheckBox> physical_;
  std::vector<std::shared_ptr<Device>> shown_;
  std::atomic<bool> physical_mode_{false};
  Dlg dlg_;
};

}  // namespace ombrix
