// The RDM Utility panel against a simulated Mk2 line of 8 fixtures, driven
// through its real controls; every write is read back from the fixtures
// over RDM by objects of the test's own.

#include <gtest/gtest.h>
#include <wx/tglbtn.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "tests/gui_rdmpanels/rdmpanels_support.hpp"
#include "ui/application/rdm_utility.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_rdmpanels;
using namespace std::chrono_literals;

namespace {

class RdmUtilityTest : public RdmBench {
 protected:
  using RdmBench::RdmBench;
  RdmUtilityPane* open() {
    select_mk2();
    const int id = MENU_ITEM_INFO::get().ID_APP_RDMUTILITY;
    open_panel(id);
    auto* p = panel<RdmUtilityPane>(id);
    EXPECT_NE(p, nullptr);
    return p;
  }
  void idle(RdmUtilityPane* p) {
    ASSERT_TRUE(pump_all_until([&] { return !p->refreshing() && !p->line().busy(); }, 120s));
    settle(50ms);
  }
  void discover(RdmUtilityPane* p) {
    click(p->selection().discovery_button(), wxEVT_BUTTON);
    ASSERT_TRUE(pump_all_until([&] { return p->selection().dropdown()->GetCount() == 9; }, 120s));
    idle(p);
  }
  static void set_field(SlidersModularClass& m, const std::string& label, int value) {
    type_into(m.slider(label).field, std::to_string(value));
  }
  // The drop-down entry of the fixture with this UID text.
  static int entry_of(RdmUtilityPane* p, const std::string& uid) {
    auto* box = p->selection().dropdown();
    for (unsigned i = 0; i < box->GetCount(); ++i)
      if (box->GetString(i).utf8_string().rfind(uid, 0) == 0) return static_cast<int>(i);
    return -1;
  }
};

}  // namespace

// With "All Devices" chosen the modules show the first fixture's values, and
// each "Set" writes every fixture of the line.
TEST_F(RdmUtilityTest, AllDevicesRefreshShowsTheFirstAndSetWritesEveryFixture) {
  auto* p = open();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->channel_scaling().enabled()) << "modules wait for a fixture";
  discover(p);
  auto* box = p->selection().dropdown();
  EXPECT_EQ(box->GetStringSelection(), "All Devices");
  EXPECT_TRUE(p->channel_scaling().enabled());
  EXPECT_TRUE(p->temperature().enabled());

  auto fx = fixtures();
  ASSERT_EQ(fx.size(), 8u);
  auto first = fx.front();
  auto limit = off_gui([first] { return first->get_power_limit(); });
  ASSERT_TRUE(limit.has_value());
  EXPECT_EQ(p->power_limit().slider(PowerLimitCtrl::POWER_LIMIT).slider->GetValue(), *limit);
  auto scales = off_gui([first] { return first->get_channel_scale(); });
  ASSERT_TRUE(scales && scales->size() == 5);
  EXPECT_EQ(p->channel_scaling().slider(ChannelScalingCtrl::CHANNEL_LABELS[0]).slider->GetValue(), (*scales)[0]);

  const std::vector<int> wanted{10, 20, 30, 40, 50};
  for (size_t i = 0; i < wanted.size(); ++i)
    set_field(p->channel_scaling(), ChannelScalingCtrl::CHANNEL_LABELS[i], wanted[i]);
  click(p->channel_scaling().set_button(), wxEVT_BUTTON);
  set_field(p->power_limit(), PowerLimitCtrl::POWER_LIMIT, 64);
  click(p->power_limit().set_button(), wxEVT_BUTTON);
  set_field(p->output_response(), OutputRespCtrl::SMOOTHNESS, 7);
  click(p->output_response().set_button(), wxEVT_BUTTON);
  idle(p);

  for (const auto& f : fx) {
    auto got = off_gui([f] {
      return std::tuple{f->get_channel_scale(), f->get_power_limit(), f->get_output_response_time()};
    });
    EXPECT_EQ(std::get<0>(got), (Bytes{10, 20, 30, 40, 50})) << f->get_uid_str();
    EXPECT_EQ(std::get<1>(got), 64) << f->get_uid_str();
    EXPECT_EQ(std::get<2>(got), 7) << f->get_uid_str();
    EXPECT_TRUE(cap_.contains("Set Channel Scale on the device: " + f->get_uid_str() + " Successful"));
  }
  EXPECT_TRUE(presenter_->boxes().empty()) << presenter_->boxes().front();
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "rdm_utility_panel.png");
}

// One fixture chosen: its values are shown, the writes reach it and no
// other fixture; the direct controls switch its identify.
TEST_F(RdmUtilityTest, OneFixtureChosenIsTheOnlyOneWritten) {
  auto* p = open();
  ASSERT_NE(p, nullptr);
  discover(p);
  auto fx = fixtures();
  ASSERT_EQ(fx.size(), 8u);
  auto target = fx[2], other = fx[5];
  ASSERT_TRUE(off_gui([target] { return target->set_power_limit(41); }));
  const auto other_before = off_gui([other] { return other->get_power_limit(); });
  const int entry = entry_of(p, target->get_uid_str());
  ASSERT_GE(entry, 0);
  choose(p->selection().dropdown(), entry);
  idle(p);
  EXPECT_EQ(p->power_limit().slider(PowerLimitCtrl::POWER_LIMIT).slider->GetValue(), 41);

  set_field(p->power_limit(), PowerLimitCtrl::POWER_LIMIT, 23);
  click(p->power_limit().set_button(), wxEVT_BUTTON);
  auto* turn_on = p->controls().buttons()[2].option_1;
  turn_on->SetValue(true);
  click(turn_on, wxEVT_TOGGLEBUTTON);
  idle(p);
  EXPECT_EQ(off_gui([target] { return target->get_power_limit(); }), 23);
  EXPECT_EQ(off_gui([other] { return other->get_power_limit(); }), other_before);
  EXPECT_EQ(off_gui([target] { return target->get_identify(); }), std::optional<bool>(true));
  EXPECT_EQ(off_gui([other] { return other->get_identify(); }), std::optional<bool>(false));
  auto* turn_off = p->controls().buttons()[2].option_2;
  turn_off->SetValue(true);
  click(turn_off, wxEVT_TOGGLEBUTTON);
  idle(p);
  EXPECT_EQ(off_gui([target] { return target->get_identify(); }), std::optional<bool>(false));
}

namespace {

// The first fixture of the wiring goes silent at the first SET addressed
// to it.
class RdmUtilitySilentFixtureTest : public RdmUtilityTest {
 protected:
  RdmUtilitySilentFixtureTest()
      : RdmUtilityTest({"--fixtures", "8", "--quit-fixture", "1", "--quit-after-sets", "0"}) {}
};

}  // namespace

// A fixture that does not answer: its unlock is logged as failed, the
// refresh stops at the first module whose read fails, and the loading
// warning is shown.
TEST_F(RdmUtilitySilentFixtureTest, RefreshOfASilentFixtureShowsTheLoadingWarning) {
  auto* p = open();
  ASSERT_NE(p, nullptr);
  discover(p);
  const std::string silent = mk2_->uids().at(0);
  const int entry = entry_of(p, silent);
  ASSERT_GE(entry, 0) << silent;
  auto nwk = network();
  for (const auto& d : nwk->get_devices())
    if (d->get_uid_str() == silent) {
      auto fx = fixture_side(*nwk, d->get_uid());
      off_gui([fx] { return fx->set_identify(0); });  // the SET that silences it
    }
  const size_t before = presenter_->boxes().size();
  choose(p->selection().dropdown(), entry);
  idle(p);
  EXPECT_TRUE(cap_.contains("Unlocking device " + silent + " failed"));
  ASSERT_GT(presenter_->boxes().size(), before);
  EXPECT_EQ(presenter_->boxes().back(),
            std::string(RdmUtilityPane::LOADING_FAILED_TITLE) + ": " + RdmUtilityPane::LOADING_FAILED);
}
