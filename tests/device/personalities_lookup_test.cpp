#include <gtest/gtest.h>

#include "OmbrixLib/logging_config.hpp"
#include "device_test_support.hpp"

using namespace ombrix;
using namespace ombrix::test;
using P = PidLoader;

// Every use reaches the one lookup of the process; the family needs a label longer than its six-character prefix.
TEST(PersonalitiesLookup, SingleInstanceAndFamilies) {
  EXPECT_EQ(&PersonalitiesLookupCtrl::instance(), &PersonalitiesLookupCtrl::instance());
  EXPECT_TRUE(PersonalitiesLookupCtrl::is_t4_or_r8("RQ5023.01.0"));
  EXPECT_FALSE(PersonalitiesLookupCtrl::is_t4_or_r8("RQ5023"));
  EXPECT_TRUE(PersonalitiesLookupCtrl::is_g5_or_olvane("RQ5012.14.0"));
  EXPECT_FALSE(PersonalitiesLookupCtrl::is_g5_or_olvane("RQ5021.01.0"));
}

// Maps are stored only under a complete key: panel type and fitting length must be present and non-zero.
TEST(PersonalitiesLookup, StoresOnlyCompleteKeys) {
  auto& l = PersonalitiesLookupCtrl::instance();
  PersonalityMap m{{1, "A"}, {2, "B"}};
  log::ScopedCapture cap;
  EXPECT_FALSE(l.add_t4_r8_personalities("RQ5021.77.0", 0, 12, m));
  EXPECT_FALSE(l.add_t4_r8_personalities("RQ5021.77.0", 4, std::nullopt, m));
  EXPECT_TRUE(cap.contains("Couldn't add the personality of T4/R8 fixture"));
  EXPECT_TRUE(l.add_t4_r8_personalities("RQ5021.77.0", 4, 12, m));
  EXPECT_EQ(l.get_t4_R8_personalities("RQ5021.77.0", 4, 12), m);
  EXPECT_TRUE(l.get_t4_R8_personalities("RQ5021.77.0", 4, 13).empty());

  EXPECT_FALSE(l.add_olvane_g5_personalities("XX0000.77.0", m));
  EXPECT_TRUE(cap.contains("Couldn't add the personality of G5/Olvane fixture"));
  EXPECT_TRUE(l.add_olvane_g5_personalities("RQ5031.77.0", m));
  EXPECT_EQ(l.get_g5_olvane_personalities("RQ5031.77.0"), m);
  EXPECT_TRUE(cap.contains("G5/Olvane Personalities added for: RQ5031.77.0"));

  EXPECT_FALSE(l.add_other_personalities("XX0000.77.0", 0, m));
  EXPECT_FALSE(l.add_other_personalities("RQ5031.78.0", 4, m));
  EXPECT_TRUE(l.add_other_personalities("XX0000.77.0", 4, m));
  EXPECT_EQ(l.get_other_personalities("XX0000.77.0", 4), m);
  EXPECT_TRUE(l.get_other_personalities("XX0000.77.0", 5).empty());
}

// A second fixture with the same G5/Olvane label gets its descriptions from the lookup without asking.
TEST(PersonalitiesLookup, SecondFixtureIsNotAsked) {
  auto cfg = line_with(0, 0x101);
  cfg.fixtures[0].software_version_label = "RQ5031.41.0";
  Bench first(cfg);
  ASSERT_TRUE(first.dev.get_basic_info());
  auto names = first.dev.get_personalities_description();
  EXPECT_EQ(names, (std::vector<std::string>{"RGBW 8 bit", "RGBW 16 bit", "Dimmer"}));
  EXPECT_EQ(first.engine->count(P::E120_DMX_PERSONALITY_DESCRIPTION), 3u);

  auto cfg2 = line_with(0, 0x102);
  cfg2.fixtures[0].software_version_label = "RQ5031.41.0";
  Bench second(cfg2);
  ASSERT_TRUE(second.dev.get_basic_info());
  EXPECT_EQ(second.dev.get_personalities_description(), names);
  EXPECT_EQ(second.engine->count(P::E120_DMX_PERSONALITY_DESCRIPTION), 0u);
  EXPECT_EQ(second.engine->count(P::LED_PANEL_TYPE), 0u);
  EXPECT_EQ(second.dev.get_attribute(DeviceAttr::PERSONALITY_DESC)["2"], "RGBW 16 bit");
}

// A T4 fixture is looked up by label, panel type and fitting length; with panel type 0 it is never stored.
TEST(PersonalitiesLookup, T4KeyAndPanelTypeZero) {
  for (uint8_t panel : {uint8_t{5}, uint8_t{0}}) {
    auto cfg = line_with(1, 0x201 + panel);
    cfg.fixtures[0].software_version_label = "RQ5021.42.0";
    cfg.fixtures[0].panel_type = panel;
    Bench first(cfg);
    ASSERT_TRUE(first.dev.get_basic_info());
    first.dev.get_personalities_description();

    auto cfg2 = line_with(1, 0x301 + panel);
    cfg2.fixtures[0].software_version_label = "RQ5021.42.0";
    cfg2.fixtures[0].panel_type = panel;
    Bench second(cfg2);
    ASSERT_TRUE(second.dev.get_basic_info());
    EXPECT_EQ(second.dev.get_personalities_description().size(), 3u);
    EXPECT_EQ(second.engine->count(P::E120_DMX_PERSONALITY_DESCRIPTION), panel ? 0u : 3u) << int(panel);
    EXPECT_EQ(second.engine->count(P::FITTING_LENGTH), panel ? 1u : 2u) << int(panel);
  }
}

// With a personality count of 0 nothing is read and the list is empty.
TEST(PersonalitiesLookup, NoPersonalities) {
  Bench b;
  EXPECT_TRUE(b.dev.get_personalities_description().empty());
  EXPECT_TRUE(b.engine->sent.empty());
}
