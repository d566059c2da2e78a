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

namespace ombrix {

class BasicRdmTools final : public ModularBaseClass {
 public:
  static constexpr const char* DISCOVER_LABEL = "Discovered: ";
  static constexpr const char* DISCOVERY = "Discovery";
  static constexpr const char* STOP = "Stop";
  using Handler = std::function<void()>;

  explicit BasicRdmTools(wxWindow* parent);

  // Stores the handlers, then builds the controls.
  void initialise(Handler discovery, Handler identify, Handler update, Handler save);
  // On the line, for the host's discovery handler: runs discovery (in
  // physical order when ticked) and shows the count.
  int perform_discovery();
  // Idle again: "Discovery", with Discovery, Save, Update and the identify
  // box enabled (posted to the GUI thread).
  void set_ready();
  // Any thread: "Discovered: n" for a table of n fixtures, however found.
  void show_count(int n);
  bool identify_checked() const;
  // Hears (GUI thread) when a discovery starts and when the tools are idle
  // again: whatever reads the Network's device list waits meanwhile.
  void set_discovery_running_handler(std::function<void(bool)> h) { running_handler_ = std::move(h); }
  // Unticks "Identify On Selection" and, on the line, switches identify
  // off on every fixture of the Network's device list.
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
  // GUI thread: the buttons as they are while nothing runs.
  void show_ready_();

  Handler discovery_handler_ = [] {}, identify_handler_ = [] {}, update_handler_ = [] {}, save_handler_ = [] {};
  std::function<void(bool)> running_handler_;
  wxWeakRef<wxButton> discovery_, update_, save_;
  wxWeakRef<wxCheckBox> physical_, identify_;
  wxWeakRef<wxStaticText> count_;
  Dlg dlg_;
  // The physical-order choice as last ticked, for the worker to read.
  std::atomic<bool> physical_mode_{false};
};

}  // namespace ombrix
