/*
 * Backs the Address Assistant's three controls. The "^" and "v" buttons only call the callbacks
 * the host passes in. "Address in Order" checks the two fields, stores them as Settings under a
 * mutex and then calls the host's handler. The host later passes the table rows to
 * perform_auto_address(), which reads each row's UID and footprint, asks AddressPlanner for a plan
 * from the stored settings, and either fills "DMX Addr" or shows why it refused.
 */
#include "component_library/functionality/addressing_assistance.hpp"

#include <wx/stattext.h>

#include "OmbrixLib/address_plan.hpp"
#include "OmbrixLib/validation.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {
constexpr const char* UID_COL = "UID";
constexpr const char* FOOTPRINT_COL = "Footprint";
constexpr const char* DMX_ADDR_COL = "DMX Addr";

// A footprint cell: a number, or text holding one; anything else is unknown.
int footprint_of(const AddrRow& row) {
  auto it = row.find(FOOTPRINT_COL);
  if (it == row.end() || it->second.is_null()) return -1;
  if (it->second.is_number_integer()) return it->second.get<int>();
  if (it->second.is_string())
    if (auto v = Validate::parse_int(it->second.get<std::string>())) return static_cast<int>(*v);
  return -1;
}

// A missing or non-string UID cell becomes an empty string, so every row still yields one
// AddressPlanRow and the plan's indices stay aligned with the rows.
std::string uid_of(const AddrRow& row) {
  auto it = row.find(UID_COL);
  return it != row.end() && it->second.is_string() ? it->second.get<std::string>() : std::string();
}
}  // namespace

ArrangementCtrl::ArrangementCtrl(wxWindow* parent) : ModularBaseClass(parent, "ArrangementCtrl") { setup_gui(); }

void ArrangementCtrl::_setup_gui() {
  up_ = new wxButton(box(), wxID_ANY, "^", wxDefaultPosition, ButtonSize::MEDIUM);
  down_ = new wxButton(box(), wxID_ANY, "v", wxDefaultPosition, ButtonSize::MEDIUM);
  add_content_widget_next_row(up_);
  add_content_widget_next_row(down_);
  up_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_up_(); });
  down_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_down_(); });
}

// A null callback is replaced by a no-op, so a click never invokes an empty std::function.
void ArrangementCtrl::initialise(std::function<void()> up, std::function<void()> down) {
  on_up_ = up ? std::move(up) : [] {};
  on_down_ = down ? std::move(down) : [] {};
}

AddrFixture::AddrFixture(wxWindow* parent)
    : ModularBaseClass(parent, "AddrFixture"), dlg_(parent) {
  // TITLE is set before setup_gui() runs.
  TITLE = "Calculate Address Order";
  setup_gui();
}

void AddrFixture::_setup_gui() {
  first_ = new wxTextCtrl(box(), wxID_ANY, "", wxDefaultPosition, TextCtrlSize::SMALL);
  increment_ = new wxTextCtrl(box(), wxID_ANY, "", wxDefaultPosition, TextCtrlSize::SMALL);
  termination_ = new wxCheckBox(box(), wxID_ANY, "Termination");
  button_ = new wxButton(box(), wxID_ANY, ADDRESS_IN_ORDER, wxDefaultPosition, ButtonSize::BIG);
  add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, "1st Address"), 0, wxALIGN_CENTER_VERTICAL);
  add_content_widget_next_col(first_);
  add_content_widget_next_col(termination_);
  add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, "Incremented By"), 0, wxALIGN_CENTER_VERTICAL);
  add_content_widget_next_col(increment_);
  add_content_widget_next_col(button_);
  button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_button_(); });
}

std::optional<AddrFixture::Settings> AddrFixture::settings() const {
  std::lock_guard lk(settings_mutex_);
  return settings_;
}

void AddrFixture::on_button_() {
  button_->Disable();
  // Only the "Address in Order" label starts a plan; under any other label the click falls through
  // to show_idle().
  if (button_->GetLabel() == ADDRESS_IN_ORDER) {
    Validate check(&dlg_);
    auto first_text = first_->GetValue().utf8_string();
    auto increment_text = increment_->GetValue().utf8_string();
    bool ok = check.strIntValue(first_text, AddressPlanner::FIRST_SLOT, AddressPlanner::LAST_SLOT, "1st Address");
    // An empty increment skips its check and leaves Settings::increment empty, which means each
    // address follows the previous row's footprint.
    if (ok && !increment_text.empty())
      ok = check.strIntValue(increment_text, -AddressPlanner::MAX_INCREMENT, AddressPlanner::MAX_INCREMENT,
                             "Increment Value");
    if (ok) {
      {
        // settings() takes the same mutex, so a reader on another thread sees either the old
        // Settings or the complete new one. parse_int is dereferenced only after strIntValue has
        // accepted the text.
        std::lock_guard lk(settings_mutex_);
        settings_ = Settings{static_cast<int>(*Validate::parse_int(first_text)), std::nullopt};
        if (!increment_text.empty()) settings_->increment = static_cast<int>(*Validate::parse_int(increment_text));
      }
      logger->info("\n\n==== Start Addressing the fixtures:");
      // The handler is called directly from the click, and show_idle() runs once it returns.
      handler_();
    }
  }
  show_idle();
}

void AddrFixture::show_idle() {
  button_->SetLabel(ADDRESS_IN_ORDER);
  button_->Enable();
  termination_->Enable();
  first_->Enable();
  increment_->Enable();
}

AddrAssistant::AddrAssistant(wxWindow* parent) : ModularBaseClass(parent, "AddrAssistant"), dlg_(parent) {
  TITLE = "Address Assistant";
  setup_gui();
}

void AddrAssistant::_setup_gui() {
  arrangement_ = std::make_unique<ArrangementCtrl>(box());
  fixture_ = std::make_unique<AddrFixture>(box());
  add_content_widget_next_row(arrangement_->component(), 0, wxALIGN_CENTER_VERTICAL);
  add_content_widget_next_col(fixture_->component());
}

void AddrAssistant::initialise_arrangement(std::function<void()> up, std::function<void()> down) {
  arrangement_->initialise(std::move(up), std::move(down));
}

void AddrAssistant::set_auto_addr_handler(std::function<void()> handler) {
  fixture_->set_auto_addr_handler(std::move(handler));
}

void AddrAssistant::enable(bool on) {
  ModularBaseClass::enable(on);
  arrangement_->enable(on);
  fixture_->enable(on);
}

std::vector<AddrRow> AddrAssistant::perform_auto_address(std::vector<AddrRow> rows) {
  // Before any click has stored settings, the defaults apply: first address 1, no increment.
  auto settings = fixture_->settings().value_or(AddrFixture::Settings{});
  AddressPlan plan;
  {
    BusyContext busy("Calculating device addressing..");
    std::vector<AddressPlanRow> in;
    for (const auto& r : rows) in.push_back({uid_of(r), footprint_of(r)});
    plan = AddressPlanner::plan(settings.first, settings.increment, in);
  }
  // A refused plan leaves the rows untouched, and the caller gets back exactly what it passed in.
  if (plan.refused()) {
    dlg_.error("Addresses not filled in: the plan does not fit.\n" + plan.summary(false));
  } else {
    // The addresses are assigned by index, so row i of the input gets plan.addresses[i].
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i][DMX_ADDR_COL] = plan.addresses[i];
    if (auto w = plan.summary(true); !w.empty()) dlg_.warning("Addresses filled in, but check them:\n" + w);
  }
  return rows;
}

}  // namespace ombrix
