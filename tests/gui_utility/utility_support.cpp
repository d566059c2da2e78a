#include "tests/gui_utility/utility_support.hpp"

#include <stdlib.h>

#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_pane.hpp"

namespace gui_utility {

using namespace std::chrono_literals;
using ombrix::OmbrixBackend;

void declare_ports() {
  std::string ports;
  for (const auto* w : {&vantrel_port(), &mk2_port()}) {
    if (!ports.empty()) ports += ";";
    ports += w->product + "|" + w->serial + "|" + w->link.string();
  }
  ::setenv("OMBRIX_PORTS", ports.c_str(), 1);
}

std::unique_ptr<ombrix::test::SimProcess> start_vantrel(std::vector<std::string> extra) {
  std::vector<std::string> args{"--device", "vantrel", "--link", vantrel_port().link.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<ombrix::test::SimProcess>(args);
}

UtilityBench::UtilityBench() {
  auto* f = new ombrix::MainFrame("OmbrixTool - utility panels under test", ombrix::BuildType::CUSTOMER, false);
  frame_ = f;
  presenter_->answer(false);
  ombrix::set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1000);
  f->Show();
  settle(200ms);
}

UtilityBench::~UtilityBench() {
  if (frame_) frame_->Destroy();
  settle(100ms);
  auto& backend = OmbrixBackend::instance();
  backend.update_network_list(false, false, false, false);
  backend.set_network(0);
  pump_all_until([&] { return !backend.switching(); });
  ombrix::set_dlg_presenter(nullptr);
}

void UtilityBench::select(bool vantrel) {
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(!vantrel, false, vantrel, false);
  const auto& list = backend.network_list();
  std::size_t index = list.size();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].network && (vantrel ? list[i].network->is_vantrel()
                                     : list[i].network->get_interface_type() == "DMX USB PRO MK2"))
      index = i;
  ASSERT_LT(index, list.size()) << "the declared interface is listed";
  auto wanted = list[index].network;
  backend.set_network(static_cast<int>(index));
  ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() == wanted; }));
}

void UtilityBench::open_panel(int id) {
  ASSERT_TRUE(frame()->ProcessCommand(id));
  auto* pane = frame()->main_pane();
  ASSERT_TRUE(pump_all_until([&] {
    auto* p = pane->current_panel();
    return p && p == pane->cached_panel(id) && p->IsShown();
  })) << "panel " << id << " did not open";
  settle(100ms);
}

wxWindow* UtilityBench::cached_panel_(int id) { return frame()->main_pane()->cached_panel(id); }

std::shared_ptr<ombrix::Network> UtilityBench::network() { return OmbrixBackend::instance().network(); }

}  // namespace gui_utility
