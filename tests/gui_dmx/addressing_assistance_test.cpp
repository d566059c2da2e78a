// The Address Assistant module in a real window, driven through its
// controls: "Address in Order" runs the host's handler on the module's
// worker, which plans the rows' start addresses; "^" and "v" reach the host.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "component_library/functionality/addressing_assistance.hpp"
#include "tests/gui_dmx/dmx_support.hpp"

using namespace ombrix;
using namespace gui_dmx;

namespace {

std::vector<AddrRow> table_of(std::vector<Json> footprints) {
  std::vector<AddrRow> rows;
  int n = 0;
  for (auto& f : footprints) rows.push_back({{"UID", "7a70000000" + std::to_string(10 + n++)}, {"Footprint", f}, {"DMX Addr", 1}});
  return rows;
}

class AddrAssistantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.ok()) << line.why();
    assistant = std::make_unique<AddrAssistant>(frame.get());
    frame.get()->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame.get()->GetSizer()->Add(assistant->component());
    frame.get()->Layout();
    assistant->set_auto_addr_handler([this] {
      auto out = assistant->perform_auto_address(table);
      std::lock_guard lk(m);
      result = out;
      ++runs;
    });
    pump();
  }
  void TearDown() override {
    assistant.reset();
    pump();
  }

  // Fills the fields, presses "Address in Order" and waits for the run.
  std::vector<AddrRow> address(const std::string& first, const std::string& increment) {
    auto& f = assistant->fixture_ctrl();
    f.first_field()->ChangeValue(first);
    f.increment_field()->ChangeValue(increment);
    int before = runs;
    click_button(f.address_button());
    EXPECT_TRUE(pump_until([&] {
      return runs > before && f.address_button()->GetLabel() == AddrFixture::ADDRESS_IN_ORDER &&
             f.first_field()->IsEnabled();
    }));
    std::lock_guard lk(m);
    return result;
  }
  static std::vector<int> addresses(const std::vector<AddrRow>& rows) {
    std::vector<int> out;
    for (auto& r : rows) out.push_back(r.at("DMX Addr").get<int>());
    return out;
  }

  // The suite's interface is declared once per process, by the first line a
  // test starts; the assistant sends nothing to it.
  SimLine line;
  TestFrame frame;
  ScopedPresenter presenter;
  std::unique_ptr<AddrAssistant> assistant;
  std::vector<AddrRow> table;
  std::mutex m;
  std::vector<AddrRow> result;
  std::atomic<int> runs{0};
};

}  // namespace

// No increment: each row after the previous one's footprint; with an
// increment (negative too) at that step; the UIDs stay with their rows.
TEST_F(AddrAssistantTest, FillsConsecutiveAddresses) {
  table = table_of({4, 3, 6});
  auto rows = address("1", "");
  EXPECT_EQ(addresses(rows), (std::vector<int>{1, 5, 8}));
  EXPECT_EQ(rows[2].at("UID"), table[2].at("UID"));
  table = table_of({"4", "4", "4"});  // footprints as the grid's texts
  EXPECT_EQ(addresses(address("100", "-10")), (std::vector<int>{100, 90, 80}));
  EXPECT_TRUE(presenter->boxes().empty()) << presenter->boxes().front();
}

// An unknown footprint in the middle, or a start past 512, refuses the plan:
// the rows come back as they were and the box says why.
TEST_F(AddrAssistantTest, RefusedPlanLeavesTheRows) {
  table = table_of({4, nullptr, 4});
  auto rows = address("1", "");
  EXPECT_EQ(addresses(rows), (std::vector<int>{1, 1, 1}));
  ASSERT_TRUE(presenter->wait_for_boxes(1));
  EXPECT_NE(presenter->boxes().back().find("Row 2 (7a700000001"), std::string::npos) << presenter->boxes().back();
  EXPECT_NE(presenter->boxes().back().find("footprint unknown"), std::string::npos);

  table = table_of({4, 4});
  rows = address("510", "4");
  EXPECT_EQ(addresses(rows), (std::vector<int>{1, 1}));
  ASSERT_TRUE(presenter->wait_for_boxes(2));
  EXPECT_NE(presenter->boxes().back().find("start address 514 is outside 1 to 512"), std::string::npos)
      << presenter->boxes().back();
}

// Overlapping footprints fill the table and warn.
TEST_F(AddrAssistantTest, OverlapIsWarned) {
  table = table_of({4, 4});
  EXPECT_EQ(addresses(address("1", "2")), (std::vector<int>{1, 3}));
  ASSERT_TRUE(presenter->wait_for_boxes(1));
  EXPECT_EQ(presenter->boxes().back().rfind("Warning: Addresses filled in, but check them:", 0), 0u)
      << presenter->boxes().back();
}

// Bad fields show the validator's box and start nothing.
TEST_F(AddrAssistantTest, InvalidFieldsStartNothing) {
  table = table_of({4});
  auto& f = assistant->fixture_ctrl();
  f.first_field()->ChangeValue("0");
  click_button(f.address_button());
  ASSERT_TRUE(presenter->wait_for_boxes(1));
  EXPECT_NE(presenter->boxes().back().find("1st Address"), std::string::npos) << presenter->boxes().back();
  f.first_field()->ChangeValue("1");
  f.increment_field()->ChangeValue("600");
  click_button(f.address_button());
  ASSERT_TRUE(presenter->wait_for_boxes(2));
  EXPECT_NE(presenter->boxes().back().find("Increment Value"), std::string::npos) << presenter->boxes().back();
  pump();
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(f.address_button()->GetLabel(), AddrFixture::ADDRESS_IN_ORDER);
}

// "^" and "v" call the host's handlers.
TEST_F(AddrAssistantTest, ArrowsReachTheHost) {
  int up = 0, down = 0;
  assistant->initialise_arrangement([&] { ++up; }, [&] { ++down; });
  click_button(assistant->arrangement().up_button());
  click_button(assistant->arrangement().down_button());
  click_button(assistant->arrangement().down_button());
  EXPECT_EQ(up, 1);
  EXPECT_EQ(down, 2);
}
