#include "OmbrixLib/programming_port_lease.hpp"

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/programming.hpp"

namespace ombrix {

InterfacePortLease::InterfacePortLease(std::shared_ptr<Network> network, const std::string& port,
                                       const log::Logger& logger, std::chrono::milliseconds reactivate_limit)
    : logger_(logger), reactivate_limit_(reactivate_limit) {
  if (!network) return;
  const auto held = network->get_com_port();
  if (!held || !same_serial_port(*held, port) || network->interface().is_terminated()) return;
  logger_->info("Releasing COM port: {}", port);
  asio::io_context io;
  run_until_complete(io, network->deactivate());
  network_ = std::move(network);
}

InterfacePortLease::~InterfacePortLease() {
  if (!network_) return;
  try {
    logger_->info("Re-establishing connection on {}", network_->get_com_port().value_or(""));
    asio::io_context io;
    bool done = false;
    asio::co_spawn(io, network_->activate(), [&done](std::exception_ptr) { done = true; });
    const auto deadline = std::chrono::steady_clock::now() + reactivate_limit_;
    while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(20));
    if (!done) {
      // The port is gone: the activation keeps retrying until told to stop.
      logger_->error("Could not re-establish the connection on {}", network_->get_com_port().value_or(""));
      bool stopped = false;
      asio::co_spawn(io, network_->deactivate(), [&stopped](std::exception_ptr) { stopped = true; });
      while (!done || !stopped) io.run_one_for(std::chrono::milliseconds(20));
    }
  } catch (const std::exception& e) {
    logger_->error("Re-establishing the connection failed: {}", e.what());
  }
}

}  // namespace ombrix
