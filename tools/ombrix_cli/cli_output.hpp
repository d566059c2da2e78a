#pragma once
// What the subcommands built on the device model share: the global options
// as given on the application, the exit codes, and printing a result as text
// or as one JSON object.

#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "tools/ombrix_cli/artnet_session.hpp"
#include "tools/ombrix_cli/cli_parse.hpp"
#include "tools/ombrix_cli/cli_session.hpp"

namespace ombrix::cli {

// Exit codes: 0 success, 1 the operation failed, 2 bad input, 3 no usable interface.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_NO_INTERFACE = 3;

struct Global {
  std::string port;
  std::string type;
  bool json = false;
  ArtNetOptions artnet;
};

inline Global globals(CLI::App& app) {
  Global g;
  g.artnet = artnet_options_of(app);
  if (auto* o = app.get_option_no_throw("--port"); o && o->count()) g.port = o->as<std::string>();
  if (auto* o = app.get_option_no_throw("--type"); o && o->count()) g.type = o->as<std::string>();
  if (auto* o = app.get_option_no_throw("--json"); o) g.json = o->count() > 0;
  return g;
}

inline int fail(const Global& g, int code, const std::string& message) {
  if (g.json)
    std::cout << nlohmann::json{{"ok", false}, {"error", message}}.dump() << std::endl;
  else
    std::cerr << "ombrix-cli: " << message << std::endl;
  return code;
}

// Fixture texts are not always valid UTF-8.
inline void print(const Global& g, const nlohmann::json& j, const std::string& human) {
  if (g.json)
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  else
    std::cout << human << std::flush;
}

// The interface the global options ask for, activated; nothing with the
// failure printed and `code` set.
inline std::shared_ptr<Network> open_network(const Global& g, NetworkFactory& factory, int& code) {
  std::string error;
  std::shared_ptr<Network> network;
  if (g.type == "artnet") {
    network = open_artnet(g.artnet, error);
  } else {
    std::optional<std::string> key;
    if (!g.type.empty()) key = type_key_of(g.type);
    network = open_interface(factory, g.port, key, error);
  }
  if (!network) code = fail(g, EXIT_NO_INTERFACE, error);
  return network;
}

}  // namespace ombrix::cli
