#include "ui/application/fixture_toolkit.hpp"

#include <chrono>
#include <future>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

FixtureToolKitPane::FixtureToolKitPane(wxWindow* parent)
    : OmbrixPanel(parent, TITLE, "FixtureToolKitPane") {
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
                     [this] { line().read([this] { table_refresh(); }); },
                     [this] { save(); });

  dmx_->set_chase_devices([this] { return table_->get_checked_devices(); });
  dmx_->set_chase_running_handler([this](bool running) {
    table_->basic_tool_ctrl().enable(!running);
    addr_->enable(!running);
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

bool FixtureToolKitPane::on_open() {
  table_->basic_tool_ctrl().set_ready();
  dmx_->open();
  line().read([this] { table_refresh(); });
  return true;
}

void FixtureToolKitPane::on_close() { dmx_->close(true); }

bool FixtureToolKitPane::working() const { return const_cast<FixtureToolKitPane*>(this)->line().busy(); }

void FixtureToolKitPane::table_refresh() {
  BusyContext busy("Fetching Device Detail...");
  std::vector<std::shared_ptr<Device>> devices;
  if (auto nwk = _network()) devices = nwk->get_devices();
  table_->update_table(devices);
  // The assistants work on the rows, however the fixtures were found.
  post_gui_([this] { set_assistants_(table_->table().rows() > 0); });
}

void FixtureToolKitPane::save() {
  std::vector<std::string> refused;
  auto rows = table_->capture_info(&refused);
  if (!rows.empty()) {
    // Each row is a write of its own (see save_rows): leaving the panel
    // finishes the row being written and leaves the others to a later Save.
    line().read([this, rows] { table_->save_to_fixtures(rows); },
                [this] {
                  logger->warn("Save to Luminaire stopped: the rows not written keep their edits");
                  table_->basic_tool_ctrl().set_ready();
                });
  }
  if (!refused.empty()) {
    std::string text = "These values are not sent (the light red cells say why):";
    for (const auto& r : refused) text += "\n" + r;
    dlg.showmsgbox("Not saved", text, DlgIcon::Warning);
  }
}

void FixtureToolKitPane::enable_assistants_(bool on) {
  post_gui_([this, on] { set_assistants_(on); });
}

void FixtureToolKitPane::set_assistants_(bool on) {
  dmx_->enable(on);
  addr_->enable(on);
}

void FixtureToolKitPane::discovery_handler_() {
  enable_assistants_(false);
  post_gui_([this] { table_->reset(true); });
  const auto started = std::chrono::steady_clock::now();
  table_->basic_tool_ctrl().perform_discovery();
  post_gui_([this] { table_->basic_tool_ctrl().enable(false); });
  table_refresh();
  post_gui_([this] { table_->basic_tool_ctrl().enable(true); });
  logger->info("Total time: {:.2f} seconds",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace ombrix

namespace ombrix {

void FixtureToolKitPane::addressing_handler_() {
  // A calculation on the GUI thread: nothing is sent until Save.
  auto rows = table_->get_info_snapshot();
  auto planned = addr_->perform_auto_address(rows);
  // Only addresses the plan changed go back (a refused plan changes none):
  // the other cells keep what they show.
  const std::string uid_key(DeviceTableHeaderName::UID), addr_key(DeviceTableHeaderName::DMX_ADDR);
  std::vector<RowValues> edits;
  for (std::size_t i = 0; i < planned.size() && i < rows.size(); ++i) {
    auto uid = planned[i].find(uid_key);
    auto addr = planned[i].find(addr_key);
    auto was = rows[i].find(addr_key);
    if (uid == planned[i].end() || addr == planned[i].end()) continue;
    if (was != rows[i].end() && *was == *addr) continue;
    edits.push_back({*uid, *addr});
  }
  table_->modified_table_data(edits);
  logger->info("Auto Addressing Complete");
}

}  // namespace ombrix
