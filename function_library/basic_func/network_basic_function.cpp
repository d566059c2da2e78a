#include "function_library/basic_func/network_basic_function.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "backend/ombrix_backend.hpp"

namespace ombrix {

NetworkBasicFunction& NetworkBasicFunction::instance(log::Logger logger, std::optional<Dlg> dlg) {
  if (!logger) logger = log::get("NetworkBasicFunction");
  return Singleton<NetworkBasicFunction>::instance(std::move(logger), dlg ? std::move(*dlg) : Dlg{});
}

NetworkBasicFunction::NetworkBasicFunction(log::Logger logger, Dlg dlg)
    : ThreadCtrl(logger), logger_(std::move(logger)), dlg_(std::move(dlg)) {}

std::shared_ptr<Network> NetworkBasicFunction::network() const {
  if (own_network_) return own_network_;
  return OmbrixBackend::instance().network();
}

bool chain_broken(const PhysicalOrderOutcome& o, std::optional<int> expected) {
  if (!o.ran || o.reverted) return false;
  return o.addressed < o.seen || (expected && o.addressed < *expected);
}

std::string describe_chain_end(const PhysicalOrderOutcome& o, std::optional<int> expected) {
  if (!o.ran) return "Auto-addressing did not run: no fixture found.";
  if (o.reverted) return "The fixtures do not auto-address (no relay opened): none was addressed in wiring order.";
  if (o.addressed == 0) return "No fixture was reached in wiring order.";
  if (chain_broken(o, expected)) {
    int total = std::max(o.seen, expected.value_or(0));
    return fmt::format(
        "The chain stops after {} of {} fixtures: the last fixture reached is uid:{} (number {} in wiring order). "
        "No fixture answers behind it: check its auto-address relay and the cable after it.",
        o.addressed, total, o.last_uid, o.addressed);
  }
  return fmt::format("{} fixture{} addressed in wiring order; the last fixture reached is uid:{}.", o.addressed,
                     o.addressed == 1 ? "" : "s", o.last_uid);
}

std::vector<std::shared_ptr<Device>>& NetworkBasicFunction::devices() const {
  if (auto nwk = network()) return nwk->get_devices();
  // Nothing selected yet: a list that stays empty, so callers need no check.
  thread_local std::vector<std::shared_ptr<Device>> none;
  none.clear();
  return none;
}

int NetworkBasicFunction::device_count() const { return static_cast<int>(devices().size()); }

void NetworkBasicFunction::remove_newest_device() {
  auto nwk = network();
  if (!nwk || nwk->get_devices().empty()) return;
  // The protocol forgets the UID too, so the next discovery of new fixtures
  // finds this fixture again as new once it answers.
  nwk->remove_device_by_index(static_cast<int>(nwk->get_devices().size()) - 1);
}

void NetworkBasicFunction::remove_device(const Device& dev) {
  auto nwk = network();
  if (!nwk) return;
  auto& list = nwk->get_devices();
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i]->get_uid() == dev.get_uid()) {
      nwk->remove_device_by_index(static_cast<int>(i));
      return;
    }
  }
}

int NetworkBasicFunction::discovery(bool physical_mode, bool set_last_dev, GuiFunc gui_func) {
  if (!gui_func) {
    logger_->warn("Invalid GUI function provided ...");
    gui_func = [] {};
  }
  if (physical_mode) return _physical_order_discovery(set_last_dev, gui_func);
  return _basic_discovery();
}

std::vector<std::shared_ptr<Device>>& NetworkBasicFunction::discover_new_only() {
  logger_->info("Performing discovery on the network for undiscovered devices...");
  if (auto nwk = network()) nwk->perform_discovery(true);
  return devices();
}

int NetworkBasicFunction::_basic_discovery(bool warn_if_fewer) {
  static constexpr const char* MSG = "Performing discovery for all devices on the network...";
  logger_->info(MSG);
  int count = 0;
  DiscoveryTally tally;
  {
    BusyContext busy(MSG);
    if (auto nwk = network()) {
      count = nwk->perform_discovery(false);
      tally = nwk->last_discovery();
    }
  }
  if (count == 0) dlg_.error("No devices found! Make sure devices are connected properly.");
  // A short discovery raises no error of its own: only the count against the
  // previous one on this line tells the user that fixtures are missing.
  else if (warn_if_fewer && tally.fewer()) dlg_.warning(tally.text() + ". Check the line and discover again.");
  return count;
}

int NetworkBasicFunction::_physical_order_discovery(bool set_last_dev, const GuiFunc& gui_func) {
  outcome_ = {};
  if (auto nwk = network(); nwk && nwk->is_artnet()) {
    logger_->info("This app version doesn't support performing discovery in physical order for ArtNet network...");
    return -1;
  }
  int done = 0;
  bool ok = true;
  int n = _basic_discovery(false);
  int max = n;
  if (n == 0 || exit_thread.is_set()) return -1;
  outcome_.ran = true;

  {
    BusyContext busy("Start discovering all devices by its physical connection...");
    ok = _reset_devices_till_single(n);
    while (!exit_thread.is_set() && ok) {
      stop_point();
      // Once every fixture seen so far is addressed, one look is enough to
      // tell whether the chain goes on.
      _discovery_new_devices_after_reset(done + 1, done == max ? RETRY_INTERVAL_S : RESET_WAIT_BUDGET_S);
      int length = device_count();
      max = std::max(max, length);
      int fresh = length - done;
      if (fresh == 1) {
        auto newest = devices().back();
        for (int attempt = 0; attempt < SET_DONE_ATTEMPTS; ++attempt)
          if (newest->set_fixture_addressed_done()) break;
        gui_func();
        ++done;
        outcome_.last_uid = newest->get_uid_str();
      } else if (fresh > 1) {
        ok = _reset_devices_till_single(fresh);
      } else {
        logger_->info("No further device found.");
        if (set_last_dev && !devices().empty()) {
          // Fewer reached than answered: the chain is broken behind the last
          // fixture reached, which sits in the middle of the line. Ending the
          // line there would cut off the fixtures behind the break for good.
          if (done < max)
            logger_->warn("The chain ends after {} of {} fixtures: uid:{} is not made the end of the line", done,
                          max, devices().back()->get_uid_str());
          else
            outcome_.terminated = devices().back()->set_fixture_addressed_done_last();
        }
        exit_thread.set();
      }
    }
  }
  outcome_.seen = max;
  outcome_.addressed = done;
  outcome_.reverted = !ok;
  if (!ok) {
    dlg_.info(
        "Detect non-auto addressable devices. Failed to discover devices by physical order.\n"
        "Revert the devices resetting process...");
    _revert_devices_reset_mode(device_count());
  }
  exit_thread.clear();
  return device_count();
}

bool NetworkBasicFunction::_reset_devices_till_single(int count) {
  logger_->info("Resetting on the {} devices until single device is found..", count);
  int n = count;
  const int kept = device_count() - n;
  while (n > 1 && !devices().empty() && !exit_thread.is_set()) {
    stop_point();
    if (!_do_random_reset_n_devices(n)) return false;
    n = device_count() - kept;
    logger_->info("Remaining devices to reset: {}", n - 1);
  }
  // The one fixture left answering is taken out, so that the next wait finds
  // it again as a new one.
  remove_newest_device();
  return true;
}

bool NetworkBasicFunction::_do_random_reset_n_devices(int count) {
  const int before = device_count();
  const int n = std::clamp(count, 0, before);
  const int target = before - n + 1;
  // The first attempt resets the newest n entries and takes them out of the
  // list. Should none of them answer within the budget, the second attempt
  // resets those same fixtures again: the entries now at the end of the list
  // are the kept ones, already addressed, and must keep their DONE state.
  std::vector<std::shared_ptr<Device>> batch;
  {
    auto& list = devices();
    for (int i = 0; i < n; ++i) batch.push_back(list[list.size() - 1 - static_cast<std::size_t>(i)]);
  }
  for (int remaining = RANDOM_RESET_ATTEMPTS; remaining > 0; --remaining) {
    stop_point();
    std::string uids;
    for (const auto& dev : batch) uids += (uids.empty() ? "" : ", ") + dev->get_uid_str();
    logger_->debug("==== REMAINING RETRY: {} Perform random reset on {} devices", remaining, uids);
    for (const auto& dev : batch) {
      _reset_device_addr(*dev);
      remove_device(*dev);
    }
    if (_discovery_new_devices_after_reset(target, RESET_WAIT_BUDGET_S)) return device_count() < before;
  }
  return false;
}

bool NetworkBasicFunction::_discovery_new_devices_after_reset(int min_count, double budget_s) {
  const int attempts = std::max(1, static_cast<int>(std::lround(budget_s / RETRY_INTERVAL_S)));
  for (int attempt = 1;; ++attempt) {
    stop_point();
    int length = static_cast<int>(discover_new_only().size());
    if (length >= min_count && length > 0) return true;
    if (attempt >= attempts) return false;
    logger_->info("Couldn't find device. Waiting for the devices to be ready after reset and retry...");
    sleep_s(RETRY_INTERVAL_S);
  }
}

void NetworkBasicFunction::_revert_devices_reset_mode(int count) {
  BusyContext busy("Reverting the devices resetting...");
  int n = count;
  int prev = device_count();
  while (n > 0) {
    stop_point();
    std::vector<std::shared_ptr<Device>> walk(devices().rbegin(), devices().rend());
    int visited = 0;
    for (const auto& dev : walk) {
      logger_->info("Reverting the device resetting: {}", dev->get_uid_str());
      dev->set_fixture_addressed_done();
      if (++visited >= n + 2) break;
    }
    int length = static_cast<int>(discover_new_only().size());
    n = length - prev;
    prev = length;
  }
}

bool NetworkBasicFunction::_reset_device_addr(Device& dev) {
  if (!dev.reset_fixture_address()) {
    logger_->info("Failed to reset device: {}", dev.get_uid_str());
    return false;
  }
  for (int attempt = 0; attempt < WARM_RESET_ATTEMPTS; ++attempt)
    if (dev.reset(1)) break;
  return true;
}

}  // namespace ombrix
