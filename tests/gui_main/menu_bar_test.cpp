/*
 * Checks the main window's menu bar for each edition. bar_contents flattens a live bar into titles
 * and "label|help" lines, so that whole menus compare against the constant tables below, listed
 * per edition in bar order. Other tests check the shared id table (22 distinct ids outside the
 * toolkit's standard range, matching labels and help in the bar) and that highlighting an item
 * puts its help in the status bar.
 */
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <set>
#include <string>
#include <vector>

#include "tests/gui_main/gui_main_support.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using gui_main::FrameUnderTest;

namespace {

// One line per menu entry as the bar shows it: "label|help", "---" for a separator.
struct ExpectedMenu {
  std::string title;
  std::vector<std::string> entries;
};

// Walks menus by index and their items in order, so a missing, extra or reordered entry shows up
// as a mismatch.
std::vector<ExpectedMenu> bar_contents(wxMenuBar* bar) {
  std::vector<ExpectedMenu> out;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    ExpectedMenu menu{bar->GetMenuLabel(i).utf8_string(), {}};
    for (wxMenuItem* item : bar->GetMenu(i)->GetMenuItems()) {
      if (item->IsSeparator()) {
        menu.entries.push_back("---");
      } else {
        // GetItemLabel keeps the & mnemonic marker and help texts keep any leading space, so the
        // tables must match them character for character.
        menu.entries.push_back(item->GetItemLabel().utf8_string() + "|" + item->GetHelp().utf8_string());
      }
    }
    out.push_back(menu);
  }
  return out;
}

// Shared by the manufacturing and engineering cases; Exit sits after the only separator.
const ExpectedMenu kTestjig{"&Testjig",
                            {"&TB-4400AA| TB-4400AA", "&TB-1100| TB-1100", "&TB-2200 Led Board| TB-2200 Led Board",
                             "&TB-3300 F Control Board| TB-3300 F Control Board", "---",
                             "&Exit| Terminate the program"}};
const ExpectedMenu kUtility{"&Utility", {"&Config Reader| Device PIDs Config Reader", "&Vantrel| Vantrel Details"}};
// The customer edition gets the first four Application entries; the full list adds five more after
// them in this order.
const ExpectedMenu kApplicationCustomer{"&Application",
                                        {"&Device ToolKit| Device ToolKit", "&DMX Utility|Provides Dmx control",
                                         "&Device List|Device Discover and List", "&Auto-Address|Auto addressing"}};
const ExpectedMenu kApplicationFull{
    "&Application",
    {"&Device ToolKit| Device ToolKit", "&DMX Utility|Provides Dmx control", "&Device List|Device Discover and List",
     "&Auto-Address|Auto addressing", "&Device Setting|Device settings", "&Pot-Setting|Pot setting",
     "&Advance RDM Utility| Provides Rdm control", "&RDM Utility| Provides Rdm control",
     "&SIP Test| Performs SIP Test"}};
const ExpectedMenu kProgrammingCustomer{"&Programming", {"&via RDM| RDM programming", "&via UART| UART programming"}};
const ExpectedMenu kProgrammingFull{"&Programming",
                                    {"&via RDM| RDM programming", "&via UART| UART programming",
                                     "&via LPC| LPC programming",
                                     "&Firmware Stitcher| Firmware Stitcher for LPC and ATSAM"}};
const ExpectedMenu kSettings{"&Settings",
                             {"&Network Configuration| OmbrixTool Configuration", "&Settings| OmbrixTool Settings"}};

}  // namespace

// Each edition's menu bar holds exactly the menus, items, labels, help texts,
// separators and order of its edition, and nothing else.
TEST(MenuBar, EachEditionShowsExactlyItsMenus) {
  struct Case {
    BuildType build;
    std::vector<ExpectedMenu> menus;
  };
  const Case cases[] = {
      {BuildType::CUSTOMER, {kUtility, kApplicationCustomer, kProgrammingCustomer, kSettings}},
      {BuildType::MANUFACTURING, {kTestjig, kUtility, kSettings}},
      {BuildType::ENGINEERING, {kTestjig, kUtility, kApplicationFull, kProgrammingFull, kSettings}},
  };
  for (const auto& c : cases) {
    // Tags failures with the edition, since each loop pass builds a separate frame.
    SCOPED_TRACE(std::string(edition_text(c.build)));
    // The frame is destroyed at the end of each pass, before the next edition's frame is built.
    FrameUnderTest frame(c.build);
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    auto shown = bar_contents(bar);
    // ASSERT ends this pass before the indexing below when the menu counts differ.
    ASSERT_EQ(shown.size(), c.menus.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].title, c.menus[i].title);
      EXPECT_EQ(shown[i].entries, c.menus[i].entries) << c.menus[i].title;
    }
  }
}

// The items of the bar carry the table's ids; the 22 ids are distinct, stay
// the same from one window to the next, and none collides with the
// toolkit's standard ids.
TEST(MenuBar, ItemIdsAreTheTablesUniqueIds) {
  const auto& m = MENU_ITEM_INFO::get();
  const auto ids = m.get_all_ids();
  ASSERT_EQ(ids.size(), 22u);
  // A set drops duplicates, so a size that is still 22 proves the ids distinct.
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 22u);
  for (int id : ids) EXPECT_FALSE(id >= wxID_LOWEST && id <= wxID_HIGHEST) << id;
  // The same address from two calls shows that get() hands out one shared instance.
  EXPECT_EQ(&MENU_ITEM_INFO::get(), &m);

  FrameUnderTest frame(BuildType::ENGINEERING);
  wxMenuBar* bar = frame->GetMenuBar();
  // Looked up in the engineering bar, the only edition whose case lists all five menus.
  const MenuItem sample[] = {m.tb4400AA_test(), m.exit(), m.vantrel(), m.fixture_list(), m.sip_test(),
                             m.stitcher(), m.setting()};
  for (const auto& item : sample) {
    wxMenuItem* found = bar->FindItem(item.id);
    ASSERT_NE(found, nullptr) << item.label;
    EXPECT_EQ(found->GetItemLabel().utf8_string(), item.label);
    EXPECT_EQ(found->GetHelp().utf8_string(), item.help);
  }
}

// Highlighting a menu item shows its help text in the status bar.
TEST(MenuBar, HighlightedItemShowsItsHelpInTheStatusBar) {
  const auto& m = MENU_ITEM_INFO::get();
  FrameUnderTest frame(BuildType::ENGINEERING);
  wxStatusBar* status = frame->GetStatusBar();
  ASSERT_NE(status, nullptr);
  for (const auto& item : {m.fixture_list(), m.tb3300_test(), m.stitcher(), m.configuration(), m.exit()}) {
    // The highlight event is built by hand and sent through the frame's own handlers, then pumped,
    // so no real mouse movement is needed.
    wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, item.id);
    highlight.SetEventObject(frame.get());
    frame->ProcessWindowEvent(highlight);
    gui_main::pump();
    EXPECT_EQ(status->GetStatusText(0).utf8_string(), item.help) << item.label;
  }
}
