// How a panel author writes a panel: no threads, no posts of its own. A
// "Read" button reads the first fixture's start address; a field and "Set"
// write a new one and show what the fixture holds afterwards. Everything
// that reaches the line goes through line(); everything that comes back
// comes through line().on_gui(); a dropped job puts its button back.
//
// The test drives the panel's real controls against the simulated line and
// checks the fixture side through the simulator's own view of the chain.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "backend/ombrix_backend.hpp"
#include "tests/gui_dmx/dmx_support.hpp"
#include "ui/common/ombrix_panel.hpp"

using namespace ombrix;
using namespace gui_dmx;

namespace {

class ExamplePanel final : public OmbrixPanel {
 public:
  explicit ExamplePanel(wxWindow* parent) : OmbrixPanel(parent, "Example", "ExamplePanel") {
    read_ = new wxButton(this, wxID_ANY, "Read");
    value_ = new wxTextCtrl(this, wxID_ANY, "");
    set_ = new wxButton(this, wxID_ANY, "Set");
    add_content_widget_next_row(read_);
    add_content_widget_next_col(value_);
    add_content_widget_next_col(set_);
    read_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_read_(); });
    set_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_set_(); });
  }

  wxButton* read_button() const { return read_; }
  wxButton* set_button() const { return set_; }
  wxTextCtrl* value_field() const { return value_; }

 private:
  std::shared_ptr<Device> fixture_() const {
    auto nwk = _network();
    return nwk && !nwk->get_devices().empty() ? nwk->get_devices().front() : nullptr;
  }

  void on_read_() {
    read_->Disable();
    line().read(
        [this] {
          // On the line: the device list and the fixture are read here.
          auto d = fixture_();
          int address = d ? d->get_start_address() : -1;
          line().on_gui([this, address] {
            value_->ChangeValue(address > 0 ? wxString::Format("%d", address) : wxString("None"));
            read_->Enable();
          });
        },
        [this] { read_->Enable(); });
  }

  void on_set_() {
    long typed = 0;
    // Range-checked before it becomes bytes.
    if (!value_->GetValue().ToLong(&typed) || typed < 1 || typed > 512) {
      dlg.warning("The start address must be a whole number from 1 to 512.");
      return;
    }
    set_->Disable();
    line().write(
        "Writing the start address",
        [this, address = static_cast<int>(typed)] {
          if (auto d = fixture_()) d->set_start_address(address);
          // What is shown afterwards is what the fixture holds.
          on_read_now_();
          line().on_gui([this] { set_->Enable(); });
        },
        [this] { set_->Enable(); });
  }

  void on_read_now_() {
    auto d = fixture_();
    int address = d ? d->get_start_address() : -1;
    line().on_gui([this, address] { value_->ChangeValue(wxString::Format("%d", address)); });
  }

  wxButton* read_ = nullptr;
  wxTextCtrl* value_ = nullptr;
  wxButton* set_ = nullptr;
};

class ExamplePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line = std::make_unique<SimLine>(R"({"count": 2})");
    ASSERT_TRUE(line->ok()) << line->why();
    ASSERT_EQ(OmbrixBackend::instance().network()->perform_discovery(), 2);
    panel = new ExamplePanel(frame.get());
    frame.get()->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame.get()->GetSizer()->Add(panel, 1, wxEXPAND);
    frame.get()->Layout();
    ASSERT_TRUE(panel->open());
    pump();
  }
  void TearDown() override {
    if (panel) panel->Destroy();
    pump();
  }
  bool idle() {
    return pump_until([&] {
      return !panel->line().busy() && panel->read_button()->IsEnabled() && panel->set_button()->IsEnabled();
    });
  }
  int on_fixture() {
    auto first = OmbrixBackend::instance().network()->get_devices().front()->get_uid_str();
    for (auto& c : line->monitor().chain())
      if (c.uid == first) return c.start_address;
    return -1;
  }

  ScopedPresenter presenter;
  TestFrame frame;
  std::unique_ptr<SimLine> line;
  ExamplePanel* panel = nullptr;
};

}  // namespace

TEST_F(ExamplePanelTest, ReadsAndWritesThroughTheLine) {
  click_button(panel->read_button());
  ASSERT_TRUE(idle());
  EXPECT_EQ(panel->value_field()->GetValue(), wxString::Format("%d", on_fixture()));

  panel->value_field()->ChangeValue("42");
  click_button(panel->set_button());
  ASSERT_TRUE(idle());
  EXPECT_EQ(on_fixture(), 42);
  EXPECT_EQ(panel->value_field()->GetValue(), "42");

  // Refused before it becomes bytes: nothing reaches the fixture.
  panel->value_field()->ChangeValue("513");
  click_button(panel->set_button());
  ASSERT_TRUE(idle());
  EXPECT_EQ(on_fixture(), 42);
  ASSERT_FALSE(presenter->boxes().empty());

  // Left while a read waits: the panel closes at once, the button comes back.
  std::atomic<bool> busy{false};
  panel->line().read([&] {
    busy = true;
    for (;;) sleep_s(0.01);
  });
  ASSERT_TRUE(pump_until([&] { return busy.load(); }));
  click_button(panel->read_button());
  EXPECT_FALSE(panel->read_button()->IsEnabled());
  EXPECT_TRUE(panel->close(true));
  EXPECT_TRUE(idle()) << "the dropped read gave its button back";
}
