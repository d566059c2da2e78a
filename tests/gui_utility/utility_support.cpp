#include "tests/gui_utility/utility_support.hpp"

#include <stdlib.h>

#include "OmbrixLib/network.hpp"

namespace gui_utility {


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
  open_window(ombrix::BuildType::CUSTOMER, "OmbrixTool - utility panels under test", false);
}

void UtilityBench::select(bool vantrel) {
  select_interface(!vantrel, vantrel, [vantrel](const ombrix::Network& n) {
    return vantrel ? n.is_vantrel() : n.get_interface_type() == "DMX USB PRO MK2";
  });
}

}  // namespace gui_utility
