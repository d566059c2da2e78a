#include "tests/gui_program/program_support.hpp"

#include <fstream>

#include "OmbrixLib/network.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_pane.hpp"

namespace gui_program {

using namespace std::chrono_literals;
using ombrix::Json;
using ombrix::OmbrixBackend;

ombrix::Bytes firmware_image(std::size_t size, const std::string& label) {
  ombrix::Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 7);
  for (std::size_t i = 0; i < 12; ++i) b[260 + i] = i < label.size() ? static_cast<std::uint8_t>(label[i]) : 0;
  return b;
}

void write_file(const std::filesystem::path& path, const ombrix::Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

Json quick_rdm_settings(bool debug_mode, int debug_files) {
  return Json{{"debug_fw_files", debug_files},
              {"debug_mode", debug_mode},
              {"gui_enabled", true},
              {"relay_open_delay_sec", 3},
              {"firmware_update",
               {{"erase_flash_delay_sec", 0.05},
                {"erase_retry_cnt", 3},
                {"data_resend_count", 3},
                {"launch_bt_erase_delay_sec", 0.05},
                {"send_data_delay_sec", 0.15}}}};
}

ProgramBench::ProgramBench() : folder_(ombrix::test::wx::make_temp_dir("gui_program")) {
  auto* f = new ombrix::MainFrame("OmbrixTool - programming panels under test", ombrix::BuildType::CUSTOMER, false);
  frame_ = f;
  presenter_->answer(false);
  ombrix::set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1000);
  f->Show();
  settle(200ms);
}

ProgramBench::~ProgramBench() {
  if (frame_) frame_->Destroy();
  settle(100ms);
  auto& backend = OmbrixBackend::instance();
  backend.update_network_list(false, false, false, false);
  backend.set_network(0);
  pump_all_until([&] { return !backend.switching(); });
  ombrix::set_dlg_presenter(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void ProgramBench::set_rdm_settings(const Json& section) {
  ASSERT_TRUE(OmbrixBackend::instance().config_reader().update("rdm_programming", section));
}

void ProgramBench::select_mk2() {
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(true, false, false, false);
  const auto& list = backend.network_list();
  std::size_t index = list.size();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].network && list[i].network->get_interface_type() == "DMX USB PRO MK2") index = i;
  ASSERT_LT(index, list.size()) << "the simulated Mk2 is listed";
  auto wanted = list[index].network;
  backend.set_network(static_cast<int>(index));
  ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() == wanted; }));
}

void ProgramBench::open_panel(int id) {
  ASSERT_TRUE(frame()->ProcessCommand(id));
  auto* pane = frame()->main_pane();
  ASSERT_TRUE(pump_all_until([&] {
    auto* p = pane->current_panel();
    return p && p == pane->cached_panel(id) && p->IsShown();
  })) << "panel " << id << " did not open";
  settle(100ms);
}

wxWindow* ProgramBench::current_panel() { return frame()->main_pane()->current_panel(); }

wxWindow* ProgramBench::cached_panel_(int id) { return frame()->main_pane()->cached_panel(id); }

std::shared_ptr<ombrix::Network> ProgramBench::network() { return OmbrixBackend::instance().network(); }

void click_cell(wxGrid* grid, int row, int col) {
  wxGridEvent event(grid->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, grid, row, col);
  grid->ProcessWindowEvent(event);
}

}  // namespace gui_program
