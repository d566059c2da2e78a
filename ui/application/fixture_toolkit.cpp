#include "ui/application/fixture_toolkit.hpp"

#include <chrono>

#include "OmbrixLib/network.hpp"

namespace ombrix {

FixtureToolKitPane::FixtureToolKitPane(wxWindow* parent)
    : OmbrixThreadPanel(parent, TITLE, "FixtureToolKitPane") {
  addr_box_ = new wxCheckBox(this, wxID_ANY, "Address Assistant");
  dmx_box_ = new wxCheckBox(this, wxID_ANY, "DMX Assistant");
  add_content_widget_next_row(addr_box_);
  add_content_widget_next_col(dmx_box_);

  // The address assistant goes here when it is built; the row stays.
  addr_slot_ = new wxBoxSizer(wxHORIZONTAL);
  add_content_widget_next_row(addr_slot_, 0, 1, wxALIGN_LEFT, wxGBSpan(1, 2));

  dmx_ = std::make_unique<DMXAssistant>(this);
  add_content_widget_next_row(dmx_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 2));
  dmx_->enable(false);
  dmx_->show(false);

  table_ = std::make_unique<LuminareDetailTable>(this);
  add_content_widget_next_row(table_->component(), 0, 1, wxEXPAND, wxGBSpan(1, 2));
  table_->initialise([this] { discovery_handler_(); },
                     [this] { table_->switch_status_identify(table_->basic_tool_ctrl().identify_checked()); },
                     [this] { start_thread([this] { table_refresh(); }, "ToolkitRefresh"); },
                     [this] { save(); });

  dmx_->set_perform_chase_on_devices_handler([this] {
    auto devices = table_->get_checked_devices();
    post_gui_([this] { table_->basic_tool_ctrl().enable(false); });
    dmx_->perform_chase(devices);
    post_gui_([this] { table_->basic_tool_ctrl().enable(true); });
  });
  dmx_->set_post_chase_handler([this] { post_gui_([this] { table_->basic_tool_ctrl().enable(true); }); });

  addr_box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    addr_slot_->ShowItems(e.IsChecked());
    Layout();
    FitInside();
  });
  dmx_box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    dmx_->show(e.IsChecked());
    Layout();
    FitInside();
  });
}

bool FixtureToolKitPane::open() {
  table_->basic_tool_ctrl().set_ready();
  dmx_->open();
  start_thread([this] { table_refresh(); }, "ToolkitRefresh");
  return true;
}

bool FixtureToolKitPane::close(bool block) {
  dmx_->close(block);
  return OmbrixThreadPanel::close(block);
}

bool FixtureToolKitPane::working() const {
  auto t = thread();
  return t && t->is_alive();
}

void FixtureToolKitPane::table_refresh() {
  BusyContext busy("Fetching Device Detail...");
  std::vector<std::shared_ptr<Device>> devices;
  if (auto nwk = _network()) devices = nwk->get_devices();
  table_->update_table(devices);
}

void FixtureToolKitPane::save() {
  auto rows = table_->capture_info();
  if (rows.empty()) return;
  start_thread([this, rows] { table_->save_to_fixtures(rows); }, "ToolkitSave");
}

void FixtureToolKitPane::enable_assistants_(bool on) {
  post_gui_([this, on] { dmx_->enable(on); });
}

void FixtureToolKitPane::discovery_handler_() {
  enable_assistants_(false);
  post_gui_([this] { table_->reset(true); });
  const auto started = std::chrono::steady_clock::now();
  table_->basic_tool_ctrl().perform_discovery();
  post_gui_([this] { table_->basic_tool_ctrl().enable(false); });
  table_refresh();
  post_gui_([this] { table_->basic_tool_ctrl().enable(true); });
  enable_assistants_(true);
  logger->info("Total time: {:.2f} seconds",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace ombrix
