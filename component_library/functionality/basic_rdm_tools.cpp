/*
 * Builds the row of RDM tool controls and runs discovery on the module's line. initialise stores
 * the host's handlers and then calls setup_gui, so the controls exist only after it; each control
 * forwards to its handler. Pressing Discovery turns the button into Stop, disables the controls
 * that use the device list and runs the host's discovery handler, meant to call perform_discovery;
 * set_ready or the line's second callback returns the controls to idle. Count and ready updates
 * are posted to the GUI thread, so the worker may call them.
 */
#include "component_library/functionality/basic_rdm_tools.hpp"

#include "OmbrixLib/network.hpp"
#include "function_library/basic_func/network_basic_function.hpp"

namespace ombrix {

BasicRdmTools::BasicRdmTools(wxWindow* parent)
    : ModularBaseClass(parent, "BasicRdmTools") {
  TITLE = "Basic RDM Tools";
}

void BasicRdmTools::initialise(Handler discovery, Handler identify, Handler update, Handler save) {
  // An empty handler leaves the no-op default in place, so every bound event has something to
  // call.
  if (discovery) discovery_handler_ = std::move(discovery);
  if (identify) identify_handler_ = std::move(identify);
  if (update) update_handler_ = std::move(update);
  if (save) save_handler_ = std::move(save);
  setup_gui();
}

void BasicRdmTools::_setup_gui() {
  wxWindow* b = box();
  discovery_ = new wxButton(b, wxID_ANY, DISCOVERY, wxDefaultPosition, wxSize(120, -1));
  physical_ = new wxCheckBox(b, wxID_ANY, "Physical Order Discovery");
  count_ = new wxStaticText(b, wxID_ANY, std::string(DISCOVER_LABEL) + "0");
  identify_ = new wxCheckBox(b, wxID_ANY, "Identify On Selection");
  update_ = new wxButton(b, wxID_ANY, "Update from Luminaire", wxDefaultPosition, wxSize(170, -1));
  save_ = new wxButton(b, wxID_ANY, "Save to Luminaire", wxDefaultPosition, wxSize(170, -1));
  add_content_widget_next_row(discovery_.get());
  add_content_widget_next_col(physical_.get());
  add_content_widget_next_col(count_.get());
  add_content_widget_next_col(identify_.get());
  add_content_widget_next_col(update_.get());
  add_content_widget_next_col(save_.get());
  discovery_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_discovery_(); });
  // Copied into an atomic on each tick because perform_discovery reads it on the worker.
  physical_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { physical_mode_ = e.IsChecked(); });
  identify_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { identify_handler_(); });
  update_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { update_handler_(); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save_handler_(); });
}

void BasicRdmTools::on_discovery_() {
  if (!discovery_) return;
  if (discovery_->GetLabel() == DISCOVERY) {
    discovery_->SetLabel(STOP);
    // The Network's device list is rebuilt while discovery runs: nothing
    // may read it or write through it meanwhile.
    if (update_) update_->Disable();
    if (save_) save_->Disable();
    if (identify_) identify_->Disable();
    if (running_handler_) running_handler_(true);
    run_on_line([this] { discovery_handler_(); }, [this] { show_ready_(); });
  } else {
    // The second press only asks the line to stop; the button stays disabled until show_ready_
    // restores it.
    discovery_->Disable();
    line().stop();
  }
}

void BasicRdmTools::show_count(int n) {
  call_on_gui([this, n] {
    if (count_) count_->SetLabel(std::string(DISCOVER_LABEL) + std::to_string(n));
  });
}

int BasicRdmTools::perform_discovery() {
  // The count is reset before the run and set to the result after, e.g. "Discovered: 0" then
  // "Discovered: 12".
  show_count(0);
  int n = NetworkBasicFunction::instance(logger, dlg_).discovery(physical_mode_.load());
  show_count(n);
  set_ready();
  return n;
}

void BasicRdmTools::set_ready() {
  call_on_gui([this] { show_ready_(); });
}

void BasicRdmTools::show_ready_() {
  // The controls are weak references, which become null once the toolkit destroys them; then
  // nothing is restored.
  if (!discovery_ || !save_ || !update_) {
    logger->error("Error setting basic rdm tools ready: controls are gone");
    return;
  }
  // The host disables the whole frame while its discovery reads the table;
  // a discovery dropped then must not leave it so.
  enable(true);
  discovery_->SetLabel(DISCOVERY);
  discovery_->Enable();
  save_->Enable();
  update_->Enable();
  if (identify_) identify_->Enable();
  if (running_handler_) running_handler_(false);
}

bool BasicRdmTools::identify_checked() const { return identify_ && identify_->GetValue(); }

void BasicRdmTools::turn_off_identify() {
  if (identify_) identify_->SetValue(false);
  // The box is unticked at once on the GUI thread; the identify-off commands go out later on the
  // line, one per device.
  write_on_line("Identify OFF on every fixture", [this] {
    if (auto nwk = _network())
      for (const auto& d : nwk->get_devices()) d->set_identify(0);
  });
}

void BasicRdmTools::reset() {
  show_count(0);
  set_ready();
}

}  // namespace ombrix
