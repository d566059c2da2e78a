#include "tests/gui_program/program_support.hpp"

#include <fstream>

#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"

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
  open_window(ombrix::BuildType::CUSTOMER, "OmbrixTool - programming panels under test", false);
}

ProgramBench::~ProgramBench() {
  close_window();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void ProgramBench::set_rdm_settings(const Json& section) {
  ASSERT_TRUE(OmbrixBackend::instance().config_reader().update("rdm_programming", section));
}

void click_cell(wxGrid* grid, int row, int col) {
  wxGridEvent event(grid->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, grid, row, col);
  grid->ProcessWindowEvent(event);
}

}  // namespace gui_program
