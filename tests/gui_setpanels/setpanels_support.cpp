#include "tests/gui_setpanels/setpanels_support.hpp"

#include "OmbrixLib/fixture_keys.hpp"
#include "OmbrixLib/network.hpp"
#include "header.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_pane.hpp"

namespace gui_setpanels {

using namespace std::chrono_literals;
using ombrix::OmbrixBackend;

SetPanelBench::SetPanelBench()
    : folder_(ombrix::test::wx::make_temp_dir("gui_setpanels")), old_cwd_(std::filesystem::current_path()) {
  // The fixtures' unlock key is found beside the build; the panels then
  // work in a folder of the test's own.
  if (!ombrix::FixtureKeys::pass_phrase_obfuscate())
    ombrix::FixtureKeys::set_pass_phrase_obfuscate(
        ombrix::FixtureKeys::load(std::filesystem::path(OMBRIX_BINARY_DIR) / ombrix::FixtureKeys::FILE_NAME));
  std::filesystem::current_path(folder_);
  // The edition decides which configuration sections exist.
  previous_build_ = ombrix::AppConfig::get_build();
  ombrix::AppConfig::set_build(ombrix::BuildType::ENGINEERING);
  auto* f = new ombrix::MainFrame("OmbrixTool - setting panels under test", ombrix::BuildType::ENGINEERING, false);
  frame_ = f;
  presenter_->answer(true);
  ombrix::set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1000);
  f->Show();
  settle(200ms);
}

SetPanelBench::~SetPanelBench() {
  if (frame_) frame_->Destroy();
  settle(100ms);
  auto& backend = OmbrixBackend::instance();
  backend.update_network_list(false, false, false, false);
  backend.set_network(0);
  pump_all_until([&] { return !backend.switching(); });
  ombrix::set_dlg_presenter(nullptr);
  sim_.reset();
  ombrix::AppConfig::set_build(previous_build_);
  std::filesystem::current_path(old_cwd_);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void SetPanelBench::start_line(int count, std::vector<std::string> extra) {
  std::vector<std::string> args{"--fixtures", std::to_string(count)};
  args.insert(args.end(), extra.begin(), extra.end());
  sim_ = std::make_unique<SimWidget>(mk2_port(), args);
  ASSERT_TRUE(sim_->ok());
  ASSERT_EQ(sim_->uids().size(), static_cast<std::size_t>(count));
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

void SetPanelBench::open_panel(int id) {
  ASSERT_TRUE(frame()->ProcessCommand(id));
  auto* pane = frame()->main_pane();
  ASSERT_TRUE(pump_all_until([&] {
    auto* p = pane->current_panel();
    return p && p == pane->cached_panel(id) && p->IsShown();
  })) << "panel " << id << " did not open";
  settle(100ms);
}

wxWindow* SetPanelBench::cached_panel_(int id) { return frame()->main_pane()->cached_panel(id); }

std::shared_ptr<ombrix::Network> SetPanelBench::network() { return OmbrixBackend::instance().network(); }

bool SetPanelBench::saw_box(const std::string& prefix) {
  for (const auto& b : presenter_->boxes())
    if (b.rfind(prefix, 0) == 0) return true;
  return false;
}

void SetPanelBench::save_shot(const std::string& name) {
  auto out = artifacts_dir() / "gui_panels" / name;
  EXPECT_TRUE(save_screenshot(frame(), out)) << out;
}

}  // namespace gui_setpanels
