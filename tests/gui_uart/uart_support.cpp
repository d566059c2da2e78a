#include "tests/gui_uart/uart_support.hpp"

#include <stdlib.h>
#include <wx/combobox.h>
#include <wx/uiaction.h>

#include <fstream>
#include <iterator>

#include "backend/config_reader.hpp"
#include "header.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/config_templates/default_settings.hpp"
#include "component_library/custom_popup.hpp"
#include "ui/common/logging_panel.hpp"
#include "ui/main/main_pane.hpp"

namespace gui_uart {

using namespace std::chrono_literals;
using ombrix::OmbrixBackend;
using ombrix::test::wx::send_command;

void declare_ports() {
  const auto& p = isp_port();
  ::setenv("OMBRIX_PORTS", (p.product + "|" + p.serial + "|" + p.link.string()).c_str(), 1);
}

ombrix::Bytes firmware(std::size_t size, unsigned seed) {
  ombrix::Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 7;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 16);
  }
  std::uint32_t sum = 0;
  for (int w = 0; w < 7; ++w)
    sum += b[w * 4] | (b[w * 4 + 1] << 8) | (b[w * 4 + 2] << 16) | (static_cast<std::uint32_t>(b[w * 4 + 3]) << 24);
  const std::uint32_t check = 0u - sum;
  for (int k = 0; k < 4; ++k) b[28 + k] = static_cast<std::uint8_t>(check >> (8 * k));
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

bool all_blank(const ombrix::Bytes& bytes) {
  return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

std::unique_ptr<ombrix::test::SimProcess> start_chip(const fs::path& flash_file, std::vector<std::string> extra) {
  std::vector<std::string> args{"--device", "lpc-isp", "--part", "LPC1114", "--flash-file", flash_file.string(),
                                "--link",   isp_port().link.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<ombrix::test::SimProcess>(args);
}

ProgrammingBench::ProgrammingBench()
    : folder_(ombrix::test::wx::make_temp_dir("gui_uart")), previous_build_(ombrix::AppConfig::get_build()) {
  // The edition decides which settings sections exist (the LPC one only in
  // the engineering edition).
  ombrix::AppConfig::set_build(ombrix::BuildType::ENGINEERING);
  auto* f = new ombrix::MainFrame("OmbrixTool - programming panels under test", ombrix::BuildType::ENGINEERING, false);
  frame_ = f;
  presenter_->answer(true);
  ombrix::set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1000);
  f->Show();
  settle(200ms);
}

ProgrammingBench::~ProgrammingBench() {
  if (frame_) frame_->Destroy();
  settle(100ms);
  auto& backend = OmbrixBackend::instance();
  backend.update_network_list(false, false, false, false);
  backend.set_network(0);
  pump_all_until([&] { return !backend.switching(); });
  ombrix::set_dlg_presenter(nullptr);
  ombrix::AppConfig::set_build(previous_build_);
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

ombrix::ProgramPanel* ProgrammingBench::open_panel(int id) {
  EXPECT_TRUE(frame()->ProcessCommand(id));
  auto* pane = frame()->main_pane();
  EXPECT_TRUE(pump_all_until([&] {
    auto* p = pane->current_panel();
    return p && p == pane->cached_panel(id) && p->IsShown();
  })) << "panel " << id << " did not open";
  settle(100ms);
  return dynamic_cast<ombrix::ProgramPanel*>(pane->cached_panel(id));
}

std::string ProgrammingBench::log_view() {
  pump_all();
  return frame()->log_panel()->TextCtrl->GetValue().utf8_string();
}

void ProgrammingBench::select_vantrel() {
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(false, false, true, false);
  const auto& list = backend.network_list();
  std::size_t index = list.size();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].network && list[i].network->is_vantrel()) index = i;
  ASSERT_LT(index, list.size()) << "the declared Vantrel device is listed";
  auto wanted = list[index].network;
  backend.set_network(static_cast<int>(index));
  ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() == wanted; }));
}

std::shared_ptr<ombrix::Network> ProgrammingBench::network() { return OmbrixBackend::instance().network(); }

void ProgrammingBench::configure(const std::string& section, const ombrix::Json& changes) {
  auto& reader = OmbrixBackend::instance().config_reader();
  ombrix::Json content = section == "uart_programming" ? reader.get_uart_config() : reader.get_lpc_config();
  // A section the user's file does not hold yet starts from the defaults.
  if (content.empty()) content = ombrix::DefaultSettings::get_config(section);
  for (auto it = changes.begin(); it != changes.end(); ++it) content[it.key()] = it.value();
  ASSERT_TRUE(reader.update(section, content)) << section;
}

void ProgrammingBench::choose_file(ombrix::FirmwareFileSelection& selector, const fs::path& path) {
  selector.set_dialog_runner([path](wxFileDialog&) { return std::vector<std::string>{path.string()}; });
  send_command(selector.button(), wxEVT_BUTTON);
  pump_all();
  ASSERT_EQ(selector.get_selection(), path.string());
}

void ProgrammingBench::click(wxWindow* control) {
  wxUIActionSimulator sim;
  const wxRect r = control->GetScreenRect();
  sim.MouseMove(r.x + 8, r.y + r.height / 2);
  settle(50ms);
  sim.MouseClick();
  settle(100ms);
}

void ProgrammingBench::pick(wxComboBox* box, const std::string& text) {
  ASSERT_NE(box->FindString(wxString::FromUTF8(text), true), wxNOT_FOUND) << text;
  box->SetStringSelection(wxString::FromUTF8(text));
  send_command(box, wxEVT_COMBOBOX, box->GetSelection(), box->GetStringSelection());
  pump_all();
}

void ProgrammingBench::answer_reminder(bool proceed) {
  // Looks for the reminder once its modal loop runs, and works it as the
  // user would: its Proceed button, or the window closed.
  auto look = std::make_shared<std::function<void(int)>>();
  *look = [this, proceed, look](int tries) {
    for (auto* w : wxTopLevelWindows) {
      auto* popup = dynamic_cast<ombrix::CustomPopup*>(w);
      if (!popup || !popup->IsModal()) continue;
      ++reminders_shown_;
      if (proceed) send_command(popup->proceed_button(), wxEVT_BUTTON);
      else popup->Close();
      return;
    }
    if (tries > 0) wxTheApp->CallAfter([look, tries] { (*look)(tries - 1); });
  };
  wxTheApp->CallAfter([look] { (*look)(200); });
}

bool ProgrammingBench::idle(ombrix::ProgramPanel& pane) {
  return !pane.programming() && pane.program_button()->GetLabel() == ombrix::ProgramPanel::PROGRAM &&
         pane.program_button()->IsEnabled();
}

void ProgrammingBench::program(ombrix::ProgramPanel& pane, std::chrono::seconds limit) {
  ASSERT_TRUE(idle(pane));
  send_command(pane.program_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return idle(pane); }, limit)) << "the run did not end";
  settle(100ms);
}

}  // namespace gui_uart
