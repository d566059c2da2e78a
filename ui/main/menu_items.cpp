#include "ui/main/menu_items.hpp"

#include <wx/window.h>


namespace ombrix {

namespace {
int new_id() { return wxWindow::NewControlId(); }

constexpr BuildType M = BuildType::MANUFACTURING;
constexpr BuildType C = BuildType::CUSTOMER;
constexpr BuildType E = BuildType::ENGINEERING;

struct MenuEntry {
  std::optional<MenuItem> item;  // empty: separator
  std::vector<BuildType> editions;
};

bool offered(const MenuEntry& e, BuildType b) {
  for (BuildType x : e.editions)
    if (x == b) return true;
  return false;
}
}  // namespace

// Members are initialised in declaration order, which is menu order, so the
// ids come out ascending along the bar.
MENU_ITEM_INFO::MENU_ITEM_INFO()
    : ID_TST_TB4400AA(new_id()),
      ID_TB1100(new_id()),
      ID_TB2200(new_id()),
      ID_TB3300(new_id()),
      ID_EXIT(new_id()),
      ID_UTIL_CONF_READER(new_id()),
      ID_UTIL_VANTREL(new_id()),
      ID_APP_FIXTOOLS(new_id()),
      ID_APP_DMXUTILITY(new_id()),
      ID_APP_FIXLIST(new_id()),
      ID_APP_AUTOADDR(new_id()),
      ID_APP_FIXSET(new_id()),
      ID_APP_POTSET(new_id()),
      ID_APP_ADVANCE_RDM_UTILITY(new_id()),
      ID_APP_RDMUTILITY(new_id()),
      ID_APP_SIPTEST(new_id()),
      ID_PRO_RDM(new_id()),
      ID_PRO_UART(new_id()),
      ID_PRO_LPC(new_id()),
      ID_PRO_STITCH(new_id()),
      ID_OMB_CFG(new_id()),
      ID_SETTING(new_id()) {}

const MENU_ITEM_INFO& MENU_ITEM_INFO::get() {
  static const MENU_ITEM_INFO table;
  return table;
}

std::vector<int> MENU_ITEM_INFO::get_all_ids() const {
  return {ID_TST_TB4400AA, ID_TB1100,       ID_TB2200,        ID_TB3300,         ID_EXIT,
          ID_UTIL_CONF_READER, ID_UTIL_VANTREL, ID_APP_FIXTOOLS, ID_APP_DMXUTILITY, ID_APP_FIXLIST,
          ID_APP_AUTOADDR, ID_APP_FIXSET,   ID_APP_POTSET,    ID_APP_ADVANCE_RDM_UTILITY, ID_APP_RDMUTILITY,
          ID_APP_SIPTEST,  ID_PRO_RDM,      ID_PRO_UART,      ID_PRO_LPC,        ID_PRO_STITCH,
          ID_OMB_CFG,      ID_SETTING};
}

std::vector<MenuLayout> menu_bar_layout(BuildType build_type) {
  const auto& m = MENU_ITEM_INFO::get();
  struct Menu {
    const char* label;
    std::vector<MenuEntry> entries;
  };
  const Menu menus[] = {
      {"&Testjig",
       {{m.tb4400AA_test(), {M, E}},
        {m.tb1100_test(), {M, E}},
        {m.tb2200_test(), {M, E}},
        {m.tb3300_test(), {M, E}},
        {std::nullopt, {M, E}},
        {m.exit(), {M, E}}}},
      {"&Utility", {{m.config_reader(), {M, C, E}}, {m.vantrel(), {M, C, E}}}},
      {"&Application",
       {{m.fixture_tools(), {C, E}},
        {m.dmx_utility(), {C, E}},
        {m.fixture_list(), {C, E}},
        {m.auto_address(), {C, E}},
        {m.fixture_setting(), {E}},
        {m.pot_setting(), {E}},
        {m.advanced_rdm(), {E}},
        {m.rdm_utility(), {E}},
        {m.sip_test(), {E}}}},
      {"&Programming",
       {{m.program_via_rdm(), {C, E}},
        {m.program_via_uart(), {C, E}},
        {m.program_via_lpc(), {E}},
        {m.stitcher(), {E}}}},
      {"&Settings", {{m.configuration(), {M, C, E}}, {m.setting(), {M, C, E}}}},
  };

  std::vector<MenuLayout> out;
  for (const auto& menu : menus) {
    MenuLayout layout{menu.label, {}};
    bool has_item = false;
    for (const auto& e : menu.entries) {
      if (!offered(e, build_type)) continue;
      layout.items.push_back(e.item);
      has_item = has_item || e.item.has_value();
    }
    if (has_item) out.push_back(std::move(layout));
  }
  return out;
}

}  // namespace ombrix
