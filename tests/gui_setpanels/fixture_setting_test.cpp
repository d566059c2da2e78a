// The device settings panel against a simulated line of eight fixtures: the
// family's choices, one pass that writes every setting to every fixture
// (read back from the fixtures over RDM), a fixture that stops answering in
// the middle of the pass, and a family without fan or lengths with the
// power field's edge values.

#include <gtest/gtest.h>

#include <set>

#include "OmbrixLib/network.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "tests/gui_setpanels/setpanels_support.hpp"
#include "ui/application/fixture_setting.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_setpanels;
using namespace std::chrono_literals;
using ombrix::test::wx::send_command;

namespace {

const Json kFamilies = Json::parse(R"([
  {"linea 40": {"len_in_tenth": false, "max_len": 8, "fan_ctrl": false, "panel_type": {"Clear": 1, "Frosted": 2}}},
  {"graze 50": {"len_in_tenth": true, "max_len": 3, "fan_ctrl": true, "panel_type": {"Wide": 3, "Narrow": 1}}},
  {"beam 90": {"len_in_tenth": false, "max_len": 0, "fan_ctrl": false, "panel_type": {"Spot": 5}}}
])");

std::vector<std::string> choices(wxChoice* c) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < c->GetCount(); ++i) out.push_back(c->GetString(i).utf8_string());
  return out;
}

void choose(wxChoice* c, int index) {
  c->SetSelection(index);
  send_command(c, wxEVT_CHOICE, index);
  pump_all();
}

class FixtureSetPaneTest : public SetPanelBench {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OmbrixBackend::instance().config_reader().update("device_setting", kFamilies));
  }
  int id() const { return MENU_ITEM_INFO::get().ID_APP_FIXSET; }
  FixtureSetPane* pane() { return panel<FixtureSetPane>(id()); }
  void program() {
    ASSERT_TRUE(pane()->program_button()->IsEnabled());
    send_command(pane()->program_button(), wxEVT_BUTTON);
    EXPECT_FALSE(pane()->program_button()->IsEnabled());
    ASSERT_TRUE(pump_all_until([&] { return pane()->program_button()->IsEnabled() && !pane()->line().busy(); }, 120s));
    pump_all();
  }
};

}  // namespace

TEST(FixtureFamilies, ChoicesFollowTheConfiguration) {
  auto families = fixture_families(kFamilies);
  ASSERT_EQ(families.size(), 3u);
  EXPECT_EQ(families[0].lengths, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(families[1].lengths, (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(families[2].lengths.empty());
  EXPECT_TRUE(families[1].fan);
  EXPECT_EQ(family_display_name("graze 50"), "Graze 50");
  EXPECT_EQ(family_display_name("LINEA rgbw"), "Linea rgbw");
  struct Power {
    const char* text;
    std::optional<int> value;
  };
  for (const auto& p : {Power{"", 0}, Power{" 55 ", 55}, Power{"100", 100}, Power{"0", 0}, Power{"101", std::nullopt},
                        Power{"-1", std::nullopt}, Power{"5.5", std::nullopt}, Power{"abc", std::nullopt}})
    EXPECT_EQ(parse_power_text(p.text), p.value) << "'" << p.text << "'";
}

// Every setting reaches every fixture; the third fixture goes silent after
// its third acknowledged SET (the unlock, the length and the panel type):
// its row shows what failed and the pass goes on to the others.
TEST_F(FixtureSetPaneTest, OnePassWritesTheFamilyToEveryFixture) {
  start_line(8, {"--quit-fixture", "3", "--quit-after-sets", "3"});
  open_panel(id());
  auto* p = pane();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(choices(p->device_choice()), (std::vector<std::string>{"Linea 40", "Graze 50", "Beam 90"}));
  EXPECT_EQ(p->device_choice()->GetSelection(), 1);
  EXPECT_EQ(choices(p->panel_type_choice()), (std::vector<std::string>{"Narrow", "Wide"}));
  EXPECT_EQ(choices(p->length_choice()), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_TRUE(p->fan_choice()->IsEnabled());
  EXPECT_EQ(p->power_field()->GetValue(), "100");

  choose(p->length_choice(), 2);
  choose(p->panel_type_choice(), 1);
  choose(p->fan_choice(), 1);
  p->power_field()->ChangeValue("55");
  p->wow_field()->ChangeValue("WO-1234");
  p->model_field()->ChangeValue("Graze Test");
  program();

  auto rows = p->rows();
  ASSERT_EQ(rows.size(), 8u);
  // Rows follow the device list; they are matched by UID.
  std::set<std::string> listed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto uid = rows[i][0];
    listed.insert(uid);
    if (uid == uids()[2]) {
      EXPECT_NE(std::find(rows[i].begin(), rows[i].end(), "Failed"), rows[i].end()) << "the silent fixture's row";
      continue;
    }
    EXPECT_EQ(rows[i], (std::vector<std::string>{uid, "OK", "OK", "OK", "OK", "OK", "OK"}));
    // On the fixture itself.
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_fitting_length(); }), std::optional<int>(30)) << uid;
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_panel_type(); }), std::optional<int>(3)) << uid;
    EXPECT_NE(on_fixture(uid, [](Device& d) { return d.get_fan(); }).value_or(0), 0) << uid;
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_wow_id(); }), std::optional<std::string>("WO-1234")) << uid;
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_power_limit(); }), std::optional<int>(55)) << uid;
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_model_description(); }), "Graze Test") << uid;
  }
  EXPECT_EQ(listed, std::set<std::string>(uids().begin(), uids().end()));
  // The icons show the last fixture's results, as its row does.
  const auto& last = rows.back();
  const FixtureSetPane::Row shown[] = {FixtureSetPane::LENGTH, FixtureSetPane::PANEL_TYPE, FixtureSetPane::FAN,
                                       FixtureSetPane::WOW,    FixtureSetPane::MODEL,      FixtureSetPane::POWER};
  for (std::size_t c = 0; c < 6; ++c)
    EXPECT_EQ(p->icon(shown[c]), last[c + 1] == "OK" ? FixtureSetPane::Icon::TICK : FixtureSetPane::Icon::CROSS)
        << last[0] << " column " << c;
  save_shot("fixture_setting.png");
}

// A family without fan and lengths writes neither; a power that is not a
// whole number from 0 to 100 is a failed setting that never reaches the
// fixture, and an empty power field writes 0.
TEST_F(FixtureSetPaneTest, FamilyWithoutFanOrLengthAndThePowerField) {
  start_line(2);
  open_panel(id());
  auto* p = pane();
  choose(p->device_choice(), 2);
  EXPECT_FALSE(p->length_choice()->IsEnabled());
  EXPECT_EQ(p->length_choice()->GetCount(), 0u);
  EXPECT_FALSE(p->fan_choice()->IsEnabled());
  auto length_before = on_fixture(uids()[0], [](Device& d) { return d.get_fitting_length(); });
  ASSERT_TRUE(length_before);
  auto fan_before = on_fixture(uids()[0], [](Device& d) { return d.get_fan(); });

  p->power_field()->ChangeValue("150");
  program();
  EXPECT_EQ(p->icon(FixtureSetPane::POWER), FixtureSetPane::Icon::CROSS);
  EXPECT_EQ(p->icon(FixtureSetPane::PANEL_TYPE), FixtureSetPane::Icon::TICK);
  EXPECT_EQ(p->icon(FixtureSetPane::LENGTH), FixtureSetPane::Icon::NONE);
  EXPECT_EQ(p->icon(FixtureSetPane::FAN), FixtureSetPane::Icon::NONE);
  EXPECT_EQ(p->icon(FixtureSetPane::WOW), FixtureSetPane::Icon::NONE);
  for (const auto& uid : uids()) {
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_power_limit(); }), std::optional<int>(100)) << uid;
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_panel_type(); }), std::optional<int>(5)) << uid;
  }

  p->power_field()->ChangeValue("");
  program();
  EXPECT_EQ(p->icon(FixtureSetPane::POWER), FixtureSetPane::Icon::TICK);
  for (const auto& uid : uids()) {
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_power_limit(); }), std::optional<int>(0)) << uid;
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_fitting_length(); }), length_before) << uid;
    EXPECT_EQ(on_fixture(uid, [](Device& d) { return d.get_fan(); }), fan_before) << uid;
  }
}
