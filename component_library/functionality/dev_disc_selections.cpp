/*
 * Provides discovery and fixture selection. The Discovery button turns into Stop while the host's
 * discovery handler runs on this module's line. A drop-down is filled from the Network's device
 * list, and Refresh calls the selection handler. Device lists are read on the line and handed to
 * the GUI thread, which rebuilds the drop-down only when the list differs from the one shown.
 * get_selection maps the drop-down index back onto that shown list, so the two must change
 * together.
 */
#include "component_library/functionality/dev_disc_selections.hpp"

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "function_library/basic_func/network_basic_function.hpp"

namespace ombrix {

DeviceDiscSelection::DeviceDiscSelection(wxWindow* parent)
    : ModularBaseClass(parent, "DeviceDiscSelection") {
  TITLE = "Device Discovery";
}

// A null handler keeps the no-op default, so the bound lambdas can call the handlers without
// checking them.
void DeviceDiscSelection::initialise(Handler discovery, Handler selection) {
  if (discovery) discovery_handler_ = std::move(discovery);
  if (selection) selection_handler_ = std::move(selection);
  setup_gui();
}

void DeviceDiscSelection::_setup_gui() {
  wxWindow* b = box();
  choice_ = new wxChoice(b, wxID_ANY, wxDefaultPosition, wxSize(360, -1));
  physical_ = new wxCheckBox(b, wxID_ANY, "Physical Order Discovery");
  discovery_ = new wxButton(b, wxID_ANY, DISCOVERY);
  refresh_ = new wxButton(b, wxID_ANY, "Refresh");
  // Stays disabled until update_dropdown_ has at least one fixture to list.
  choice_->Disable();
  add_content_widget_next_row(choice_.get());
  add_content_widget_next_col(physical_.get());
  add_content_widget_next_col(discovery_.get());
  add_content_widget_next_col(refresh_.get());
  discovery_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_discovery_(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    logger->info("Refreshing info for selected devices...");
    selection_handler_();
  });
  choice_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { selection_handler_(); });
  // Stored atomically because perform_discovery reads it on the worker.
  physical_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { physical_mode_ = e.IsChecked(); });
}

void DeviceDiscSelection::on_discovery_() {
  if (!discovery_) return;
  // The label doubles as the state: "Discovery" starts a run, and any other label stops the line.
  // Stop also disables the button until show_ready_ relabels it and enables it again.
  if (discovery_->GetLabel() == DISCOVERY) {
    discovery_->SetLabel(STOP);
    if (refresh_) refresh_->Disable();
    run_on_line([this] { discovery_handler_(); }, [this] { show_ready_(); });
  } else {
    discovery_->Disable();
    line().stop();
  }
}

void DeviceDiscSelection::perform_discovery() {
  NetworkBasicFunction::instance(logger, dlg_).discovery(physical_mode_.load());
  // The entries name each fixture's model, read here on the worker.
  std::vector<std::shared_ptr<Device>> devices;
  if (auto nwk = _network()) devices = nwk->get_devices();
  std::vector<std::string> texts;
  for (const auto& d : devices) texts.push_back(d->get_uid_str() + " (" + d->get_model_description() + ")");
  call_on_gui([this, devices, texts] {
    update_dropdown_(devices, texts);
    show_ready_();
  });
}

void DeviceDiscSelection::set_ready() {
  // The device list is read on the line, where discovery rebuilds it.
  run_on_line([this] {
    std::vector<std::shared_ptr<Device>> devices;
    if (auto nwk = _network()) devices = nwk->get_devices();
    call_on_gui([this, devices] {
      update_dropdown_(devices, {});
      show_ready_();
    });
  });
}

void DeviceDiscSelection::show_ready_() {
  if (!discovery_ || !refresh_) return;
  discovery_->SetLabel(DISCOVERY);
  discovery_->Enable();
  refresh_->Enable();
}

void DeviceDiscSelection::update_dropdown_(std::vector<std::shared_ptr<Device>> devices, std::vector<std::string> texts) {
  wxChoice* choice = choice_.get();
  if (!choice) return;
  // Equal shared_ptrs in the same order mean nothing to redraw, which also keeps the user's
  // current choice.
  if (devices == shown_) {
    logger->debug("No change in device list. No need to update.");
    return;
  }
  choice->Clear();
  shown_ = std::move(devices);
  if (shown_.empty()) {
    choice->Disable();
    return;
  }
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    std::string text;
    if (i < texts.size()) {
      text = texts[i];
    } else {
      auto model = shown_[i]->get_attribute(DeviceAttr::DEV_MODEL_DESC);
      text = shown_[i]->get_uid_str() + " (" + (model.is_string() ? model.get<std::string>() : std::string()) + ")";
    }
    choice->Append(wxString::FromUTF8(text));
  }
  // "All Devices" appears only for two or more fixtures, and the last entry is selected. Three
  // fixtures give four entries with index 3, "All Devices", chosen; one fixture gives index 0.
  if (shown_.size() > 1) choice->Append(ALL_DEVICES);
  choice->SetSelection(static_cast<int>(choice->GetCount()) - 1);
  choice->Enable();
}

std::vector<std::shared_ptr<Device>> DeviceDiscSelection::get_selection() const {
  wxChoice* choice = choice_.get();
  if (!choice) return {};
  int sel = choice->GetSelection();
  if (sel == wxNOT_FOUND) return {};
  // An index equal to shown_.size() is the "All Devices" entry appended after the fixtures.
  if (shown_.size() > 1 && sel == static_cast<int>(shown_.size())) return shown_;
  if (sel < static_cast<int>(shown_.size())) return {shown_[static_cast<std::size_t>(sel)]};
  return {};
}

}  // namespace ombrix
