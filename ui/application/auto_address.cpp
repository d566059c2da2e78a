/*
 * Lays out the controls, then lets the Start button drive one of two jobs on the panel's line:
 * addressing_run_ (discover fixtures in wiring order, plan addresses, confirm, write them) or
 * reset_run_ (reset every fixture to address 1). The button label itself is the run state: START
 * means idle, STOP means a job was handed to the line. Worker code never touches widgets directly;
 * it posts closures through post_gui_, and those closures fill the table with add_row_, which
 * advances row_count_ until clear_rows_ sets it back to 0.
 */
#include "ui/application/auto_address.hpp"

#include <wx/stattext.h>

#include <algorithm>
#include <chrono>

#include "OmbrixLib/address_plan.hpp"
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

// Elapsed wall time on the monotonic clock, in seconds with a fraction, so a run of 1500 ms logs
// as 1.50.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

AutoAddressPane::AutoAddressPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "AutoAddressPane") {
  start_ = new wxButton(this, wxID_ANY, START);
  add_content_widget_next_row(start_);

  // wxRB_GROUP opens the radio group; reset_radio_, created next without the flag, joins it, so
  // choosing one clears the other.
  start_radio_ = new wxRadioButton(this, wxID_ANY, START_RADIO, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  add_content_widget_next_row(start_radio_);
  add_content_widget_next_col(new wxStaticText(this, wxID_ANY, START_LABEL));
  // The defaults lie inside the ranges checked on Start: 1 to 512 for the start address and 0 to
  // 512 for the increment.
  start_field_ = new wxTextCtrl(this, wxID_ANY, "1", wxDefaultPosition, TextCtrlSize::MEDIUM);
  add_content_widget_next_col(start_field_);
  add_content_widget_next_col(new wxStaticText(this, wxID_ANY, INCREMENT_LABEL));
  increment_field_ = new wxTextCtrl(this, wxID_ANY, "0", wxDefaultPosition, TextCtrlSize::MEDIUM);
  add_content_widget_next_col(increment_field_);
  termination_box_ = new wxCheckBox(this, wxID_ANY, "Termination");
  add_content_widget_next_col(termination_box_);

  reset_radio_ = new wxRadioButton(this, wxID_ANY, RESET_RADIO);
  add_content_widget_next_row(reset_radio_);
  progress_ = new wxStaticText(this, wxID_ANY, "");
  add_content_widget_next_row(progress_, 0, 1, wxALIGN_LEFT, wxGBSpan(1, 4));

  list_ = std::make_unique<CustomTableCtrl>(this, std::vector<std::string>{"UID", "Start Address", "Termination"},
                                            wxSize(ListCtrlSize::H_LARGE.GetWidth(), 360));
  list_->initialise();
  add_content_widget_next_row(list_->table(), 0, 2, wxEXPAND, wxGBSpan(15, 4));

  start_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_start_button_(); });
  start_radio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { on_radio_(start_radio_); });
  reset_radio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { on_radio_(reset_radio_); });
  // The run copies this flag when it starts, so ticking the box during a run does not change that
  // run.
  termination_box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { termination_ = e.IsChecked(); });
}

void AutoAddressPane::post_gui_(std::function<void()> fn) { line().on_gui(std::move(fn)); }

// The text is moved into the closure so the string lives on after the worker's call returns;
// Layout runs because the new label may be wider.
void AutoAddressPane::show_progress_(std::string text) {
  post_gui_([this, text = std::move(text)] {
    progress_->SetLabel(wxString::FromUTF8(text));
    Layout();
  });
}

// The start, increment and termination controls take input only in START mode; RESET needs none of
// them.
void AutoAddressPane::on_radio_(wxRadioButton* chosen) {
  logger->debug("{} is clicked from Radio Group", chosen->GetLabel().utf8_string());
  mode_ = chosen == reset_radio_ ? RADIO_BUTTON_STATE::RESET : RADIO_BUTTON_STATE::START;
  bool fields = mode_ == RADIO_BUTTON_STATE::START;
  start_field_->Enable(fields);
  increment_field_->Enable(fields);
  termination_box_->Enable(fields);
}

void AutoAddressPane::show_idle_() {
  start_->SetLabel(START);
  start_->Enable();
}

// The ArtNet check comes before Disable, so that early return leaves the button enabled; every
// other path re-enables it at the end.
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
        // parse_int is dereferenced only after strIntValue accepted the same text.
        int start = static_cast<int>(*ombrix::Validate::parse_int(start_text));
        int increment = static_cast<int>(*ombrix::Validate::parse_int(increment_text));
        start_->SetLabel(STOP);
        // termination_ is captured by value here. The second closure puts the button back to Start
        // and shows "Stopped". If validation fails, the label stays START and no job is queued.
        line().read([this, start, increment, t = termination_] { addressing_run_(start, increment, t); },
                     [this] {
                       show_idle_();
                       progress_->SetLabel("Stopped");
                     });
      }
    } else {
      start_->SetLabel(STOP);
      line().read([this] { reset_run_(); }, [this] {
        show_idle_();
        progress_->SetLabel("Stopped");
      });
    }
  } else {
    // Any label other than START means a job was handed to the line, so pressing the button stops
    // it.
    line().stop();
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
  show_progress_("Finding the fixtures in wiring order...");
  const auto started = std::chrono::steady_clock::now();
  auto& nbf = NetworkBasicFunction::instance(logger, dlg);
  int reached = 0;
  // Inside the callback, the last entry of devices() is taken as the fixture just reached; reached
  // counts the callbacks, so the third call shows "reached 3".
  nbf.discovery(true, termination, [this, &nbf, &reached] {
    auto uid = nbf.devices().back()->get_uid_str();
    show_progress_(fmt::format("Finding the fixtures in wiring order: reached {}", ++reached));
    post_gui_([this, uid] { add_row_({uid, "In Progress", NOT_DONE}); });
  });
  // Ends the run on the GUI thread with `text`, and warns with it when asked.
  auto end = [&](const std::string& text, bool warn) {
    show_progress_(text);
    if (warn) dlg.warning(text);
    logger->info("Total time for addressing: {:.2f} seconds", seconds_since(started));
    post_gui_([this] { show_idle_(); });
  };

  const auto outcome = nbf.last_physical_order();
  // ran is false when discovery found nothing, so the user is warned and nothing is written.
  if (!outcome.ran) return end("No fixture found on the line: no start address written.", true);
  const std::string summary = describe_chain_end(outcome);
  // Fixtures without relays cannot be put in wiring order, and addresses in
  // UID order would look like it: nothing is written.
  if (outcome.reverted) return end(summary, true);
  // Only the first outcome.addressed devices are written, capped at the list size so the iterator
  // stays in range: addressed 5 with 4 devices gives 4.
  std::vector<std::shared_ptr<Device>> chain(
      nbf.devices().begin(), nbf.devices().begin() + std::min<std::size_t>(outcome.addressed, nbf.devices().size()));
  if (chain.empty()) return end("No fixture was reached in wiring order: no start address written.", true);

  std::vector<AddressPlanRow> plan_rows;
  for (auto& d : chain) plan_rows.push_back({d->get_uid_str(), d->get_footprint(true)});
  // The planner takes each fixture's footprint; a refused plan stops the run before any write,
  // while a plan that only has warnings goes ahead and logs them.
  auto plan = AddressPlanner::plan(start, increment, plan_rows);
  if (plan.refused()) return end("Addresses not written, the plan does not fit:\n" + plan.summary(false), true);
  if (auto w = plan.summary(true); !w.empty()) logger->warn("{}", w);
  // A single fixture is written without asking; two or more need the user's yes.
  if (chain.size() > 1 &&
      !dlg.yesno(fmt::format("Write new start addresses to {} fixtures? Their present start addresses are "
                             "overwritten.",
                             chain.size()),
                 "Auto-Addressing", true)) {
    return end(fmt::format("Cancelled: no start address written to the {} fixtures.", chain.size()), false);
  }

  // The rows that discovery left as "In Progress" are cleared, so the table shows only the write
  // results.
  post_gui_([this] { clear_rows_(); });
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // stop_point is checked before each fixture, so Stop takes effect between writes, never inside
    // the write section.
    stop_point();
    const auto& d = chain[i];
    show_progress_(fmt::format("Writing start addresses: {} of {}", i + 1, chain.size()));
    bool ok = false;
    {
      PanelLine::WriteSection write("writing the start address of " + d->get_uid_str());
      ok = d->set_start_address(plan.addresses[i]);
    }
    // A failed write shows on its row, and how: a refusal, or no answer even
    // to the read-back (the fixture may or may not hold the address).
    if (!ok) logger->error("uid:{}: Set Start Address to {} Failed!", d->get_uid_str(), plan.addresses[i]);
    std::string shown = ok ? std::to_string(plan.addresses[i])
                           : fmt::format("{} ({})", plan.addresses[i], failure_word(d->last_write_error()));
    // Only the last fixture of a terminated chain gets Done: with 3 fixtures, row 3 shows Done and
    // rows 1 and 2 show Not Done.
    bool last = outcome.terminated && i + 1 == chain.size();
    post_gui_([this, uid = d->get_uid_str(), shown, last] { add_row_({uid, shown, last ? DONE : NOT_DONE}); });
  }
  // A broken chain turns the closing text into a warning dialog; otherwise the summary is only
  // logged. The count is pluralised: 1 gives "1 start address written.".
  const bool broken = chain_broken(outcome);
  if (!broken) logger->info("{}", summary);
  end(fmt::format("{} start address{} written. {}", chain.size(), chain.size() == 1 ? "" : "es", summary), broken);
}

void AutoAddressPane::reset_run_() {
  logger->info("Performing Reset Auto Addressing..");
  post_gui_([this] { clear_rows_(); });
  const auto started = std::chrono::steady_clock::now();
  auto& nbf = NetworkBasicFunction::instance(logger, dlg);
  // The device list is copied, so the loop works on a fixed set of fixtures.
  nbf.discovery(false);
  std::vector<std::shared_ptr<Device>> devices = nbf.devices();
  logger->info("Found {} devices to reset", devices.size());
  for (const auto& d : devices) {
    stop_point();
    const auto& uid = d->get_uid_str();
    // One write section covers both the relay reset and the address write of a fixture; stop_point
    // is checked only between fixtures.
    PanelLine::WriteSection write("resetting " + uid);
    if (d->reset_fixture_address()) logger->info("{}: Reset the Relay Successfully!", uid);
    else logger->info("{}: Reset the Relay Failed!", uid);
    if (d->set_start_address(1)) logger->info("{}: Set Start Address to 1 Successfully!\n", uid);
    else logger->info("{}: Set Start Address to 1 Failed!\n", uid);
    post_gui_([this, uid] { add_row_({uid, "1", DONE}); });
  }
  logger->info("Total time for resetting: {:.2f} seconds", seconds_since(started));
  show_progress_(fmt::format("{} fixture{} reset", devices.size(), devices.size() == 1 ? "" : "s"));
  post_gui_([this] { show_idle_(); });
  // The idle button is posted first, then the dialog asks for a power cycle.
  dlg.info("Please reset the Power before continuing..");
}

// Column 0 is skipped, so each row holds UID, start address and termination; there are no rows
// when the table is absent.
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
