// ombrix-cli: the library's interfaces, discovery, RDM parameters and DMX
// output from the command line, for service work and scripts.

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_sinks.h>

#include <iostream>

#include <nlohmann/json.hpp>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/dali.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "OmbrixLib/network_interfaces/vantrel.hpp"
#include "tools/ombrix_cli/artnet_session.hpp"
#include "tools/ombrix_cli/auto_address_command.hpp"
#include "tools/ombrix_cli/cli_parse.hpp"
#include "tools/ombrix_cli/cli_output.hpp"
#include "tools/ombrix_cli/cli_session.hpp"
#include "tools/ombrix_cli/device_commands.hpp"
#include "tools/ombrix_cli/stitch_command.hpp"
#include "tools/ombrix_cli/table_commands.hpp"
#include "tools/ombrix_cli/uart_commands.hpp"

using namespace ombrix;
using namespace ombrix::cli;
using nlohmann::json;

namespace {

struct Options {
  std::string port;
  std::string type;
  bool json = false;
  int verbose = 0;
  ArtNetOptions artnet;
  bool is_artnet() const { return type == "artnet"; }
};

std::string hex_spaced(ByteView b) {
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) out += fmt::format("{}{:02X}", i ? " " : "", b[i]);
  return out;
}

std::string hex_plain(ByteView b) {
  std::string out;
  for (auto x : b) out += fmt::format("{:02x}", x);
  return out;
}

int fail(const Options& o, int code, const std::string& message) {
  if (o.json) std::cout << json{{"ok", false}, {"error", message}}.dump() << std::endl;
  else std::cerr << "ombrix-cli: " << message << std::endl;
  return code;
}

void print(const Options& o, const json& j, const std::string& human) {
  if (o.json) std::cout << j.dump() << std::endl;
  else std::cout << human << std::flush;
}

class Session {
 public:
  explicit Session(const Options& o) : o_(o) {}
  ~Session() {
    if (network_) close_artnet(*network_);
  }
  // Opens the interface; false with the error printed.
  bool open(int& code) {
    std::string error;
    if (o_.is_artnet()) {
      network_ = open_artnet(o_.artnet, error);
    } else {
      std::optional<std::string> key;
      if (!o_.type.empty()) key = type_key_of(o_.type);
      network_ = open_interface(factory_, o_.port, key, error);
    }
    if (!network_) {
      code = fail(o_, EXIT_NO_INTERFACE, error);
      return false;
    }
    return true;
  }
  Network& network() { return *network_; }
  RDM* rdm() { return dynamic_cast<RDM*>(network_->interface().interface_protocol()); }
  Ethernet* ethernet() { return dynamic_cast<Ethernet*>(&network_->interface()); }
  // Over Art-Net: sends the next commands to the node and universe behind
  // `uid`. False with the error printed.
  bool route(const Bytes& uid, int& code) {
    auto* eth = ethernet();
    if (!eth) return true;
    std::string error;
    auto where = route_to(*eth, o_.artnet, uid, error);
    if (!where) {
      code = fail(o_, EXIT_FAILED, error);
      return false;
    }
    eth->set_dest_ip_and_port(where->first, where->second);
    return true;
  }

 private:
  const Options& o_;
  NetworkFactory factory_;
  std::shared_ptr<Network> network_;
};

int cmd_ports(const Options& o) {
  NetworkFactory factory;
  auto found = list_interfaces(factory);
  json arr = json::array();
  std::string text;
  for (auto& f : found) {
    arr.push_back({{"name", f.name}, {"type", f.type_key}, {"port", f.port}, {"serial_number", f.serial_number}});
    text += fmt::format("{}\t{}\t{}\n", f.name, f.port, f.serial_number);
  }
  if (found.empty()) text = "No interface found\n";
  print(o, arr, text);
  return 0;
}

json dali_state_json(Dali& gw);
int print_dali_state(const Options& o, const json& j, const std::string& prefix = {});

// The Vantrel device tells about itself only through its text menu (in its
// mode 0); the port goes back to frames afterwards.
int vantrel_info(const Options& o, Network& network, Vantrel& v, json j) {
  auto sys = v.read_system_information();
  v.restore_rdm_dmx_settings();
  j["dmx_frame_rate"] = nullptr;
  j["firmware_frame_repeats"] = Vantrel::_REPEAT_DMX_FRAME_COUNT;
  std::string shown = sys.ok() ? display_text(sys) : "";
  j["system_information"] = shown;
  if (!sys.ok()) {
    j["ok"] = false;
    j["error"] = sys.error();
  }
  std::string text = fmt::format("Interface:  {} on {}\nFirmware frames repeated: {}\nUID:        {}\n",
                                 network.get_interface_type(), network.get_com_port().value_or("-"),
                                 Vantrel::_REPEAT_DMX_FRAME_COUNT, j["controller_uid"].get<std::string>());
  if (o.json) {
    std::cout << j.dump() << std::endl;
  } else {
    std::cout << text;
    if (sys.ok()) std::cout << shown;
    else std::cerr << "ombrix-cli: " << sys.error() << std::endl;
  }
  return sys.ok() ? 0 : EXIT_FAILED;
}

int cmd_info(const Options& o) {
  Session s(o);
  int code = 0;
  if (!s.open(code)) return code;
  auto& iface = s.network().interface();
  auto params = iface.get_params();
  Bytes uid = iface.get_uid();
  std::string widget_uid;
  if (auto* e = dynamic_cast<Enttec*>(&iface)) widget_uid = uid_str(e->widget_uid());
  json j{{"ok", true},
         {"type", s.network().get_interface_type()},
         {"port", s.network().get_com_port().value_or("")},
         {"serial_number", s.network().get_interface_serial_number()},
         {"firmware_version", params.firmware_version},
         {"dmx_frame_rate", params.dmx_frame_rate},
         {"rdm_enabled", params.rdm_enabled},
         {"controller_uid", uid_str(uid)}};
  if (dynamic_cast<Enttec*>(&iface)) j["widget_uid"] = widget_uid;
  if (auto* gw = dynamic_cast<Dali*>(&iface)) {
    gw->start_device_conn();
    json st = dali_state_json(*gw);
    for (auto& [k, v] : st.items()) j[k] = v;
    j["firmware_version"] = st["version"];
    j["dmx_enabled"] = false;
    return print_dali_state(o, j, fmt::format("Interface:  {} on {}\nDMX:        none (the gateway takes no DMX)\n",
                                              s.network().get_interface_type(),
                                              s.network().get_com_port().value_or("-")));
  }
  if (auto* v = dynamic_cast<Vantrel*>(&iface)) return vantrel_info(o, s.network(), *v, std::move(j));
  if (auto* eth = s.ethernet()) {
    j["bind_address"] = eth->bind_address();
    j["poll_address"] = eth->poll_address();
    j["nodes"] = eth->nodes().size();
    print(o, j,
          fmt::format("Interface:  {}\nBound to:   {}\nPolling:    {}\nNodes:      {}\nUID:        {}\n",
                      s.network().get_interface_type(), eth->bind_address(), eth->poll_address(), eth->nodes().size(),
                      uid_str(uid)));
    return 0;
  }
  print(o, j,
        fmt::format("Interface:  {} on {}\nFirmware:   {}\nFrame rate: {} Hz\nRDM:        {}\nUID:        {}\n",
                    s.network().get_interface_type(), s.network().get_com_port().value_or("-"),
                    params.firmware_version.empty() ? "unknown" : params.firmware_version, params.dmx_frame_rate,
                    params.rdm_enabled ? "enabled" : "disabled", uid_str(uid)));
  return params.firmware_version.empty() && dynamic_cast<Enttec*>(&iface) ? EXIT_FAILED : 0;
}

// The previous discovery's count on the line goes with the result, so that a
// script sees a short discovery as plainly as a person does.
json tally_json(json j, const DiscoveryTally& t) {
  j["previous_count"] = t.previous ? json(*t.previous) : json();
  j["fewer_than_previous"] = t.fewer();
  j["summary"] = t.text();
  return j;
}

int cmd_discover(const Options& o, bool only_new) {
  Session s(o);
  int code = 0;
  if (!s.open(code)) return code;
  int n = s.network().perform_discovery(only_new);
  DiscoveryTally tally = s.network().last_discovery();
  json uids = json::array();
  json where = json::array();
  std::string text;
  for (auto& d : s.network().get_devices()) {
    uids.push_back(uid_str(d->get_uid()));
    if (s.ethernet()) {
      // Art-Net: the fixtures come from the nodes' TODs.
      where.push_back({{"uid", uid_str(d->get_uid())}, {"node", d->node_ip()}, {"universe", d->port_address()}});
      text += fmt::format("{}\t{}\tuniverse {}\n", uid_str(d->get_uid()), d->node_ip(), d->port_address());
    } else {
      text += uid_str(d->get_uid()) + "\n";
    }
  }
  if (s.ethernet()) {
    print(o, tally_json({{"ok", true}, {"count", n}, {"uids", uids}, {"devices", where}}, tally),
          text + tally.text() + "\n");
    return 0;
  }
  print(o, tally_json({{"ok", true}, {"count", n}, {"uids", uids}}, tally), text + tally.text() + "\n");
  return 0;
}

int cmd_param(const Options& o, bool set, const std::string& uid_text, const std::string& pid_text,
              const std::string& data_text) {
  auto uid = parse_uid(uid_text);
  if (!uid) return fail(o, EXIT_BAD_INPUT, fmt::format("Invalid UID '{}': expected 12 hexadecimal digits", uid_text));
  auto pid = parse_pid(pid_text);
  if (!pid)
    return fail(o, EXIT_BAD_INPUT,
                fmt::format("Unknown PID '{}': give a number (0x0060) or a catalogue name (DEVICE_INFO)", pid_text));
  auto data = parse_hex_data(data_text);
  if (!data) return fail(o, EXIT_BAD_INPUT, fmt::format("Invalid data '{}': expected hexadecimal bytes", data_text));
  Session s(o);
  int code = 0;
  if (!s.open(code)) return code;
  auto* rdm = s.rdm();
  if (!rdm) return fail(o, EXIT_NO_INTERFACE, "This interface has no RDM engine");
  if (!s.route(*uid, code)) return code;
  RETURNVAL r = run_blocking([&] { return set ? rdm->set_command(*uid, *pid, *data) : rdm->get_command(*uid, *pid, *data); });
  std::string name = pid_name(*pid);
  if (!r.ok())
    return fail(o, EXIT_FAILED, fmt::format("{} {} of {} failed", set ? "SET" : "GET", name, uid_str(*uid)));
  Bytes value = r.value.value_or(Bytes{});
  std::string ascii;
  bool printable = !value.empty();
  for (auto b : value) {
    printable = printable && ((b >= 0x20 && b < 0x7F) || b == 0);
    if (b) ascii += static_cast<char>(b);
  }
  json j{{"ok", true}, {"uid", uid_str(*uid)}, {"pid", *pid}, {"name", name}, {"data", hex_plain(value)}};
  std::string text = fmt::format("{} {} {}: {}", uid_str(*uid), set ? "SET" : "GET", name,
                                 value.empty() ? "(no data)" : hex_spaced(value));
  if (printable) {
    j["text"] = ascii;
    text += fmt::format("  \"{}\"", ascii);
  }
  print(o, j, text + "\n");
  return 0;
}

int cmd_identify(const Options& o, const std::string& uid_text, const std::string& state) {
  auto uid = parse_uid(uid_text);
  if (!uid) return fail(o, EXIT_BAD_INPUT, fmt::format("Invalid UID '{}': expected 12 hexadecimal digits", uid_text));
  Session s(o);
  int code = 0;
  if (!s.open(code)) return code;
  auto* rdm = s.rdm();
  if (!rdm) return fail(o, EXIT_NO_INTERFACE, "This interface has no RDM engine");
  if (!s.route(*uid, code)) return code;
  bool on = state == "on";
  RETURNVAL r = run_blocking([&] { return rdm->set_identify_by_uid(*uid, on ? 1 : 0); });
  if (!r.ok()) return fail(o, EXIT_FAILED, fmt::format("Identify of {} failed", uid_str(*uid)));
  print(o, {{"ok", true}, {"uid", uid_str(*uid)}, {"identify", on}},
        fmt::format("{} identify {}\n", uid_str(*uid), on ? "on" : "off"));
  return 0;
}

int cmd_dmx(const Options& o, const std::vector<std::string>& level_args, bool pattern, bool stop) {
  std::vector<uint8_t> levels;
  if (!stop) {
    auto parsed = parse_levels(level_args);
    if (!parsed || parsed->empty())
      return fail(o, EXIT_BAD_INPUT, "Invalid DMX levels: expected numbers 0-255 (\"255 0 128\" or \"255,0,128\")");
    if (parsed->size() > DMX_DATA_SZ) return fail(o, EXIT_BAD_INPUT, "At most 512 DMX levels");
    levels = *parsed;
  }
  if (o.is_artnet() && o.artnet.node.empty())
    return fail(o, EXIT_BAD_INPUT, "Art-Net DMX goes to one node: give --node IP (and --universe N; all of its universes otherwise)");
  Session s(o);
  int code = 0;
  if (!s.open(code)) return code;
  if (stop) {
    s.network().dmxStop(true);
    print(o, {{"ok", true}, {"stopped", true}}, "DMX output stopped\n");
    return 0;
  }
  RETURNVAL r = pattern ? s.network().dmxSendPattern(levels) : s.network().dmxSend(levels);
  if (!r.ok()) return fail(o, EXIT_FAILED, "DMX frame was not sent");
  print(o, {{"ok", true}, {"slots", levels.size()}, {"pattern", pattern}},
        fmt::format("DMX {} sent: {}\n", pattern ? "pattern" : "levels", hex_spaced(levels)));
  return 0;
}

// The DALI gateway's state as the gateway itself shows it: the version and
// UID come from its application's text commands, or over RDM from its boot
// loader.
json dali_state_json(Dali& gw) {
  gw.discover_devices(false);
  std::string version, uid;
  if (!gw.devices().empty()) {
    auto dev = std::dynamic_pointer_cast<DaliDevice>(gw.devices().front());
    uid = uid_str(dev->get_uid());
    version = dev->get_software_version_label(true);
  }
  return {{"ok", gw.state() != DaliState::Unknown && !uid.empty()},
          {"state", dali_state_name(gw.state())},
          {"version", version},
          {"uid", uid}};
}

int print_dali_state(const Options& o, const json& j, const std::string& prefix) {
  std::string text = prefix + fmt::format("{} {} {}\n", j["state"].get<std::string>(),
                                          j["version"].get<std::string>().empty() ? "-" : j["version"].get<std::string>(),
                                          j["uid"].get<std::string>().empty() ? "-" : j["uid"].get<std::string>());
  if (!j["ok"].get<bool>()) {
    json e = j;
    if (!e.contains("error")) e["error"] = "The DALI gateway did not tell its version and UID";
    if (o.json) std::cout << e.dump() << std::endl;
    else std::cerr << "ombrix-cli: " << e["error"].get<std::string>() << "\n" << text;
    return EXIT_FAILED;
  }
  print(o, j, text);
  return 0;
}

int cmd_dali(const Options& o, const std::string& what) {
  if (o.type != "dali") return fail(o, EXIT_BAD_INPUT, what + " is for the DALI gateway: give --type dali");
  Session s(o);
  int code = 0;
  if (!s.open(code)) return code;
  auto* gw = dynamic_cast<Dali*>(&s.network().interface());
  if (!gw) return fail(o, EXIT_NO_INTERFACE, "This interface is not a DALI gateway");
  if (what == "dali-state") {
    gw->start_device_conn();
    json j = dali_state_json(*gw);
    if (gw->state() == DaliState::Unknown && !gw->last_error().empty()) j["error"] = gw->last_error();
    return print_dali_state(o, j);
  }
  if (what == "dali-bootloader") {
    bool ok = gw->launch_bootloader();
    json j = dali_state_json(*gw);
    if (!ok) {
      j["ok"] = false;
      j["error"] = gw->last_error().empty() ? "The DALI gateway did not start its boot loader" : gw->last_error();
    }
    return print_dali_state(o, j);
  }
  // dali-close: only the application has a text connection to close.
  if (gw->is_in_bootloader_mode())
    return fail(o, EXIT_FAILED, "The DALI gateway is in its boot loader: it has no text connection to close");
  if (gw->state() == DaliState::Unknown) return fail(o, EXIT_FAILED, "The DALI gateway cannot be reached");
  if (!gw->close_connection()) return fail(o, EXIT_FAILED, "The DALI gateway did not confirm the close");
  print(o, {{"ok", true}, {"closed", true}, {"state", dali_state_name(gw->state())}}, "closed\n");
  return 0;
}

int cmd_nodes(const Options& o) {
  if (!o.is_artnet()) return fail(o, EXIT_BAD_INPUT, "nodes lists Art-Net nodes: give --type artnet");
  Session s(o);
  int code = 0;
  if (!s.open(code)) return code;
  auto* eth = s.ethernet();
  json arr = json::array();
  std::string text;
  for (auto& node : eth->nodes()) {
    if (!o.artnet.node.empty() && node->get_ip_addr() != o.artnet.node) continue;
    json universes = json::array();
    std::string line = fmt::format("{}\t{}\tnet {}", node->get_ip_addr(), node->get_name_with_ip(),
                                   node->get_subnet_addr());
    for (int addr : node->get_all_output_port_addr()) {
      auto uids = node->get_devices_uid_from_port_addr(addr).value_or(std::vector<Bytes>{});
      json list = json::array();
      for (auto& u : uids) list.push_back(uid_str(u));
      universes.push_back({{"universe", addr}, {"port_address", port_address_text(addr)}, {"uids", list}});
      line += fmt::format("\tuniverse {}: {} fixture{}", port_address_text(addr), uids.size(),
                          uids.size() == 1 ? "" : "s");
    }
    arr.push_back({{"ip", node->get_ip_addr()},
                   {"short_name", node->get_short_name().c_str()},
                   {"long_name", node->get_long_name().c_str()},
                   {"net", node->get_subnet_addr()},
                   {"universes", universes}});
    text += line + "\n";
  }
  if (arr.empty()) text = "No Art-Net node answered\n";
  print(o, {{"ok", true}, {"nodes", arr}}, text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Talks to DMX/RDM interfaces and the fixtures behind them.", "ombrix-cli"};
  app.require_subcommand(1);
  Options o;
  app.add_option("--port", o.port, "Serial port of the interface (default: the first one found)");
  app.add_option("--type", o.type, "Interface type")->check(CLI::IsMember({"pro", "mk2", "vantrel", "dali", "artnet"}));
  add_artnet_options(app, o.artnet);
  app.add_flag("--json", o.json, "One JSON object per result, for scripts");
  app.add_flag("-v,--verbose", o.verbose, "Log to standard error (-vv: debug)");

  auto* ports = app.add_subcommand("ports", "List the interfaces found");
  auto* nodes = app.add_subcommand("nodes", "Art-Net: list the nodes with their universes and fixtures");
  auto* info = app.add_subcommand("info", "Interface type, firmware, frame rate and controller UID");
  auto* discover = app.add_subcommand("discover", "Find the fixtures by RDM discovery");
  bool only_new = false;
  discover->add_flag("--only-new", only_new, "Keep fixtures found before and add new ones");

  std::string uid_text, pid_text, data_text;
  auto* get = app.add_subcommand("get", "RDM GET of a parameter");
  auto* set = app.add_subcommand("set", "RDM SET of a parameter");
  for (auto* c : {get, set}) {
    c->add_option("uid", uid_text, "Fixture UID (12 hexadecimal digits)")->required();
    c->add_option("pid", pid_text, "PID number or catalogue name (DEVICE_INFO, 0x0060)")->required();
    c->add_option("data", data_text, "Parameter data in hexadecimal");
  }
  std::string id_state;
  auto* identify = app.add_subcommand("identify", "Switch a fixture's identify mode");
  identify->add_option("uid", uid_text, "Fixture UID")->required();
  identify->add_option("state", id_state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));

  std::vector<std::string> levels;
  bool pattern = false, stop = false;
  auto* dmx = app.add_subcommand("dmx", "Send DMX levels from slot 1, or a pattern over all slots");
  dmx->add_option("levels", levels, "Levels 0-255");
  dmx->add_flag("--pattern", pattern, "Repeat the levels over all 512 slots");
  dmx->add_flag("--stop", stop, "Stop DMX output");

  auto* dali_state = app.add_subcommand("dali-state", "DALI gateway: application or bootloader, with version and UID");
  auto* dali_boot = app.add_subcommand("dali-bootloader", "DALI gateway: start its boot loader");
  auto* dali_close = app.add_subcommand("dali-close", "DALI gateway: close its application's text connection");

  DeviceCommands device_commands(app);
  TableCommands table_commands(app);
  AutoAddressCommand auto_address(app);
  StitchCommand stitch(app);
  UartCommands uart_commands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? 0 : EXIT_BAD_INPUT;
  }

  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_formatter(log::make_formatter(log::kConsolePattern));
  sink->set_level(o.verbose >= 2 ? spdlog::level::debug : o.verbose == 1 ? spdlog::level::info : spdlog::level::err);
  log::add_sink(sink);

  if (auto rc = device_commands.run()) return *rc;
  if (auto rc = table_commands.run()) return *rc;
  if (auto rc = auto_address.run()) return *rc;
  if (auto rc = stitch.run()) return *rc;
  if (auto rc = uart_commands.run()) return *rc;
  if (*ports) return cmd_ports(o);
  if (*nodes) return cmd_nodes(o);
  if (*info) return cmd_info(o);
  if (*discover) return cmd_discover(o, only_new);
  if (*get) return cmd_param(o, false, uid_text, pid_text, data_text);
  if (*set) return cmd_param(o, true, uid_text, pid_text, data_text);
  if (*identify) return cmd_identify(o, uid_text, id_state);
  if (*dmx) return cmd_dmx(o, levels, pattern, stop);
  if (*dali_state) return cmd_dali(o, "dali-state");
  if (*dali_boot) return cmd_dali(o, "dali-bootloader");
  if (*dali_close) return cmd_dali(o, "dali-close");
  return EXIT_BAD_INPUT;
}
