#pragma once
// The items of the main window's menu bar: their ids, labels and the help
// texts the status bar shows, and which edition offers which item.
//
// Ids are new unique toolkit ids, allocated once, the first time the table
// is asked for (on the GUI thread, once the toolkit runs).

#include <optional>
#include <string>
#include <vector>

#include "header.hpp"

namespace ombrix {

struct MenuItem {
  int id;
  std::string label;  // with "&" before the mnemonic letter
  std::string help;   // shown in the status bar while the item is highlighted
};

class MENU_ITEM_INFO {
 public:
  // The process-wide table.
  static const MENU_ITEM_INFO& get();

  // Testjig
  const int ID_TST_TB4400AA, ID_TB1100, ID_TB2200, ID_TB3300, ID_EXIT;
  // Utility
  const int ID_UTIL_CONF_READER, ID_UTIL_VANTREL;
  // Application
  const int ID_APP_FIXTOOLS, ID_APP_DMXUTILITY, ID_APP_FIXLIST, ID_APP_AUTOADDR, ID_APP_FIXSET, ID_APP_POTSET,
      ID_APP_ADVANCE_RDM_UTILITY, ID_APP_RDMUTILITY, ID_APP_SIPTEST;
  // Programming
  const int ID_PRO_RDM, ID_PRO_UART, ID_PRO_LPC, ID_PRO_STITCH;
  // Settings
  const int ID_OMB_CFG, ID_SETTING;

  MenuItem tb4400AA_test() const { return {ID_TST_TB4400AA, "&TB-4400AA", " TB-4400AA"}; }
  MenuItem tb1100_test() const { return {ID_TB1100, "&TB-1100", " TB-1100"}; }
  MenuItem tb2200_test() const { return {ID_TB2200, "&TB-2200 Led Board", " TB-2200 Led Board"}; }
  MenuItem tb3300_test() const { return {ID_TB3300, "&TB-3300 F Control Board", " TB-3300 F Control Board"}; }
  MenuItem exit() const { return {ID_EXIT, "&Exit", " Terminate the program"}; }

  MenuItem config_reader() const { return {ID_UTIL_CONF_READER, "&Config Reader", " Device PIDs Config Reader"}; }
  MenuItem vantrel() const { return {ID_UTIL_VANTREL, "&Vantrel", " Vantrel Details"}; }

  MenuItem fixture_tools() const { return {ID_APP_FIXTOOLS, "&Device ToolKit", " Device ToolKit"}; }
  MenuItem dmx_utility() const { return {ID_APP_DMXUTILITY, "&DMX Utility", "Provides Dmx control"}; }
  MenuItem fixture_list() const { return {ID_APP_FIXLIST, "&Device List", "Device Discover and List"}; }
  MenuItem auto_address() const { return {ID_APP_AUTOADDR, "&Auto-Address", "Auto addressing"}; }
  MenuItem fixture_setting() const { return {ID_APP_FIXSET, "&Device Setting", "Device settings"}; }
  MenuItem pot_setting() const { return {ID_APP_POTSET, "&Pot-Setting", "Pot setting"}; }
  MenuItem advanced_rdm() const {
    return {ID_APP_ADVANCE_RDM_UTILITY, "&Advance RDM Utility", " Provides Rdm control"};
  }
  MenuItem rdm_utility() const { return {ID_APP_RDMUTILITY, "&RDM Utility", " Provides Rdm control"}; }
  MenuItem sip_test() const { return {ID_APP_SIPTEST, "&SIP Test", " Performs SIP Test"}; }

  MenuItem program_via_rdm() const { return {ID_PRO_RDM, "&via RDM", " RDM programming"}; }
  MenuItem program_via_uart() const { return {ID_PRO_UART, "&via UART", " UART programming"}; }
  MenuItem program_via_lpc() const { return {ID_PRO_LPC, "&via LPC", " LPC programming"}; }
  MenuItem stitcher() const { return {ID_PRO_STITCH, "&Firmware Stitcher", " Firmware Stitcher for LPC and ATSAM"}; }

  MenuItem configuration() const { return {ID_OMB_CFG, "&Network Configuration", " OmbrixTool Configuration"}; }
  MenuItem setting() const { return {ID_SETTING, "&Settings", " OmbrixTool Settings"}; }

  // The 22 ids above, in menu order.
  std::vector<int> get_all_ids() const;

 private:
  MENU_ITEM_INFO();
};

// One menu of the bar as an edition shows it; an empty item is a separator.
struct MenuLayout {
  std::string label;
  std::vector<std::optional<MenuItem>> items;
};

// The menus of `build_type` in bar order (Testjig, Utility, Application,
// Programming, Settings); a menu without items in that edition is left out.
std::vector<MenuLayout> menu_bar_layout(BuildType build_type);

}  // namespace ombrix
