// The DMX frame sender and the chase/gradient stepper: frames through the
// real Network, Enttec interface and serial code to the simulated widget on
// a pty, checked in what the widget received; pacing and pauses on a clock
// the test moves.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/interface_protocols/dmx_steps.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "tests/support/manual_clock.hpp"

using namespace ombrix;
using ombrix::test::ManualClock;

namespace {

// Real time only bounds a hang here.
bool eventually(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The simulated Mk2 and the Network on it.
struct Line {
  explicit Line(int rate = 40) : sim(sim::default_line_config(1)) {
    auto iface = std::make_shared<EnttecUSBProMk2>(sim.port(), "SIM");
    run_until_complete(iface->activate());
    if (rate != 40) iface->set_refresh_rate(rate);
    network = std::make_shared<Network>(iface);
  }
  ~Line() { run_until_complete(network->deactivate()); }

  sim::DmxMonitor& monitor() { return sim.server().monitor(); }
  bool wait_for_frames(std::uint64_t n);

  sim::ThreadedPtyServer sim;
  std::shared_ptr<Network> network;
};

bool Line::wait_for_frames(std::uint64_t n) {
  return eventually([&] { return monitor().count() >= n; });
}

Bytes filled(std::uint8_t level, std::size_t n = DMX_DATA_SZ) { return Bytes(n, level); }

// A frame as the widget received it: start code, then the slots.
Bytes on_line(const Bytes& slots, std::uint8_t start_code = 0) {
  Bytes b{start_code};
  b.insert(b.end(), slots.begin(), slots.end());
  return b;
}

bool wait_idle(const DmxFrameSender& sender) {
  return eventually([&] { return sender.idle(); });
}

}  // namespace

// The interface's frame time is one period of the widget's output rate; a
// full DMX512 frame takes about 22.7 ms.
TEST(DmxFrameSender, FrameTimeFollowsTheWidgetRate) {
  Line line(20);
  EXPECT_DOUBLE_EQ(line.network->dmx_frame_time_s(), 1.0 / 20);
  EXPECT_GT(DMX_FRAME_TIME_S, 0.0226);
  EXPECT_LT(DMX_FRAME_TIME_S, 0.0229);
}

// Many frames posted within one frame time put two frames on the line: the
// first at once, then, one frame time later, only the latest.
TEST(DmxFrameSender, LatestFrameWinsOnePerFrameTime) {
  Line line;
  ManualClock clock;
  DmxFrameSender sender([&] { return line.network; });
  sender.set_clock(clock);

  std::atomic<int> done_ok{0};
  sender.post(DmxFrame::full(filled(1)), [&](bool ok) { done_ok += ok; });
  ASSERT_TRUE(line.wait_for_frames(1));
  for (int level = 2; level <= 60; ++level)
    sender.post(DmxFrame::full(filled(static_cast<std::uint8_t>(level))), [&](bool ok) { done_ok += ok; });
  // The sender waits out the frame time; nothing else has gone meanwhile.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(clock.next_wait(), seconds(1.0 / 40));
  EXPECT_EQ(line.monitor().count(), 1u);

  clock.advance(seconds(1.0 / 40));
  ASSERT_TRUE(line.wait_for_frames(2));
  ASSERT_TRUE(wait_idle(sender));
  auto frames = line.monitor().frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame, on_line(filled(1)));
  EXPECT_EQ(frames[1].frame, on_line(filled(60)));
  EXPECT_EQ(sender.frames_sent(), 2u);
  // Every poster learns that its change reached the line.
  EXPECT_EQ(done_ok.load(), 60);
}

// Each kind of frame reaches the widget as the DMX layer frames it, in the
// order sent; a worker's send comes after what was posted before it.
TEST(DmxFrameSender, FrameKindsInOrder) {
  Line line;
  DmxFrameSender sender([&] { return line.network; });
  sender.post(DmxFrame::full({7, 8, 9}));
  ASSERT_TRUE(sender.send(DmxFrame::partial(filled(128, 24))).ok());
  ASSERT_TRUE(sender.send(DmxFrame::pattern({10, 20, 30, 40})).ok());
  ASSERT_TRUE(line.wait_for_frames(3));

  auto frames = line.monitor().frames();
  ASSERT_EQ(frames.size(), 3u);
  Bytes padded(DMX_DATA_SZ, 0);
  padded[0] = 7, padded[1] = 8, padded[2] = 9;
  EXPECT_EQ(frames[0].frame, on_line(padded));
  EXPECT_EQ(frames[1].frame, on_line(filled(128, 24)));
  Bytes pattern;
  while (pattern.size() < DMX_DATA_SZ) pattern.insert(pattern.end(), {10, 20, 30, 40});
  EXPECT_EQ(frames[2].frame, on_line(pattern));
  // Paced to the widget's rate even when the frames come as fast as they can.
  EXPECT_GE(frames[2].t_s - frames[1].t_s, 1.0 / 40 * 0.5);
}

// Closing sends the last frame a control posted and drops a worker's frame
// still waiting, then refuses new ones until opened again.
TEST(DmxFrameSender, CloseSendsTheLastPostedFrameAndRefusesMore) {
  Line line;
  ManualClock clock;
  DmxFrameSender sender([&] { return line.network; });
  sender.set_clock(clock);
  sender.post(DmxFrame::full(filled(1)));
  ASSERT_TRUE(line.wait_for_frames(1));

  // A control's frame waiting for the pace when its panel is left still
  // goes out, at once: the line ends as the screen showed it.
  std::promise<bool> waiting_result;
  sender.post(DmxFrame::full(filled(2)), [&](bool ok) { waiting_result.set_value(ok); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  sender.close();
  EXPECT_TRUE(waiting_result.get_future().get());
  // Handed to the widget; the simulator's monitor sees it a moment later.
  ASSERT_TRUE(line.wait_for_frames(2));
  EXPECT_EQ(line.monitor().last()->frame, on_line(filled(2)));
  bool refused = false;
  sender.post(DmxFrame::full(filled(3)), [&](bool ok) { refused = !ok; });
  EXPECT_TRUE(refused);
  EXPECT_FALSE(sender.send(DmxFrame::full(filled(4))).ok());
  clock.advance(seconds(1));
  EXPECT_TRUE(wait_idle(sender));
  EXPECT_EQ(line.monitor().count(), 2u);

  sender.open();
  sender.post(DmxFrame::full(filled(5)));
  ASSERT_TRUE(line.wait_for_frames(3));
  EXPECT_EQ(line.monitor().last()->frame, on_line(filled(5)));

  // A worker's frame (a chase step) waiting at the close is dropped: its
  // worker is being stopped.
  auto chase_step = std::async(std::launch::async, [&] { return sender.send(DmxFrame::full(filled(6))).ok(); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  sender.close();
  EXPECT_FALSE(chase_step.get());
  EXPECT_EQ(line.monitor().count(), 3u);
}

// A frame that does not reach the line, or has no interface to go to, is
// reported as not sent.
TEST(DmxFrameSender, UnpluggedWidgetOrNoInterfaceFails) {
  auto config = sim::default_line_config(1);
  config.faults.unplug_for_s = 60;
  sim::ThreadedPtyServer sim(config);
  auto iface = std::make_shared<EnttecUSBProMk2>(sim.port(), "SIM");
  run_until_complete(iface->activate());
  auto network = std::make_shared<Network>(iface);
  DmxFrameSender sender([&] { return network; });
  ASSERT_TRUE(sender.send(DmxFrame::full(filled(9))).ok());

  sim.server().request_replug();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool failed = false;
  while (!failed && std::chrono::steady_clock::now() < end) failed = !sender.send(DmxFrame::full(filled(9))).ok();
  EXPECT_TRUE(failed);
  sim.stop();
  run_until_complete(network->deactivate());

  DmxFrameSender orphan([] { return std::shared_ptr<Network>(); });
  EXPECT_FALSE(orphan.send(DmxFrame::full(filled(1))).ok());
  EXPECT_EQ(orphan.frames_sent(), 0u);
}

// Gradient levels run from the first to the second number in steps of the
// third, in either direction; the far end only when a step lands on it.
TEST(DmxSteps, GradientLevels) {
  EXPECT_EQ(gradient_levels(0, 255, 50), (std::vector<int>{0, 50, 100, 150, 200, 250}));
  EXPECT_EQ(gradient_levels(255, 0, 50), (std::vector<int>{255, 205, 155, 105, 55, 5}));
  EXPECT_EQ(gradient_levels(10, 12, 1), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(gradient_levels(7, 7, 3), (std::vector<int>{7}));
  EXPECT_TRUE(gradient_levels(0, 10, 0).empty());
}

namespace {

// A worker running a sequence, with its own stop state as a panel's worker has.
struct StepsWorker {
  explicit StepsWorker(DmxSteps steps, Clock& clock, std::function<RETURNVAL(const DmxFrame&)> send) {
    thread = std::thread([this, steps = std::move(steps), &clock, send = std::move(send)] {
      StopScope scope(state);
      result.set_value(run_dmx_steps(steps, send, clock));
    });
  }
  ~StepsWorker() {
    state->request_stop();
    thread.join();
  }
  std::shared_ptr<StopState> state = std::make_shared<StopState>();
  std::promise<DmxStepsEnd> result;
  std::thread thread;
};

struct SentFrames {
  std::mutex m;
  std::vector<DmxFrame> frames;
  bool fail_from_third = false;
  RETURNVAL operator()(const DmxFrame& f) {
    std::lock_guard lk(m);
    frames.push_back(f);
    return RETURNVAL(fail_from_third && frames.size() >= 3 ? EC_ERROR : EC_NO_ERROR);
  }
  std::size_t size() {
    std::lock_guard lk(m);
    return frames.size();
  }
  // The one lit slot of each frame (1-based), in order.
  std::vector<int> lit_slots() {
    std::lock_guard lk(m);
    std::vector<int> out;
    for (const auto& f : frames)
      for (std::size_t i = 0; i < f.data.size(); ++i)
        if (f.data[i]) out.push_back(static_cast<int>(i + 1));
    return out;
  }
};

DmxSteps chase(std::size_t slots, std::optional<std::size_t> loops, double pause_s) {
  DmxSteps s;
  s.steps_per_loop = slots;
  s.frame = [](std::size_t i) { return single_slot_frame(i, 25); };
  s.loops = loops;
  s.pause = seconds(pause_s);
  return s;
}

}  // namespace

// A chase sends one frame per step and then waits the pause on the given
// clock; a stop during the pause ends it at once, with no further frame.
TEST(DmxSteps, PauseBetweenStepsAndStopAtNextStep) {
  ManualClock clock;
  SentFrames sent;
  StepsWorker worker(chase(4, std::nullopt, 3), clock, std::ref(sent));
  for (std::size_t n = 1; n <= 5; ++n) {
    // Frame n is out and the worker pauses after it.
    ASSERT_TRUE(eventually([&] { return sent.size() == n && clock.sleepers().size() == 1; })) << n;
    EXPECT_EQ(clock.next_wait(), seconds(3));
    if (n < 5) clock.advance(seconds(3));
  }
  worker.state->request_stop();
  auto result = worker.result.get_future();
  EXPECT_EQ(result.get(), DmxStepsEnd::Stopped);
  EXPECT_EQ(sent.lit_slots(), (std::vector<int>{1, 2, 3, 4, 1}));
}

// A counted sequence ends by itself; a frame the line refuses ends it at once.
TEST(DmxSteps, FinishedOrFailed) {
  VirtualClock clock;
  SentFrames sent;
  {
    StepsWorker worker(chase(3, 2, 0.5), clock, std::ref(sent));
    EXPECT_EQ(worker.result.get_future().get(), DmxStepsEnd::Finished);
  }
  EXPECT_EQ(sent.lit_slots(), (std::vector<int>{1, 2, 3, 1, 2, 3}));

  SentFrames failing;
  failing.fail_from_third = true;
  StepsWorker worker(chase(8, std::nullopt, 0.5), clock, std::ref(failing));
  EXPECT_EQ(worker.result.get_future().get(), DmxStepsEnd::SendFailed);
  EXPECT_EQ(failing.size(), 3u);
}
