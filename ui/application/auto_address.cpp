#include "ui/application/auto_address.hpp"

#include <wx/stattext.h>

#include <chrono>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "OmbrixLib/validation.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {
constexpr const char* START_RADIO = "Start Auto Address";
constexpr const char* RESET_RADIO = "Reset Auto Address";
constexpr const char* NOT_DONE = "Not Done";
constexpr const char* DONE = "Done";

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

AutoAddressPane::AutoAddressPane(wxWindow* parent) : OmbrixThreadPanel(parent, TITLE, "AutoAddressPane") {
  start_ = new wxButton(this, wxID_ANY, START);
  add_content_widget_next_row(start_);

  start_radio_ = new wxRadioButton(this, wxID_ANY, START_RADIO, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  add_content_widget_next_row(start_radio_);
  add_content_widget_next_col(new wxStaticText(this, wxID_ANY, START_LABEL));
  start_field_ = new wxTextCtrl(this, wxID_ANY, "1", wxDefaultPosition, TextCtrlSize::MEDIUM);
  add_content_widget_next_col(start_field_);
  add_content_widget_next_col(new wxStaticText(this, wxID_ANY, INCREMENT_LABEL));
  increment_field_ = new wxTextCtrl(this, wxID_ANY, "0", wxDefaultPosition, TextCtrlSize::MEDIUM);
  add_content_widget_next_col(increment_field_);
  termination_box_ = new wxCheckBox(this, wxID_ANY, "Termination");
  add_content_widget_next_col(termination_box_);

  reset_radio_ = new wxRadioButton(this, wxID_ANY, RESET_RADIO);
  add_content_widget_next_row(reset_radio_);

  list_ = std::make_unique<CustomTableCtrl>(this, std::vector<std::string>{"UID", "Start Address", "Termination"},
                                            wxSize(ListCtrlSize::H_LARGE.GetWidth(), 360));
  list_->initialise();
  add_content_widget_next_row(list_->table(), 0, 2, wxEXPAND, wxGBSpan(15, 4));

  start_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_start_button_(); });
  start_radio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { on_radio_(start_radio_); });
  reset_radio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { on_radio_(reset_radio_); });
  termination_box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { termination_ = e.IsChecked(); });
}

void AutoAddressPane::post_gui_(std::function<void()> fn) { CallAfter(std::move(fn)); }

void AutoAddressPane::on_radio_(wxRadioButton* chosen) {
  logger->debug("{} is clicked from Radio Group", chosen->GetLabel().utf8_string());
  mode_ = chosen == reset_radio_ ? RADIO_BUTTON_STATE::RESET : RADIO_BUTTON_STATE::START;
  bool fields = mode_ == RADIO_BUTTON_STATE::START;
  start_field_->Enable(fields);
  increment_field_->Enable(fields);
  termination_box_->Enable(fields);
}

void AutoAddressPane::after_thread_stops() {
  post_gui_([this] { start_->SetLabel(START); });
}

void AutoAddressPane::on_start_button_() {
  auto nwk = _network();
  if (nwk && nwk->is_artnet()) {
    logger->info("Auto Addressing is currently not supported in ArtNet Mode!");
    return;
  }
  start_->Disable();
  if (start_->GetLabel() == START) {
    if (mode_ == RADIO_BUTTON_STATE::START) {
      ombrix::Validate check(&dlg);
      auto start_text = start_field_->GetValue().utf8_string();
      auto increment_text = increment_field_->GetValue().utf8_string();
      // Both are checked, so the user learns of both mistakes at once.
      bool start_ok = check.strIntValue(start_text, 1, 512, START_LABEL);
      bool increment_ok = check.strIntValue(increment_text, 0, 512, INCREMENT_LABEL);
      if (start_ok && increment_ok) {
        int start = static_cast<int>(*ombrix::Validate::parse_int(start_text));
        int increment = static_cast<int>(*ombrix::Validate::parse_int(increment_text));
        start_->SetLabel(STOP);
        start_thread([this, start, increment, t = termination_] { addressing_run_(start, increment, t); }, "AutoAddressWorker");
      }
    } else {
      start_->SetLabel(STOP);
      start_thread([this] { reset_run_(); }, "AutoAddressWorker");
    }
  } else {
    stop_threads(false);
  }
  start_->Enable();
}

void AutoAddressPane::clear_rows_() {
  list_->reset();
  row_count_ = 0;
}

void AutoAddressPane::add_row_(CustomTableCtrl::Row row) { list_->update_row(row_count_++, row); }

void AutoAddressPane::addressing_run_(int start, int increment, bool termination) {
  logger->info("Performing Start Auto Addressing..");
  post_gui_([this] { clear_rows_(); });
  const auto started = std::chrono::steady_clock::now();
  auto& nbf = NetworkBasicFunction::instance(logger, dlg);
  nbf.discovery(true, termination, [this, &nbf] {
    auto uid = nbf.devices().back()->get_uid_str();
    post_gui_([this, uid] { add_row_({uid, "In Progress", NOT_DONE}); });
  });

  const auto outcome = nbf.last_physical_order();
  std::vector<std::shared_ptr<Device>> devices = nbf.devices();
  post_gui_([this] { clear_rows_(); });
  int address = start;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    stop_point();
    const auto& d = devices[i];
    // A failed write shows on its row, and how: a refusal, or no answer even
    // to the read-back (the fixture may or may not hold the address).
    bool ok = d->set_start_address(address);
    if (!ok) logger->error("uid:{}: Set Start Address to {} Failed!", d->get_uid_str(), address);
    std::string shown =
        ok ? std::to_string(address) : fmt::format("{} ({})", address, failure_word(d->last_write_error()));
    bool last = outcome.terminated && i + 1 == devices.size();
    post_gui_([this, uid = d->get_uid_str(), shown, last] { add_row_({uid, shown, last ? DONE : NOT_DONE}); });
    address += increment;
  }

  if (outcome.ran) {
    auto summary = describe_chain_end(outcome);
    if (chain_broken(outcome)) dlg.warning(summary);
    else logger->info("{}", summary);
  }
  logger->info("Total time for addressing: {:.2f} seconds", seconds_since(started));
  after_thread_stops();
}

void AutoAddressPane::reset_run_() {
  logger->info("Performing Reset Auto Addressing..");
  post_gui_([this] { clear_rows_(); });
  const auto started = std::chrono::steady_clock::now();
  auto& nbf = NetworkBasicFunction::instance(logger, dlg);
  nbf.discovery(false);
  std::vector<std::shared_ptr<Device>> devices = nbf.devices();
  logger->info("Found {} devices to reset", devices.size());
  for (const auto& d : devices) {
    stop_point();
    const auto& uid = d->get_uid_str();
    if (d->reset_fixture_address()) logger->info("{}: Reset the Relay Successfully!", uid);
    else logger->info("{}: Reset the Relay Failed!", uid);
    if (d->set_start_address(1)) logger->info("{}: Set Start Address to 1 Successfully!\n", uid);
    else logger->info("{}: Set Start Address to 1 Failed!\n", uid);
    post_gui_([this, uid] { add_row_({uid, "1", DONE}); });
  }
  logger->info("Total time for resetting: {:.2f} seconds", seconds_since(started));
  after_thread_stops();
  dlg.info("Please reset the Power before continuing..");
}

std::vector<std::vector<std::string>> AutoAddressPane::rows() const {
  std::vector<std::vector<std::string>> out;
  auto* t = list_->table();
  if (!t) return out;
  for (long r = 0; r < t->GetItemCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 1; c < t->GetColumnCount(); ++c) row.push_back(t->GetItemText(r, c).utf8_string());
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace ombrix
