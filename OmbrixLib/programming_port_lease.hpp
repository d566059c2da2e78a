#pragma once
// The serial port an outside programming tool shares with the selected DMX
// interface (the Vantrel device in its mode 9 is the chip's boot loader on
// the interface's own port).

#include <chrono>
#include <memory>
#include <string>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class Network;

// The tool needs the port to itself: while the selected interface holds the
// same port, the interface is released for the run and activated again
// afterwards, whatever the run gave. Runs on a worker thread: the activation
// and deactivation run on a loop of this object's own.
class InterfacePortLease {
 public:
  // Activation gives up after this long (the port may have gone away).
  static constexpr std::chrono::seconds REACTIVATE_LIMIT{10};

  // Releases `network`'s interface when it holds `port`; nothing otherwise.
  InterfacePortLease(std::shared_ptr<Network> network, const std::string& port, const log::Logger& logger,
                     std::chrono::milliseconds reactivate_limit = REACTIVATE_LIMIT);
  ~InterfacePortLease();
  InterfacePortLease(const InterfacePortLease&) = delete;
  InterfacePortLease& operator=(const InterfacePortLease&) = delete;

  bool released() const { return network_ != nullptr; }

 private:
  std::shared_ptr<Network> network_;
  log::Logger logger_;
  std::chrono::milliseconds reactivate_limit_;
};

}  // namespace ombrix
