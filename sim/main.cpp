// ombrix-sim: a virtual Enttec widget with a line of simulated fixtures,
// served on a pseudo-terminal.

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <spdlog/sinks/stdout_sinks.h>

#include "OmbrixLib/logging_config.hpp"
#include "sim/lib/artnet_cli.hpp"
#include "sim/lib/artnet_sim_server.hpp"
#include "sim/lib/dali_sim.hpp"
#include "sim/lib/gpd4303s_sim.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/lpc_isp_sim.hpp"
#include "sim/lib/monitor_socket.hpp"
#include "sim/lib/pty_server.hpp"
#include "sim/lib/vantrel_sim.hpp"

namespace {
ombrix::sim::PtyServer* g_server = nullptr;
ombrix::sim::ArtNetSimServer* volatile g_artnet = nullptr;
extern "C" void on_stop(int) {
  if (g_server) g_server->stop();
  if (g_artnet) g_artnet->stop();
}
extern "C" void on_replug(int) {
  if (g_server) g_server->request_replug();
}
}  // namespace

int main(int argc, char** argv) {
  using namespace ombrix::sim;
  CLI::App app{
      "Serves a virtual Enttec DMX USB Pro or USB Pro Mk2 widget (or, with --device, another USB interface) "
      "with a line of simulated fixtures on a pseudo-terminal. Prints the port path on its first line and runs until SIGINT or SIGTERM; SIGUSR1 "
      "unplugs the widget and plugs it in again. With --artnet it serves Art-Net nodes instead, --fixtures "
      "behind each of their universes.",
      "ombrix-sim"};
  std::string device = "enttec";
  std::string widget;
  int vantrel_mode = 0;
  bool dali_stays = false;
  bool dali_boot = false;
  std::string dali_uid;
  LpcIspSettings isp;
  std::string flash_file;
  std::string firmware;
  std::string line_file;
  int fixtures = -1;
  bool random_uids = false;
  std::uint32_t seed = 0;
  std::string link;
  std::string relays;
  std::string pcap;
  std::string monitor;
  std::string serial;
  bool verbose = false;
  FaultSettings faults;
  std::string no_mute_uid;
  std::string timing = "real";
  double usb_latency_ms = 16;
  std::vector<double> turnaround_us;
  Gpd4303sSettings psu;
  std::string psu_state;
  std::string psu_log;
  std::string psu_idn;
  int psu_late_ms = 0;
  std::vector<std::string> psu_loads;
  app.add_option("--device", device,
                 "USB device in front of the line: enttec (the widget, see --widget), vantrel (the maker's "
                 "RS-485 adapter: raw frames and its text menu) or dali (the maker's DALI gateway: text commands "
                 "in its application, RDM and firmware in its boot loader; it has no line of fixtures) or lpc-isp (an "
                 "NXP LPC microcontroller in its serial ISP boot loader, see --part; no line either) or gpd4303s (a GW Instek "
                 "GPD-4303S bench supply, see the --psu options; no line either)")
      ->check(CLI::IsMember({"enttec", "vantrel", "dali", "lpc-isp", "gpd4303s"}))
      ->capture_default_str();
  app.add_option("--vantrel-mode", vantrel_mode, "Mode switch of the Vantrel device (its text menu answers in mode 0 only)")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  app.add_option("--dali-uid", dali_uid, "UID of the DALI gateway");
  app.add_flag("--dali-stays-in-application", dali_stays,
               "The DALI gateway acknowledges \"start bootloader\" but keeps running its application");
  app.add_flag("--dali-bootloader", dali_boot, "The DALI gateway starts in its boot loader");
  app.add_option("--part", isp.part, "lpc-isp: the microcontroller")
      ->check(CLI::IsMember(lpc_part_names()))
      ->capture_default_str();
  app.add_option("--flash-file", flash_file,
                 "lpc-isp: keep the flash in this file (read at start where it exists, written after every "
                 "erase and copy); blank flash in memory otherwise");
  app.add_flag("--isp-silent", isp.silent, "lpc-isp: the chip never answers \"?\" (not in its boot loader)");
  app.add_option("--isp-resend", isp.resend_first,
                 "lpc-isp: answer RESEND to the first N data checksums, as after a disturbed line")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--psu-state", psu_state,
                 "gpd4303s: keep the supply's state in this JSON file ({\"output\", \"tracking\", \"channels\": "
                 "[{\"vset\", \"iset\"} x4]}), replaced whole at start and after every change");
  app.add_option("--psu-log", psu_log, "gpd4303s: write every command line received to this file, one a line");
  app.add_option("--psu-serial", psu.serial, "gpd4303s: serial number in the *IDN? reply")->capture_default_str();
  app.add_option("--psu-idn", psu_idn, "gpd4303s: answer *IDN? with this text (another instrument on the port)");
  app.add_option("--psu-late-ms", psu_late_ms, "gpd4303s: send every reply this many ms late")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--psu-garble", psu.garble, "gpd4303s: garble the replies to queries beginning with this text (repeatable)");
  app.add_option("--psu-reject", psu.reject,
                 "gpd4303s: reject commands beginning with this text: no reply, no effect, an error queued "
                 "(repeatable)");
  app.add_option("--psu-setpoint-offset", psu.setpoint_offset,
                 "gpd4303s: read back set and output voltages off by this many volts");
  app.add_option("--psu-load", psu_loads, "gpd4303s: a resistive load CH=OHMS on a channel (repeatable)");
  app.add_option("--widget", widget, "Widget model")->check(CLI::IsMember({"pro", "mk2"}));
  app.add_option("--firmware", firmware, "Widget firmware version MAJOR.MINOR (pro 2.4, mk2 4.16; 1.44 for DMX only); other devices: their version text");
  app.add_option("--serial", serial, "Widget serial number (hexadecimal); other devices: their serial text");
  auto* count_opt = app.add_option("--fixtures", fixtures, "Number of default fixtures (8 unless a line file says)")
                        ->check(CLI::Range(0, 1000));
  app.add_option("--line", line_file, "JSON file describing the line")->check(CLI::ExistingFile)->excludes(count_opt);
  app.add_flag("--random-uids", random_uids, "Random UIDs within the maker's range");
  app.add_option("--seed", seed, "Seed of random UIDs and faults (default: time)");
  app.add_option("--link", link, "Create this symlink to the current pty");
  app.add_option("--relays", relays, "Auto-address relays at start: closed (already addressed) or open")
      ->check(CLI::IsMember({"closed", "open"}));
  app.add_option("--pcap", pcap, "Write the RDM frames the fixtures send to this pcap file (link type 147)");
  app.add_option("--monitor", monitor,
                 "Answer questions about the DMX frames received (requests 'last', 'frames', 'count', 'clear') "
                 "and about the fixtures' chain in wiring order ('chain') "
                 "on a Unix socket at this path; with --artnet, about the frames the nodes put on their lines "
                 "(universe = node index from 0 * 32768 + Port-Address)");
  app.add_option("--drop-rate", faults.drop_rate, "Share of answers lost")->check(CLI::Range(0.0, 1.0));
  app.add_option("--garble-rate", faults.garble_rate, "Share of answers corrupted")->check(CLI::Range(0.0, 1.0));
  app.add_option("--slow-rate", faults.slow_rate, "Share of answers sent too late")->check(CLI::Range(0.0, 1.0));
  app.add_option("--slow-delay", faults.slow_delay_s, "How late a slow answer comes, in seconds");
  app.add_option("--duplicate-uids", faults.duplicate_uids, "This many fixtures take the UID of the first");
  app.add_option("--no-mute-uid", no_mute_uid, "The fixture with this UID never acknowledges DISC_MUTE");
  app.add_option("--quit-fixture", faults.quit_fixture,
                 "The fixture at this wiring position (from 1) stops answering after --quit-after-sets SETs");
  app.add_option("--quit-after-gets", faults.quit_after_gets,
                 "Instead of SETs: GETs it answers before it goes silent (a fixture that fails in the middle of a "
                 "long run of reads)")
      ->check(CLI::PositiveNumber);
  app.add_option("--quit-after-sets", faults.quit_after_sets, "SETs it acknowledges before it goes silent")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--broken-relay", faults.broken_relay,
                 "The auto-address relay of the fixture at this place of the chain (1 = nearest the widget) never "
                 "closes: the fixtures behind it stay out of reach")
      ->check(CLI::PositiveNumber);
  app.add_option("--unplug-after", faults.unplug_after_s, "Unplug the widget this many seconds after start");
  app.add_option("--unplug-for", faults.unplug_for_s, "Plug it in again after this many seconds");
  app.add_option("--unplug-every", faults.unplug_every_s, "Then unplug it again at this period");
  app.add_option("--timing", timing,
                 "real: frames take their time on the line (250 kbit/s, E1.20 waits, fixture turnaround, DMX "
                 "refresh rate, USB latency); instant: every answer at once (for tests)")
      ->check(CLI::IsMember({"real", "instant"}))
      ->capture_default_str();
  app.add_option("--usb-latency-ms", usb_latency_ms,
                 "Latency timer of the widget's USB chip in ms (FTDI ships 16, tuned hosts set 1; 0: none)")
      ->check(CLI::Range(0.0, 255.0))
      ->capture_default_str();
  app.add_option("--turnaround-us", turnaround_us,
                 "Fixture turnaround in us: one value for all, or the least and most (default 176 2000; each "
                 "fixture keeps its own)")
      ->expected(1, 2);
  app.add_flag("-v,--verbose", verbose, "Log to standard error");
  ArtNetOptions artnet;
  add_artnet_options(app, artnet);
  CLI11_PARSE(app, argc, argv);

  LineConfig config;
  try {
    if (!line_file.empty()) config = load_line_config(line_file);
    else config = default_line_config(fixtures < 0 ? 8 : fixtures);
    if (seed == 0) seed = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    if (random_uids) config.fixtures = default_fixtures(static_cast<int>(config.fixtures.size()), true, seed);
    if (!widget.empty()) {
      config.widget = widget == "pro" ? WidgetKind::Pro : WidgetKind::Mk2;
      config.widget_firmware.reset();
    }
    // The other devices take these as their own text.
    if (!firmware.empty() && device == "enttec") config.widget_firmware = line_config_from_json({{"widget_firmware", firmware}}).widget_firmware;
    if (!serial.empty() && device == "enttec") config.widget_serial = static_cast<std::uint32_t>(std::stoul(serial, nullptr, 16));
    if (!relays.empty()) config.relays_closed = relays == "closed";
    // Command-line faults add to those of the line file.
    auto* o = &app;
    auto given = [o](const char* name) { return o->count(name) > 0; };
    if (given("--drop-rate")) config.faults.drop_rate = faults.drop_rate;
    if (given("--garble-rate")) config.faults.garble_rate = faults.garble_rate;
    if (given("--slow-rate")) config.faults.slow_rate = faults.slow_rate;
    if (given("--slow-delay")) config.faults.slow_delay_s = faults.slow_delay_s;
    if (given("--duplicate-uids")) config.faults.duplicate_uids = faults.duplicate_uids;
    if (given("--quit-fixture")) config.faults.quit_fixture = faults.quit_fixture;
    if (given("--quit-after-sets")) config.faults.quit_after_sets = faults.quit_after_sets;
    if (given("--quit-after-gets")) config.faults.quit_after_gets = faults.quit_after_gets;
    if (given("--broken-relay")) config.faults.broken_relay = faults.broken_relay;
    if (given("--unplug-after")) config.faults.unplug_after_s = faults.unplug_after_s;
    if (given("--unplug-for")) config.faults.unplug_for_s = faults.unplug_for_s;
    if (given("--unplug-every")) config.faults.unplug_every_s = faults.unplug_every_s;
    if (given("--seed")) config.faults.seed = seed;
    // --timing decides; without it a line file's timing mode, else real time.
    if (given("--timing") || !config.timing.mode)
      config.timing.mode = timing == "real" ? TimingMode::Real : TimingMode::Instant;
    if (given("--usb-latency-ms")) config.timing.usb_latency_s = usb_latency_ms * 1e-3;
    if (!turnaround_us.empty()) {
      config.timing.turnaround_min_s = turnaround_us.front() * 1e-6;
      config.timing.turnaround_max_s = turnaround_us.back() * 1e-6;
    }
    check_timing(config.timing);
    if (!no_mute_uid.empty()) {
      auto u = uid_from_text(no_mute_uid);
      if (!u) throw std::runtime_error("bad UID '" + no_mute_uid + "'");
      config.faults.no_mute_uid = *u;
    }
  } catch (const std::exception& e) {
    std::cerr << "ombrix-sim: " << e.what() << "\n";
    return 2;
  }

  if (verbose) {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(ombrix::log::make_formatter(ombrix::log::kConsolePattern));
    ombrix::log::add_sink(sink);
  }

  if (artnet.enabled) {
    if (!line_file.empty()) {
      std::cerr << "ombrix-sim: --artnet takes --fixtures per universe, not a line file\n";
      return 2;
    }
    std::signal(SIGINT, on_stop);
    std::signal(SIGTERM, on_stop);
    std::signal(SIGPIPE, SIG_IGN);
    artnet.monitor = monitor;
    return serve_artnet(artnet, fixtures < 0 ? 8 : fixtures, random_uids, seed, config.faults, &g_artnet);
  }

  PtyServer::DeviceMaker make_device;
  if (device == "vantrel") {
    VantrelSettings vs;
    if (!serial.empty()) vs.serial = serial;
    if (!firmware.empty()) vs.firmware = firmware;
    vs.mode = vantrel_mode;
    make_device = [vs](SimLine& line, const LineConfig&) { return std::make_unique<VantrelSim>(line, vs); };
  }
  if (device == "dali") {
    DaliSettings ds;
    if (!firmware.empty()) ds.version = firmware;
    if (!dali_uid.empty()) {
      auto u = uid_from_text(dali_uid);
      if (!u) {
        std::cerr << "ombrix-sim: bad UID '" << dali_uid << "'\n";
        return 2;
      }
      ds.uid = *u;
    }
    ds.stays_in_application = dali_stays;
    ds.starts_in_bootloader = dali_boot;
    // The gateway is the one device; no fixture line behind it.
    config.fixtures.clear();
    make_device = [ds](SimLine&, const LineConfig&) { return std::make_unique<DaliSim>(ds); };
  }
  std::shared_ptr<LpcFlashStore> isp_flash;
  if (device == "lpc-isp") {
    // The board keeps its flash when it is unplugged and plugged in again.
    isp_flash = std::make_shared<LpcFlashStore>(lpc_part(isp.part)->flash_size, flash_file);
    config.fixtures.clear();
    make_device = [isp, isp_flash](SimLine&, const LineConfig&) { return std::make_unique<LpcIspSim>(isp, isp_flash); };
  }
  if (device == "gpd4303s") {
    if (!firmware.empty()) psu.firmware = firmware;
    if (!serial.empty() && app.count("--psu-serial") == 0) psu.serial = serial;
    if (!psu_idn.empty()) psu.idn = psu_idn;
    psu.late_s = psu_late_ms * 1e-3;
    for (const auto& l : psu_loads) {
      auto eq = l.find('=');
      try {
        if (eq == std::string::npos) throw std::invalid_argument(l);
        int ch = std::stoi(l.substr(0, eq));
        double ohms = std::stod(l.substr(eq + 1));
        if (ch < 1 || ch > 4 || ohms <= 0) throw std::invalid_argument(l);
        psu.load_ohms[ch] = ohms;
      } catch (const std::exception&) {
        std::cerr << "ombrix-sim: bad load '" << l << "' (CH=OHMS, channel 1 to 4)\n";
        return 2;
      }
    }
    // The supply keeps its settings when its USB link is replugged.
    auto store = std::make_shared<Gpd4303sStore>(psu_state, psu_log);
    config.fixtures.clear();
    make_device = [psu, store](SimLine&, const LineConfig&) { return std::make_unique<Gpd4303sSim>(psu, store); };
  }
  PtyServer server(config, make_device);
  if (!pcap.empty() && !server.capture_to(pcap)) {
    std::cerr << "ombrix-sim: cannot write " << pcap << "\n";
    return 1;
  }
  MonitorSocket monitor_socket(server.monitor());
  if (!monitor.empty() && !monitor_socket.open(monitor)) {
    std::cerr << "ombrix-sim: " << monitor_socket.error() << "\n";
    return 1;
  }
  std::optional<std::filesystem::path> link_path;
  if (!link.empty()) link_path = link;
  if (!server.open(link_path)) {
    std::cerr << "ombrix-sim: " << server.error() << "\n";
    return 1;
  }
  std::cout << server.port() << std::endl;
  if (device == "dali") {
    auto& gw = dynamic_cast<DaliSim&>(server.device());
    std::cout << DaliSim::PRODUCT << " " << gw.version() << " in its "
              << (gw.state() == DaliSim::State::Bootloader ? "bootloader" : "application")
              << ", gateway: " << uid_text(gw.uid()) << std::endl;
  } else if (device == "lpc-isp") {
    const auto& chip = dynamic_cast<LpcIspSim&>(server.device()).part();
    std::cout << chip.full_name << " in its ISP boot loader, part ID " << chip.part_id << ", flash "
              << chip.flash_size << " bytes" << (flash_file.empty() ? "" : " kept in " + flash_file) << std::endl;
  } else if (device == "gpd4303s") {
    std::cout << dynamic_cast<Gpd4303sSim&>(server.device()).settings().identification()
              << (psu_state.empty() ? "" : ", state in " + psu_state) << std::endl;
  } else {
    if (device == "vantrel")
      std::cout << VantrelSim::PRODUCT;
    else
      std::cout << (config.widget == WidgetKind::Mk2 ? "DMX USB PRO MK2" : "DMX USB PRO") << " firmware "
                << (config.firmware() >> 8) << "." << (config.firmware() & 0xFF);
    std::cout << ", " << config.fixtures.size() << " fixtures, " << (config.timing.real() ? "real" : "instant")
              << " timing:";
    for (const auto& f : config.fixtures) std::cout << " " << uid_text(f.uid);
    std::cout << std::endl;
  }
  server.on_port_changed = [](const std::string& p) { std::cout << "replugged " << p << std::endl; };

  g_server = &server;
  std::signal(SIGINT, on_stop);
  std::signal(SIGTERM, on_stop);
  std::signal(SIGUSR1, on_replug);
  std::signal(SIGPIPE, SIG_IGN);
  server.run();
  g_server = nullptr;
  return 0;
}
