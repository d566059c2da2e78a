#pragma once
// The tool row above the luminaire table: discovery with its count, the
// physical-order choice, identify-on-selection, and the buttons that re-read
// the table from the fixtures and save it to them. The host supplies what
// the buttons do; discovery runs on this module's own worker.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <atomic>
#include <functional>

#include "OmbrixLib/dlg.hpp"
#include "component_library/functionality/modular_base_class.hpp"
#include "function_library/basic_func/thread_ctrl.hpp"

namespace ombrix {

class BasicRdmTools final : public ModularBaseClass, public ThreadCtrl {
 public:
  static constexpr const char* DISCOVER_LABEL = "Discovered: ";
  static constexpr const char* DISCOVERY = "Discovery";
  static constexpr const char* STOP = "Stop";
  using Handler = std::function<void()>;

  explicit BasicRdmTools(wxWindow* parent);
  ~BasicRdmTools() override;

  // Stores the handlers, then builds the controls.
  void initialise(Handler discovery, Handler identify, Handler update, Handler save);
  // On the worker, for the host's discovery handler: runs discovery (in
  // physical order when ticked) and shows the count.
  int perform_discovery();
  // Idle again: "Discovery", with Discovery, Save and Update enabled.
  void set_ready();
  void after_thread_stops() override { set_ready(); }
  bool identify_checked() const;
  // Unticks "Identify On Selection" and switches identify off on every
  // fixture of the Network's device list.
  void turn_off_identify();
  void reset();

  wxButton* discovery_button() const { return discovery_.get(); }
  wxCheckBox* physical_order() const { return physical_.get(); }
  wxStaticText* count_label() const { return count_.get(); }
  wxCheckBox* identify_box() const { return identify_.get(); }
  wxButton* update_button() const { return update_.get(); }
  wxButton* save_button() const { return save_.get(); }

 protected:
  void _setup_gui() override;

 private:
  void on_discovery_();
  void show_count_(int n);
  void post_gui_(std::function<void()> fn);

  Handler discovery_handler_ = [] {}, identify_handler_ = [] {}, update_handler_ = [] {}, save_handler_ = [] {};
  wxWeakRef<wxButton> discovery_, update_, save_;
  wxWeakRef<wxCheckBox> physical_, identify_;
  wxWeakRef<wxStaticText> count_;
  Dlg dlg_;
  // The physical-order choice as last ticked, for the worker to read.
  std::atomic<bool> physical_mode_{false};
};

}  // namespace ombrix
