// The Startup Mode levels against the simulated widget: what the sliders
// show is what reaches the line, even after a send was dropped, and Set has
// the fixture capture exactly that look.

#include <gtest/gtest.h>

#include <wx/slider.h>

#include <atomic>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/functionality/start_up_mode.hpp"
#include "tests/gui_dmx/dmx_support.hpp"

using namespace ombrix;
using namespace gui_dmx;

namespace {

::testing::AssertionResult last_frame_is(SimLine& line, const std::vector<std::uint8_t>& slots) {
  bool ok = pump_until(
      [&] {
        auto last = line.monitor().last();
        return last && last->slots == slots;
      },
      std::chrono::seconds(20));
  if (ok) return ::testing::AssertionSuccess();
  auto last = line.monitor().last();
  auto r = ::testing::AssertionFailure() << line.monitor().count() << " frames on the line";
  if (last) {
    r << ", the last begins";
    for (std::size_t i = 0; i < 8 && i < last->slots.size(); ++i) r << " " << int(last->slots[i]);
  }
  return r;
}

// A user's drag: the scroll events that bring the field along, then the
// slider's own event.
void drag(wxSlider* slider, int value) {
  slider->SetValue(value);
  wxScrollEvent release(wxEVT_SCROLL_THUMBRELEASE, slider->GetId(), value);
  release.SetEventObject(slider);
  slider->HandleWindowEvent(release);
  move_slider(slider, value);
}

}  // namespace

// A slider move whose send is dropped by a stop (the panel left, a
// discovery stopped) must not silence the sliders for good; Set sends the
// look the sliders show before the fixture captures it.
TEST(StartUpModeOnTheLine, DroppedSendDoesNotSilenceTheSliders) {
  SimLine line;
  ASSERT_TRUE(line.ok()) << line.why();
  auto network = OmbrixBackend::instance().network();
  ASSERT_GT(network->perform_discovery(), 0);
  ScopedPresenter presenter;
  TestFrame frame;
  auto startup = std::make_unique<StartUpModeCtrl>(frame.get());
  startup->set_current_device(network->get_devices()[0]);
  // As the Device List does when a fixture is picked.
  startup->refresh_values();
  ASSERT_TRUE(pump_until([&] { return !startup->line().busy(); }));
  auto* red = startup->slider("CH 1:").slider;

  // The line is busy with a read when the slider moves: the send waits
  // behind it, and the stop drops both.
  std::atomic<bool> reading{false};
  startup->line().read([&] {
    reading = true;
    for (;;) sleep_s(0.01);
  });
  ASSERT_TRUE(pump_until([&] { return reading.load(); }));
  drag(red, 40);
  pump();
  startup->line().stop();
  ASSERT_TRUE(pump_until([&] { return !startup->line().busy(); }));

  drag(red, 77);
  EXPECT_TRUE(last_frame_is(line, pattern_frame({77, 0, 0, 0}))) << "the sliders went silent";

  // Set: the look on the line right before the capture is the one shown.
  drag(startup->slider("CH 2:").slider, 12);
  click_button(startup->set_button());
  ASSERT_TRUE(pump_until([&] { return !startup->line().busy() && startup->set_button()->IsEnabled(); },
                         std::chrono::seconds(30)));
  EXPECT_TRUE(last_frame_is(line, pattern_frame({77, 12, 0, 0})));
  startup.reset();
  pump();
}
