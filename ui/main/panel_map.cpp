#include "ui/main/panel_map.hpp"

#include "ui/application/advance_rdmutility.hpp"
#include "ui/application/auto_address.hpp"
#include "ui/application/dmx_utility.hpp"
#include "ui/application/fixture_list.hpp"
#include "ui/application/fixture_setting.hpp"
#include "ui/application/fixture_toolkit.hpp"
#include "ui/application/pot_setting.hpp"
#include "ui/application/rdm_utility.hpp"
#include "ui/application/sip_test.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/program/lpc.hpp"
#include "ui/program/rdm.hpp"
#include "ui/program/stitcher.hpp"
#include "ui/program/uart.hpp"
#include "ui/settings/configuration.hpp"
#include "ui/settings/setting.hpp"
#include "ui/testjig/tb1100_panel.hpp"
#include "ui/testjig/tb2200_panel.hpp"
#include "ui/testjig/tb3300_panel.hpp"
#include "ui/testjig/tb4400aa_panel.hpp"
#include "ui/utility/config_reader.hpp"
#include "ui/utility/vantrel_panel.hpp"

namespace ombrix {

PanelMap default_panel_mapping() {
  const auto& ids = MENU_ITEM_INFO::get();
  PanelMap map;
  // One line per panel, as the panels arrive; an item without a line here
  // logs "No panel mapping found for event ID {id}" when chosen. Exit has
  // no panel: the frame handles it. The menus decide which editions reach
  // an entry.
  add<TB4400aaPanel>(map, ids.ID_TST_TB4400AA, "TB4400aaPanel");
  add<Tb1100Panel>(map, ids.ID_TB1100, "Tb1100Panel");
  add<TB2200Panel>(map, ids.ID_TB2200, "TB2200Panel");
  add<TB3300Panel>(map, ids.ID_TB3300, "TB3300Panel");
  add<FixtureListPane>(map, ids.ID_APP_FIXLIST, "FixtureListPane");
  add<DmxUtilityPane>(map, ids.ID_APP_DMXUTILITY, "DmxUtilityPane");
  add<FixtureToolKitPane>(map, ids.ID_APP_FIXTOOLS, "FixtureToolKitPane");
  add<AutoAddressPane>(map, ids.ID_APP_AUTOADDR, "AutoAddressPane");
  add<FixtureSetPane>(map, ids.ID_APP_FIXSET, "FixtureSetPane");
  add<PotSettingPane>(map, ids.ID_APP_POTSET, "PotSettingPane");
  add<SipTestPane>(map, ids.ID_APP_SIPTEST, "SipTestPane");
  add<ConfigurationPane>(map, ids.ID_OMB_CFG, "ConfigurationPane");
  add<VantrelPanel>(map, ids.ID_UTIL_VANTREL, "VantrelPanel");
  add<RdmPane>(map, ids.ID_PRO_RDM, "RdmPane");
  add<StitcherPane>(map, ids.ID_PRO_STITCH, "StitcherPane");
  add<RdmUtilityPane>(map, ids.ID_APP_RDMUTILITY, "RdmUtilityPane");
  add<ConfigReaderPane>(map, ids.ID_UTIL_CONF_READER, "ConfigReaderPane");
  add<SettingPane>(map, ids.ID_SETTING, "SettingPane");
  add<AdvanceRdmUtilityPane>(map, ids.ID_APP_ADVANCE_RDM_UTILITY, "AdvanceRdmUtilityPane");
  add<UartPane>(map, ids.ID_PRO_UART, "UartPane");
  add<LpcPane>(map, ids.ID_PRO_LPC, "LpcPane");
  return map;
}

}  // namespace ombrix
