#pragma once
// The one place where the application discovers the fixtures behind the
// selected interface: plain discovery, discovery of newly connected fixtures
// only, and physical-order discovery, which walks a daisy chain of fixtures
// with auto-address relays one fixture at a time and leaves the Network's
// device list in wiring order (first entry = nearest to the interface).
//
// Everything runs on the caller's worker thread and blocks it; boxes and busy
// windows go through Dlg/BusyContext, which post them to the GUI thread. No
// window code here. Nothing locks the device list: callers run one procedure
// per list at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/thread_ctrl.hpp"

namespace ombrix {

class Device;
class Network;

// What the last physical-order discovery came to.
struct PhysicalOrderOutcome {
  bool ran = false;       // false: Art-Net, or no fixture found
  int seen = 0;           // the most fixtures that answered at one time
  int addressed = 0;      // reached one by one in wiring order (and set DONE)
  std::string last_uid;   // the last of those; empty when none
  bool reverted = false;  // fixtures without relays: every one set back to DONE
  bool terminated = false;  // the last fixture reached took DONE_LAST
};

// The user's summary of a run: how far the chain went and the last fixture
// reached. `expected` (when the user knows how many fixtures are wired) turns
// a short chain into a break.
std::string describe_chain_end(const PhysicalOrderOutcome& outcome, std::optional<int> expected = std::nullopt);
// True when the chain stopped short of the fixtures known to be there.
bool chain_broken(const PhysicalOrderOutcome& outcome, std::optional<int> expected = std::nullopt);

class NetworkBasicFunction : public ThreadCtrl {
 public:
  // Pause between two discovery attempts while waiting for fixtures that
  // were reset, and the budget of such a wait after a reset.
  static constexpr double RETRY_INTERVAL_S = 0.5;
  static constexpr double RESET_WAIT_BUDGET_S = 7.0;
  // Attempts of one random reset, of a warm reset and of setting DONE.
  static constexpr int RANDOM_RESET_ATTEMPTS = 2;
  static constexpr int WARM_RESET_ATTEMPTS = 3;
  static constexpr int SET_DONE_ATTEMPTS = 3;

  using GuiFunc = std::function<void()>;

  // The process-wide instance. The first call fixes the logger and dialog it
  // reports through (a logger named after the class and a parentless Dlg
  // when not given); later calls return the same instance and ignore them.
  static NetworkBasicFunction& instance(log::Logger logger = nullptr, std::optional<Dlg> dlg = std::nullopt);

  // Plain discovery: the number of fixtures found. Physical order: the
  // number of fixtures in the device list at the end, or -1 when it did not
  // run (Art-Net interface, no fixture found). `gui_func` is called once for
  // every further fixture found, while that fixture is the newest entry; an
  // empty one is replaced by one that does nothing, with a warning.
  int discovery(bool physical_mode = false, bool set_last_dev = true, GuiFunc gui_func = [] {});
  // Runs a discovery of new fixtures only and returns the live device list.
  std::vector<std::shared_ptr<Device>>& discover_new_only();

  // The backend's selected Network, looked up on every use (null before the
  // backend selected one), unless a caller without a backend (the command
  // line) gave its own.
  std::shared_ptr<Network> network() const;
  void use_network(std::shared_ptr<Network> network) { own_network_ = std::move(network); }
  const PhysicalOrderOutcome& last_physical_order() const { return outcome_; }
  // The selected Network's live device list, in discovery order (an empty
  // list when no Network is selected).
  std::vector<std::shared_ptr<Device>>& devices() const;

  const log::Logger& logger() const { return logger_; }
  const Dlg& dlg() const { return dlg_; }

 private:
  friend class Singleton<NetworkBasicFunction>;
  NetworkBasicFunction(log::Logger logger, Dlg dlg);

  // `warn_if_fewer`: a count below the previous discovery's raises a warning
  // box (not at the start of auto-addressing, where unaddressed fixtures hide
  // the ones behind them).
  int _basic_discovery(bool warn_if_fewer = true);
  int _physical_order_discovery(bool set_last_dev, const GuiFunc& gui_func);
  bool _reset_devices_till_single(int count);
  bool _do_random_reset_n_devices(int count);
  bool _discovery_new_devices_after_reset(int min_count, double budget_s);
  void _revert_devices_reset_mode(int count);
  bool _reset_device_addr(Device& dev);

  int device_count() const;
  // Takes the newest entry out of the list and out of the protocol's memory.
  void remove_newest_device();
  void remove_device(const Device& dev);

  log::Logger logger_;
  Dlg dlg_;
  std::shared_ptr<Network> own_network_;
  PhysicalOrderOutcome outcome_;
};

}  // namespace ombrix
