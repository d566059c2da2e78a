#include "tools/ombrix_cli/auto_address_command.hpp"

#include <iostream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "OmbrixLib/address_plan.hpp"
#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_factory.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "tools/ombrix_cli/cli_output.hpp"

namespace ombrix::cli {

namespace {

using nlohmann::json;

// Progress lines for people; scripts get the one JSON object at the end.
void progress(const Global& g, const std::string& line) {
  if (!g.json) std::cout << line << "\n" << std::flush;
}

// The activated interface, handed to the discovery procedures for as long
// as the command runs.
class AddressingSession {
 public:
  ~AddressingSession() {
    NetworkBasicFunction::instance().use_network(nullptr);
    if (network_) run_until_complete(network_->deactivate());
  }
  bool open(const Global& g, int& code) {
    if (g.type == "artnet") {
      code = fail(g, EXIT_BAD_INPUT, "Auto-addressing needs the fixtures' relays on a DMX line; it does not run over Art-Net");
      return false;
    }
    network_ = open_network(g, factory_, code);
    if (!network_) return false;
    NetworkBasicFunction::instance().use_network(network_);
    return true;
  }

 private:
  NetworkFactory factory_;
  std::shared_ptr<Network> network_;
};

int run_addressing(const Global& g, int start, std::optional<int> increment, bool termination,
                   std::optional<int> expect) {
  AddressingSession s;
  int code = EXIT_OK;
  if (!s.open(g, code)) return code;
  auto& nbf = NetworkBasicFunction::instance();
  int reached = 0;
  int count = run_blocking([&] {
    return nbf.discovery(true, termination, [&] {
      progress(g, fmt::format("Reached {}: {}", ++reached, nbf.devices().back()->get_uid_str()));
    });
  });
  const auto& outcome = nbf.last_physical_order();
  std::string summary = describe_chain_end(outcome, expect);
  if (count < 0) return fail(g, EXIT_FAILED, "No fixture found on the line");
  if (outcome.reverted) return fail(g, EXIT_FAILED, summary);

  // Only the fixtures reached one by one are in wiring order.
  std::vector<std::shared_ptr<Device>> chain(nbf.devices().begin(),
                                             nbf.devices().begin() + std::min<std::size_t>(outcome.addressed, nbf.devices().size()));
  std::vector<AddressPlanRow> rows;
  run_blocking([&] {
    for (auto& d : chain) rows.push_back({d->get_uid_str(), increment ? 0 : d->get_footprint(true)});
    return 0;
  });
  auto plan = AddressPlanner::plan(start, increment, rows);
  if (plan.refused())
    return fail(g, EXIT_FAILED, "Addresses not written, the plan does not fit:\n" + plan.summary(false));
  if (auto w = plan.summary(true); !w.empty() && !g.json) std::cerr << "ombrix-cli: warning:\n" << w << std::endl;

  json fixtures = json::array();
  std::string table;
  int failures = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    bool ok = run_blocking([&] { return chain[i]->set_start_address(plan.addresses[i]); });
    failures += ok ? 0 : 1;
    const char* result = ok ? "written" : failure_word(chain[i]->last_write_error());
    bool last = outcome.terminated && i + 1 == chain.size();
    fixtures.push_back({{"position", i + 1},
                        {"uid", chain[i]->get_uid_str()},
                        {"start_address", plan.addresses[i]},
                        {"footprint", rows[i].footprint},
                        {"written", ok},
                        {"result", result},
                        {"termination", last}});
    table += fmt::format("{}\t{}\t{}\t{}{}\n", i + 1, chain[i]->get_uid_str(), plan.addresses[i], result,
                         last ? "\ttermination" : "");
  }
  bool broken = chain_broken(outcome, expect);
  json j{{"ok", !broken && failures == 0}, {"fixtures", fixtures}, {"seen", outcome.seen},
         {"addressed", outcome.addressed}, {"last_uid", outcome.last_uid}, {"chain_broken", broken},
         {"message", summary}};
  print(g, j, table + summary + "\n");
  if (broken || failures) {
    if (!g.json && failures)
      std::cerr << fmt::format("ombrix-cli: {} start address{} not written\n", failures, failures == 1 ? "" : "es");
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

int run_reset(const Global& g) {
  AddressingSession s;
  int code = EXIT_OK;
  if (!s.open(g, code)) return code;
  auto& nbf = NetworkBasicFunction::instance();
  int count = run_blocking([&] { return nbf.discovery(false); });
  if (count <= 0) return fail(g, EXIT_FAILED, "No fixture found on the line");
  json fixtures = json::array();
  int failures = 0;
  std::vector<std::shared_ptr<Device>> devices = nbf.devices();
  for (auto& d : devices) {
    bool relay = run_blocking([&] { return d->reset_fixture_address(); });
    bool address = run_blocking([&] { return d->set_start_address(1); });
    failures += relay && address ? 0 : 1;
    fixtures.push_back({{"uid", d->get_uid_str()}, {"reset", relay}, {"start_address_1", address}});
    progress(g, fmt::format("{}\trelay {}\tstart address 1 {}", d->get_uid_str(), relay ? "reset" : "NOT reset",
                             address ? "written" : failure_word(d->last_write_error())));
  }
  const char* note = "Switch the fixtures' power off and on: they come back unaddressed.";
  std::size_t reset = devices.size() - static_cast<std::size_t>(failures);
  print(g, {{"ok", failures == 0}, {"fixtures", fixtures}, {"message", note}},
        fmt::format("{} fixture{} reset. {}\n", reset, reset == 1 ? "" : "s", note));
  return failures ? EXIT_FAILED : EXIT_OK;
}

}  // namespace

AutoAddressCommand::AutoAddressCommand(CLI::App& app) : app_(app) {
  cmd_ = app.add_subcommand(
      "auto-address",
      "Address the fixtures in wiring order through their auto-address relays (--reset: back to unaddressed)");
  cmd_->add_option("--start", start_, "First start address (1-512)")->check(CLI::Range(1, 512))->capture_default_str();
  cmd_->add_option("--increment", increment_,
                   "Step between start addresses (0-512; default: each fixture's footprint, so they follow on)")
      ->check(CLI::Range(0, 512));
  cmd_->add_flag("--termination", termination_, "Mark the last fixture of the chain as its end (DONE_LAST)");
  cmd_->add_option("--expect", expect_, "Fixtures wired on the chain: fewer reached is a broken chain")
      ->check(CLI::PositiveNumber);
  auto* reset = cmd_->add_flag("--reset", reset_,
                               "Return every fixture to unaddressed with start address 1 (takes effect at power-up)");
  for (const char* o : {"--start", "--increment", "--termination", "--expect"}) reset->excludes(cmd_->get_option(o));
}

std::optional<int> AutoAddressCommand::run() {
  if (!*cmd_) return std::nullopt;
  Global g = globals(app_);
  if (reset_) return run_reset(g);
  return run_addressing(g, start_, increment_, termination_, expect_);
}

}  // namespace ombrix::cli
