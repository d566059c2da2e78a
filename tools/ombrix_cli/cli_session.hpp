#pragma once
// Finds and activates the interface the command line asked for.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/network_factory.hpp"

namespace ombrix::cli {

struct FoundInterface {
  std::string name;
  std::string type_key;
  std::string port;
  std::string serial_number;
  std::shared_ptr<Network> network;
};

// Every USB interface the finder sees (ports in OMBRIX_PORTS included), Enttec first.
std::vector<FoundInterface> list_interfaces(NetworkFactory& factory);

// The interface on `port` (of `type_key` when given; a port the scan did not
// find needs it), or the first found (of that type). Activated, with its port
// open; otherwise nothing and `error` says why.
std::shared_ptr<Network> open_interface(NetworkFactory& factory, const std::string& port,
                                        const std::optional<std::string>& type_key, std::string& error);

}  // namespace ombrix::cli
