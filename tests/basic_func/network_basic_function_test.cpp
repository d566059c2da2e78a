// Discovery and auto-address procedures through the backend's selected
// interface: a simulated Enttec widget with its fixtures on a pseudo-terminal,
// reached through the real Enttec interface, RDM engine and serial code.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/network_interfaces/supported_nwk_interfaces.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "backend/ombrix_backend.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/threaded_pty_server.hpp"

using namespace ombrix;
namespace SNI = ombrix::SupportedNwkInterfaces;
using Mode = PidLoader::FIXTURE_ADDRESSED_MODE;

namespace {

// The backend's scan lists one declared Enttec Mk2 widget (each bench points
// it at its own simulated widget). Its configuration lives in the folder
// every test executable gets (tests/support).
struct TestEnvironment {
  TestEnvironment() { setenv("OMBRIX_PORTS", "DMX USB PRO MK2|SIMBF01|simulated-widget", 1); }
};
const TestEnvironment kEnvironment;

// Boxes and busy windows as the procedures request them.
class RecordingPresenter final : public DlgPresenter {
 public:
  struct Box {
    std::string title, msg;
  };
  void show_message(void*, std::string_view title, std::string_view msg, DlgIcon) override {
    std::lock_guard lk(m_);
    boxes_.push_back({std::string(title), std::string(msg)});
  }
  bool ask_yes_no(void*, std::string_view, std::string_view, bool default_yes) override { return default_yes; }
  int show_busy(std::string_view msg) override {
    std::lock_guard lk(m_);
    busy_.emplace_back(msg);
    ++open_;
    return static_cast<int>(busy_.size());
  }
  void hide_busy(int) override {
    std::lock_guard lk(m_);
    --open_;
  }
  // Forgets what was shown so far (the interface switch shows busy windows too).
  void forget() {
    std::lock_guard lk(m_);
    boxes_.clear();
    busy_.clear();
  }
  std::vector<Box> boxes() {
    std::lock_guard lk(m_);
    return boxes_;
  }
  std::vector<std::string> busy() {
    std::lock_guard lk(m_);
    return busy_;
  }
  int open_busy() {
    std::lock_guard lk(m_);
    return open_;
  }

 private:
  std::mutex m_;
  std::vector<Box> boxes_;
  std::vector<std::string> busy_;
  int open_ = 0;
};

OmbrixBackend& backend() { return OmbrixBackend::instance(); }

// Lets the backend's queued interface switch run to its end.
void finish_switch() {
  while (backend().switching()) run_until_complete(async_sleep(0.01));
}

// A simulated line selected in the backend the way the application selects
// an interface: scan, list, switch (which activates the Enttec interface).
class LineBench {
 public:
  explicit LineBench(sim::LineConfig config) : widget_(std::move(config)) {
    std::string port = widget_.port();
    backend().factory().set_creator(std::string(SNI::ENTTEC_MK2), [port](const std::string&, const std::string& sn) {
      return std::make_shared<EnttecUSBProMk2>(port, sn);
    });
    backend().refresh_network_list(true);
    backend().set_network(0);
    finish_switch();
  }
  ~LineBench() { finish(); }

  // Deactivates the interface and stops the widget, after which the
  // simulated fixtures can be read safely.
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (auto n = backend().network()) run_until_complete(n->deactivate());
    widget_.stop();
  }
  sim::SimLine& line() { return widget_.server().line(); }
  // The fixtures' UIDs in wiring order.
  std::vector<Bytes> wiring() {
    std::vector<Bytes> out;
    for (auto& f : line().fixtures()) out.emplace_back(f->uid().begin(), f->uid().end());
    return out;
  }
  std::vector<int> addressed() {
    std::vector<int> out;
    for (auto& f : line().fixtures()) out.push_back(f->addressed());
    return out;
  }

 private:
  sim::ThreadedPtyServer widget_;
  bool finished_ = false;
};

std::vector<Bytes> uids_of(const std::vector<std::shared_ptr<Device>>& devices) {
  std::vector<Bytes> out;
  for (auto& d : devices) out.push_back(d->get_uid());
  return out;
}

// A line file: `count` fixtures with random UIDs; a warm reset keeps a
// fixture silent for `reboot_s` (real time: the simulator keeps its own).
sim::LineConfig chain(int count, bool relays_closed = true, double reboot_s = 0, std::uint32_t seed = 4) {
  return sim::line_config_from_json(nlohmann::json{
      {"count", count}, {"random_uids", true}, {"seed", seed}, {"relays_closed", relays_closed}, {"reboot_s", reboot_s}});
}

// An interface of the Art-Net type that only counts what is asked of it.
class CountingArtNet final : public RdmDmxNetworkBase {
 public:
  CountingArtNet() : RdmDmxNetworkBase("127.0.0.1", "") {}
  std::string class_name() const override { return "Ethernet"; }
  std::string USB_STR_DESC() const override { return "Ethernet - ArtNet"; }
  awaitable<void> activate() override { co_return; }
  awaitable<void> deactivate() override { co_return; }
  int discover_devices(bool only_new) override {
    ++discoveries;
    if (!only_new) devices().clear();
    return static_cast<int>(devices().size());
  }
  bool send_disc_req(std::span<const uint8_t>) override { return ++sent, false; }
  bool send_rdm_req(std::span<const uint8_t>, bool) override { return ++sent, false; }
  bool send_dmx(std::span<const uint8_t>, bool) override { return ++sent, false; }

  std::atomic<int> discoveries{0}, sent{0};
};

class NetworkBasicFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override { set_dlg_presenter(presenter); }
  void TearDown() override { set_dlg_presenter(nullptr); }

  NetworkBasicFunction& nbf() { return NetworkBasicFunction::instance(); }

  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  log::ScopedCapture cap;
};

}  // namespace

// The first request fixes the logger and dialog; later requests get the same instance with them.
TEST_F(NetworkBasicFunctionTest, OneInstanceKeepsTheFirstLoggerAndDialog) {
  if (Singleton<NetworkBasicFunction>::exists()) GTEST_SKIP() << "an earlier test of this run made the instance";
  int parent = 0;
  auto& first = NetworkBasicFunction::instance(log::get("FirstPanel"), Dlg(&parent));
  auto& later = NetworkBasicFunction::instance(log::get("LaterPanel"), Dlg(nullptr));
  EXPECT_EQ(&first, &later);
  EXPECT_EQ(later.logger()->name(), "FirstPanel");
  EXPECT_EQ(later.dlg().parent(), &parent);
  EXPECT_EQ(&NetworkBasicFunction::instance(), &first);
}

struct ChainCase {
  const char* name;
  int count;
  bool relays_closed;  // all answer before the first reset
  bool set_last_dev;
};

class PhysicalOrder : public NetworkBasicFunctionTest, public ::testing::WithParamInterface<ChainCase> {};

// Physical-order discovery leaves the list in wiring order, every fixture
// addressed (the last one DONE_LAST when asked for) and gui_func called once
// per fixture while that fixture is the newest entry.
TEST_P(PhysicalOrder, ListEndsInWiringOrder) {
  const auto& c = GetParam();
  LineBench bench(chain(c.count, c.relays_closed));
  presenter->forget();
  auto wiring = bench.wiring();
  VirtualClock vc;
  ScopedClock sc(vc);
  std::vector<Bytes> newest_at_call;
  int result = nbf().discovery(true, c.set_last_dev, [&] { newest_at_call.push_back(nbf().devices().back()->get_uid()); });

  EXPECT_EQ(result, c.count);
  EXPECT_EQ(uids_of(nbf().devices()), wiring);
  EXPECT_EQ(newest_at_call, wiring);
  const auto& outcome = nbf().last_physical_order();
  EXPECT_TRUE(outcome.ran);
  EXPECT_FALSE(outcome.reverted);
  EXPECT_EQ(outcome.seen, c.count);
  EXPECT_EQ(outcome.addressed, c.count);
  EXPECT_EQ(outcome.last_uid, uid_to_text(wiring.back()));
  EXPECT_FALSE(chain_broken(outcome));
  EXPECT_TRUE(chain_broken(outcome, c.count + 1));
  EXPECT_FALSE(nbf().exit_thread.is_set());
  EXPECT_TRUE(cap.contains("No further device found."));
  EXPECT_TRUE(presenter->boxes().empty());
  auto busy = presenter->busy();
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_EQ(busy[0], "Performing discovery for all devices on the network...");
  EXPECT_EQ(busy[1], "Start discovering all devices by its physical connection...");
  EXPECT_EQ(presenter->open_busy(), 0);
  // A single fixture needs no reset to be singled out.
  EXPECT_EQ(cap.contains("Perform random reset"), c.count > 1 && c.relays_closed);

  bench.finish();
  std::vector<int> expected(static_cast<std::size_t>(c.count), Mode::DONE);
  if (c.set_last_dev) expected.back() = Mode::DONE_LAST;
  EXPECT_EQ(bench.addressed(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, PhysicalOrder,
    ::testing::Values(ChainCase{"SixAllAnswering", 6, true, true}, ChainCase{"ThreeNoLastMark", 3, true, false},
                      ChainCase{"OneFixture", 1, true, true}, ChainCase{"ThreeUnaddressed", 3, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The chain tests only mean something when discovery order differs from
// wiring order, down to the first fixture found not being the nearest one.
TEST_F(NetworkBasicFunctionTest, RandomUidsAreFoundOutOfWiringOrder) {
  LineBench bench(chain(6, true));
  auto wiring = bench.wiring();
  EXPECT_EQ(nbf().discovery(), 6);
  auto found = uids_of(nbf().devices());
  EXPECT_NE(found.front(), wiring.front());
  std::sort(found.begin(), found.end());
  std::sort(wiring.begin(), wiring.end());
  EXPECT_EQ(found, wiring);
}

// Fixtures without auto-address relays all answer again after the reset: the
// info box, every fixture set back to DONE, the result is the list length.
TEST_F(NetworkBasicFunctionTest, FixturesWithoutRelaysAreRevertedToDone) {
  LineBench bench(sim::line_config_from_json(nlohmann::json{
      {"count", 4}, {"random_uids", true}, {"seed", 4}, {"reboot_s", 0}, {"auto_address_relays", false}}));
  presenter->forget();
  VirtualClock vc;
  ScopedClock sc(vc);
  int calls = 0;
  int result = nbf().discovery(true, true, [&] { ++calls; });

  EXPECT_EQ(result, 4);
  EXPECT_EQ(static_cast<int>(nbf().devices().size()), 4);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(nbf().last_physical_order().reverted);
  EXPECT_FALSE(chain_broken(nbf().last_physical_order(), 4));
  auto boxes = presenter->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Info");
  EXPECT_EQ(boxes[0].msg,
            "Detect non-auto addressable devices. Failed to discover devices by physical order.\n"
            "Revert the devices resetting process...");
  auto busy = presenter->busy();
  EXPECT_NE(std::find(busy.begin(), busy.end(), "Reverting the devices resetting..."), busy.end());
  EXPECT_EQ(presenter->open_busy(), 0);
  for (auto& uid : bench.wiring())
    EXPECT_TRUE(cap.contains("Reverting the device resetting: " + uid_to_text(uid))) << uid_to_text(uid);
  EXPECT_FALSE(nbf().exit_thread.is_set());
  bench.finish();
  EXPECT_EQ(bench.addressed(), std::vector<int>(4, Mode::DONE));
}

// When no reset fixture answers within the budget, the second random reset
// resets the same fixtures again and never the fixtures already addressed.
TEST_F(NetworkBasicFunctionTest, SecondRandomResetSparesAddressedFixtures) {
  // The nearest fixture waits to be addressed; the three behind it are
  // addressed already and answer together once it passes the line on. A
  // warm reset keeps a fixture silent far beyond every wait.
  auto config = chain(4, true, /*reboot_s=*/3600);
  LineBench bench(config);
  presenter->forget();
  {
    auto first = bench.wiring()[0];
    Device nearest(first, &backend().network()->interface());
    ASSERT_TRUE(nearest.set_fixture_addressed_not_done());
  }
  VirtualClock vc;
  ScopedClock sc(vc);
  auto t0 = vc.now();
  int calls = 0;
  int result = nbf().discovery(true, true, [&] { ++calls; });
  double waited = std::chrono::duration<double>(vc.now() - t0).count();

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(uids_of(nbf().devices()), std::vector<Bytes>{bench.wiring()[0]});
  EXPECT_TRUE(cap.contains("Resetting on the 3 devices until single device is found.."));
  auto msgs = cap.messages();
  std::vector<std::string> resets;
  for (auto& m : msgs)
    if (m.find("Perform random reset on") != std::string::npos) resets.push_back(m.substr(m.find(" on ")));
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets[0], resets[1]) << "both attempts reset the same fixtures";
  EXPECT_TRUE(cap.contains("==== REMAINING RETRY: 2 Perform random reset on"));
  EXPECT_TRUE(cap.contains("==== REMAINING RETRY: 1 Perform random reset on"));
  EXPECT_EQ(resets[0].find(uid_to_text(bench.wiring()[0])), std::string::npos);
  // Two waits of 14 attempts: 13 pauses of 0.5 s each.
  auto pauses = std::count_if(msgs.begin(), msgs.end(), [](const std::string& m) {
    return m.find("Couldn't find device. Waiting for the devices to be ready after reset and retry...") !=
           std::string::npos;
  });
  EXPECT_EQ(pauses, 2 * 13);
  EXPECT_GE(waited, 2 * 13 * 0.5);
  ASSERT_FALSE(presenter->boxes().empty());
  EXPECT_EQ(presenter->boxes().back().title, "Info");
  bench.finish();
  EXPECT_EQ(bench.line().fixtures()[0]->addressed(), Mode::DONE);
}

// Plain discovery with no fixture on the line shows the error box; physical order then returns -1.
TEST_F(NetworkBasicFunctionTest, NoFixtureShowsTheErrorBox) {
  LineBench bench(chain(0));
  presenter->forget();
  EXPECT_EQ(nbf().discovery(), 0);
  auto boxes = presenter->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(boxes[0].msg, "No devices found! Make sure devices are connected properly.");
  EXPECT_TRUE(cap.contains("Performing discovery for all devices on the network..."));

  EXPECT_EQ(nbf().discovery(true), -1);
  EXPECT_EQ(presenter->boxes().size(), 2u);
  EXPECT_EQ(presenter->open_busy(), 0);
}

// A discovery of new fixtures only keeps the entries already known and appends the new one.
TEST_F(NetworkBasicFunctionTest, DiscoverNewOnlyKeepsEarlierEntries) {
  // The second fixture's relay is open: the third stays hidden until it closes.
  LineBench bench(chain(3));
  auto wiring = bench.wiring();
  Device second(wiring[1], &backend().network()->interface());
  ASSERT_TRUE(second.set_fixture_addressed_not_done());
  ASSERT_EQ(nbf().discovery(), 2);
  auto before = nbf().devices();

  ASSERT_TRUE(second.set_fixture_addressed_done());
  auto& after = nbf().discover_new_only();
  EXPECT_EQ(&after, &nbf().network()->get_devices());
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2]->get_uid(), wiring[2]);
  EXPECT_TRUE(cap.contains("Performing discovery on the network for undiscovered devices..."));
}

// On Art-Net, physical order returns -1 without any traffic; plain discovery still runs.
TEST_F(NetworkBasicFunctionTest, ArtNetHasNoPhysicalOrder) {
  auto iface = std::make_shared<CountingArtNet>();
  backend().factory().adapters = [] {
    return std::vector<platform::Ipv4Interface>{{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255", true}};
  };
  backend().factory().set_creator(std::string(SNI::ARTNET),
                                  [iface](const std::string&, const std::string&) { return iface; });
  backend().factory().refresh();
  backend().update_network_list(false, true);
  backend().set_network(0);
  finish_switch();
  ASSERT_TRUE(nbf().network()->is_artnet());
  presenter->forget();

  EXPECT_EQ(nbf().discovery(true), -1);
  EXPECT_TRUE(cap.contains("This app version doesn't support performing discovery in physical order for ArtNet network..."));
  EXPECT_EQ(iface->discoveries.load(), 0);
  EXPECT_EQ(iface->sent.load(), 0);
  EXPECT_TRUE(presenter->busy().empty());

  EXPECT_EQ(nbf().discovery(false), 0);
  EXPECT_EQ(iface->discoveries.load(), 1);
}

// An empty progress callback is replaced by one that does nothing, with a warning.
TEST_F(NetworkBasicFunctionTest, EmptyGuiFunctionIsReplaced) {
  LineBench bench(chain(1));
  VirtualClock vc;
  ScopedClock sc(vc);
  EXPECT_EQ(nbf().discovery(true, false, NetworkBasicFunction::GuiFunc{}), 1);
  EXPECT_TRUE(cap.contains("Invalid GUI function provided ..."));
}

// A forced stop of the worker unwinds the procedure in its wait after a reset, closing its busy window.
TEST_F(NetworkBasicFunctionTest, ForcedStopUnwindsTheWait) {
  LineBench bench(chain(2, true, /*reboot_s=*/3600));
  std::atomic<bool> returned{false};
  OmbrixThread worker([&] {
    nbf().discovery(true);
    returned = true;
  });
  worker.start();
  // Wait (real time) until the procedure pauses between attempts.
  for (int i = 0; i < 2000 && !cap.contains("Couldn't find device."); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(cap.contains("Couldn't find device."));
  worker.terminate();
  worker.join(5.0);
  EXPECT_FALSE(worker.is_alive());
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(presenter->open_busy(), 0);
}
