// The Advance RDM Utility panel against a simulated Mk2 line of 8 fixtures:
// the parameter list of the first fixture, its filter, and raw GET and SET
// of a chosen parameter, each write read back from the fixture over RDM.

#include <gtest/gtest.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/pids/standard_pids.hpp"
#include "tests/gui_rdmpanels/rdmpanels_support.hpp"
#include "ui/application/advance_rdmutility.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_rdmpanels;
using namespace std::chrono_literals;

TEST(HexInput, TwoDigitValuesSeparatedByOneSpace) {
  struct Case {
    const char* text;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"", Bytes{}},
      {"0x01", Bytes{0x01}},
      {"00 2a FF", Bytes{0x00, 0x2A, 0xFF}},
      {"0x00 0x2A", Bytes{0x00, 0x2A}},
      {"1", std::nullopt},
      {"001", std::nullopt},
      {"00  01", std::nullopt},
      {"0g", std::nullopt},
      {"00,01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex_input(c.text), c.bytes) << "'" << c.text << "'";
}

namespace {

class AdvanceRdmTest : public RdmBench {
 protected:
  AdvanceRdmUtilityPane* open_and_discover() {
    select_mk2();
    const int id = MENU_ITEM_INFO::get().ID_APP_ADVANCE_RDM_UTILITY;
    open_panel(id);
    auto* p = panel<AdvanceRdmUtilityPane>(id);
    if (!p) return nullptr;
    EXPECT_FALSE(p->search_field()->IsEnabled());
    EXPECT_FALSE(p->get_set().enabled());
    click(p->discovery_button(), wxEVT_BUTTON);
    EXPECT_EQ(p->discovery_button()->GetLabel(), "Stop");
    EXPECT_TRUE(pump_all_until([&] { return !p->line().busy() && p->discovery_button()->GetLabel() == "Discovery"; },
                               120s));
    settle(50ms);
    return p;
  }
  void idle(AdvanceRdmUtilityPane* p) {
    ASSERT_TRUE(pump_all_until([&] { return !p->line().busy(); }, 60s));
    settle(50ms);
  }
  static long row_of(AdvanceRdmUtilityPane* p, uint16_t pid) {
    const auto& shown = p->shown();
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i] == pid) return static_cast<long>(i);
    return -1;
  }
};

}  // namespace

// The list holds every parameter the first fixture supports, in upper case;
// the filter keeps the rows that contain its text and clearing it shows all.
TEST_F(AdvanceRdmTest, ListsTheFirstFixturesParametersAndFiltersThem) {
  auto* p = open_and_discover();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->current_fixture(), nullptr);
  EXPECT_EQ(p->current_fixture()->get_uid(), network()->get_devices().front()->get_uid());
  auto fx = fixture_side(*network(), p->current_fixture()->get_uid());
  const auto supported = off_gui([fx] { return fx->get_supported_pids(); });
  ASSERT_FALSE(supported.empty());
  EXPECT_EQ(p->parameters().size(), supported.size());
  const int all = p->parameter_list()->GetItemCount();
  EXPECT_EQ(all, static_cast<int>(supported.size()));
  EXPECT_TRUE(p->search_field()->IsEnabled());
  EXPECT_TRUE(p->get_set().enabled());

  type_into(p->search_field(), "dmx");
  settle(50ms);
  const int filtered = p->parameter_list()->GetItemCount();
  EXPECT_GT(filtered, 0);
  EXPECT_LT(filtered, all);
  for (int r = 0; r < filtered; ++r)
    EXPECT_NE(p->parameter_list()->GetItemText(r).utf8_string().find("DMX"), std::string::npos);
  for (const auto& param : p->parameters())
    if (param.description.find("DMX") != std::string::npos) EXPECT_GE(row_of(p, param.pid), 0) << param.description;
  type_into(p->search_field(), "");
  settle(50ms);
  EXPECT_EQ(p->parameter_list()->GetItemCount(), all);
}

// SET of the start address with typed hex data reaches the fixture; GET
// shows the reply's bytes; input that is not two-digit hex sends nothing.
TEST_F(AdvanceRdmTest, RawSetAndGetOfAChosenParameter) {
  auto* p = open_and_discover();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->current_fixture(), nullptr);
  auto fx = fixture_side(*network(), p->current_fixture()->get_uid());
  type_into(p->search_field(), "start");
  settle(50ms);
  const long row = row_of(p, StandardPIDs::E120_DMX_START_ADDRESS);
  ASSERT_GE(row, 0);
  select_row(p->parameter_list(), row);
  settle(50ms);
  EXPECT_EQ(p->get_set().pid(), std::optional<uint16_t>(StandardPIDs::E120_DMX_START_ADDRESS));
  EXPECT_FALSE(p->description()->GetValue().IsEmpty());

  auto& gs = p->get_set();
  gs.set_button()->SetValue(true);
  click(gs.set_button(), wxEVT_RADIOBUTTON);
  EXPECT_EQ(gs.action(), "set");
  type_into(gs.input(), "0x01 0x2C");
  click(gs.save_button(), wxEVT_BUTTON);
  idle(p);
  EXPECT_EQ(gs.response()->GetValue(), "Success");
  EXPECT_EQ(off_gui([fx] { return fx->get_start_address(); }), 300);

  gs.get_button()->SetValue(true);
  click(gs.get_button(), wxEVT_RADIOBUTTON);
  EXPECT_EQ(gs.action(), "get");
  type_into(gs.input(), "");
  click(gs.save_button(), wxEVT_BUTTON);
  idle(p);
  EXPECT_EQ(gs.response()->GetValue(), "[01 2C]");

  const size_t before = presenter_->boxes().size();
  gs.set_button()->SetValue(true);
  click(gs.set_button(), wxEVT_RADIOBUTTON);
  type_into(gs.input(), "1 2C");
  click(gs.save_button(), wxEVT_BUTTON);
  idle(p);
  ASSERT_EQ(presenter_->boxes().size(), before + 1);
  EXPECT_EQ(presenter_->boxes().back(), std::string("Error: ") + GetSetActionCtrl::INVALID_INPUT);
  EXPECT_EQ(off_gui([fx] { return fx->get_start_address(); }), 300) << "invalid input wrote something";
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "advance_rdm_utility_panel.png");
}
