#include "ui/application/fixture_toolkit.hpp"

#include <chrono>
#include <future>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

FixtureToolKitPane::FixtureToolKitPane(wxWindow* parent)
    : OmbrixThreadPanel(parent, TITLE, "FixtureToolKitPane") {
  addr_box_ = new wxCheckBox(this, wxID_ANY, "Address Assistant");
  dmx_box_ = new wxCheckBox(this, wxID_ANY, "DMX Assistant");
  add_content_widget_next_row(addr_box_);
  add_content_widget_next_col(dmx_box_);

  addr_ = std::make_unique<AddrAssistant>(this);
  add_content_widget_next_row(addr_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 2));
  addr_->enable(false);
  addr_->show(false);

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
    post_gui_([this] {
      table_->basic_tool_ctrl().enable(false);
      addr_->enable(false);
    });
    dmx_->perform_chase(devices);
    post_gui_([this] {
      table_->basic_tool_ctrl().enable(true);
      addr_->enable(true);
    });
  });
  dmx_->set_post_chase_handler([this] {
    post_gui_([this] {
      table_->basic_tool_ctrl().enable(true);
      addr_->enable(true);
    });
  });

  addr_->initialise_arrangement([this] { table_->move_row(-1); }, [this] { table_->move_row(1); });
  addr_->set_auto_addr_handler([this] { addressing_handler_(); });

  addr_box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    addr_->show(e.IsChecked());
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
  post_gui_([this, on] {
    dmx_->enable(on);
    addr_->enable(on);
  });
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

namespace ombrix {

std::vector<RowValues> FixtureToolKitPane::snapshot_on_gui_() {
  auto result = std::make_shared<std::promise<std::vector<RowValues>>>();
  auto future = result->get_future();
  post_gui_([this, result] { result->set_value(table_->get_info_snapshot()); });
  while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) stop_point();
  return future.get();
}

void FixtureToolKitPane::addressing_handler_() {
  auto rows = snapshot_on_gui_();
  post_gui_([this] { dmx_->enable(false); });
  auto planned = addr_->perform_auto_address(rows);
  // Only the addresses go back: the other cells keep what they show.
  std::vector<RowValues> edits;
  for (const auto& r : planned) {
    auto uid = r.find(std::string(DeviceTableHeaderName::UID));
    auto addr = r.find(std::string(DeviceTableHeaderName::DMX_ADDR));
    if (uid != r.end() && addr != r.end()) edits.push_back({*uid, *addr});
  }
  post_gui_([this, edits] {
    table_->modified_table_data(edits);
    dmx_->enable(true);
  });
  logger->info("Auto Addressing Complete");
}

}  // namespace ombrix
