#include "tests/gui_stitch/stitch_support.hpp"

#include <wx/uiaction.h>

#include <fstream>
#include <iterator>

#include "ui/common/logging_panel.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

namespace gui_stitch {

using namespace std::chrono_literals;
using ombrix::test::wx::send_command;

ombrix::Bytes pattern(std::size_t size, unsigned seed) {
  ombrix::Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

void write_bytes(const fs::path& path, const ombrix::Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ombrix::Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ombrix::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint16_t reference_crc(const std::uint8_t* data, std::size_t size) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

StitchBench::StitchBench() : folder_(ombrix::test::wx::make_temp_dir("gui_stitch")) {
  auto* f = new ombrix::MainFrame("OmbrixTool - stitcher under test", ombrix::BuildType::ENGINEERING, false);
  frame_ = f;
  presenter_->answer(false);
  ombrix::set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1000);
  f->Show();
  settle(200ms);

  const int id = ombrix::MENU_ITEM_INFO::get().ID_PRO_STITCH;
  EXPECT_TRUE(f->ProcessCommand(id)) << "the engineering edition has the stitcher";
  auto* main_pane = f->main_pane();
  EXPECT_TRUE(pump_all_until([&] {
    auto* p = main_pane->current_panel();
    return p && p == main_pane->cached_panel(id) && p->IsShown();
  })) << "the stitcher panel did not open";
  pane_ = dynamic_cast<ombrix::StitcherPane*>(main_pane->cached_panel(id));
  settle(100ms);
}

StitchBench::~StitchBench() {
  if (frame_) frame_->Destroy();
  settle(100ms);
  ombrix::set_dlg_presenter(nullptr);
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::set<std::string> StitchBench::names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::string StitchBench::log_view() {
  pump_all();
  return frame()->log_panel()->TextCtrl->GetValue().utf8_string();
}

void StitchBench::choose_application(const fs::path& path) {
  auto& selector = pane().application_selector();
  selector.set_dialog_runner([path](wxFileDialog&) { return std::vector<std::string>{path.string()}; });
  send_command(selector.button(), wxEVT_BUTTON);
  pump_all();
  ASSERT_EQ(selector.get_selection(), path.string());
}

void StitchBench::type_bootloader(const fs::path& path) {
  auto* field = pane().bootloader_selector().field();
  field->SetFocus();
  field->SetValue(wxString::FromUTF8(path.string()));
  pump_all();
  ASSERT_EQ(pane().bootloader_selector().get_selection(), path.string());
}

void StitchBench::click(wxWindow* radio) {
  wxUIActionSimulator sim;
  const wxRect r = radio->GetScreenRect();
  sim.MouseMove(r.x + 8, r.y + r.height / 2);
  settle(50ms);
  sim.MouseClick();
  settle(100ms);
}

bool StitchBench::idle() {
  return !pane().programming() && pane().program_button()->GetLabel() == ombrix::ProgramPanel::PROGRAM &&
         pane().program_button()->IsEnabled();
}

void StitchBench::program() {
  ASSERT_TRUE(idle());
  send_command(pane().program_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return idle(); }, 20s)) << "the run did not end";
  settle(100ms);
}

}  // namespace gui_stitch
