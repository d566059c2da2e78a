// Engine figures on the simulated line in real time: the real Enttec
// interface, serial code and RDM/DMX engine talk to a simulated widget served
// on a pty by a thread of this process, whose line keeps real line time
// (250 kbit/s, E1.20's waits, the fixtures' turnaround, the widget's DMX
// refresh rate and the latency timer of its USB chip).
//
//   ombrix_bench [--usb-latency-ms 16,1,0] [--fixtures 8,32,128] [--seed N]
//                [--skip-olad] [--skip-firmware] [--virtual-pauses] [--dmx-rate 40]
//                [--firmware-line-only]
//
// For each USB latency (16 ms as FTDI ships its chips, 1 ms tuned, 0 ms: no
// USB latency at all, which leaves the host's own cost), widget model and
// line of fixtures with random UIDs:
// our discovery's wall time and DUB count against the physical limit of the
// same requests (their line time with E1.20's least waits), and against olad
// on the same simulated line (where olad is installed). Then GET DEVICE_INFO
// transactions per second against the line limit, and the largest firmware
// image the DMX information frame can announce (65,535 bytes) over RDM and
// over 0x91 DMX frames against its mandated pauses plus line time. At the
// first latency, discovery and GETs again while the widget repeats full DMX
// frames (--dmx-rate, 0 to leave out), against that interleaved line's limit
// and olad on the same line. Each goal
// is printed as a ratio of figures from this one run.
// At the first latency, whole lines of 8 and 32 fixtures updated through the
// firmware update controller in both modes, against the pauses it waits
// out plus the line time of its frames (--firmware-line-only: just those).
// The DMX transfer pauses 0.8 s per frame (about two minutes);
// --virtual-pauses runs those pauses on a virtual clock.
//
//   ombrix_bench --artnet
//
// gives the Art-Net figures instead (artnet_figures.hpp; needs root for its
// network namespaces): the device list, the main loop's stall, memory, and
// GET DEVICE_INFO with prompt and with 20 ms late answers, failures counted.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/fw_programming/fixture_firmware_update.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "bench/artnet_figures.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/line_timing.hpp"
#include "tests/engine/recording_sim.hpp"
#include "tests/support/olad_host.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

using WallClock = std::chrono::steady_clock;
using Kind = sim::LineTransaction::Kind;

double since(WallClock::time_point t0) { return std::chrono::duration<double>(WallClock::now() - t0).count(); }

struct WidgetCase {
  const char* name;
  const char* short_name;
  sim::WidgetKind kind;
  std::optional<uint16_t> firmware;
};

const WidgetCase kWidgets[] = {
    {"USB Pro, firmware 2.4 (time-out message after every discovery request)", "Pro", sim::WidgetKind::Pro,
     std::nullopt},
    {"USB Pro Mk2, firmware 4.16 (no time-out message after a discovery answer)", "Mk2", sim::WidgetKind::Mk2,
     0x0410},
};

struct Options {
  std::vector<double> latencies_ms{16, 1, 0};
  std::vector<int> sizes{8, 32, 128};
  uint32_t seed = 1000;
  bool olad = true;
  bool firmware = true;
  bool virtual_pauses = false;
  bool artnet = false;
  bool firmware_line_only = false;
  int dmx_rate = 40;  // the busy-line figures' DMX refresh rate; 0 leaves them out
  // Lossy lines: share of answers lost and garbled; either > 0 runs the
  // lossy-line discovery figures (`lossy_runs` seeded lines of 32 fixtures
  // on each widget) instead of the rest.
  double drop_rate = 0, garble_rate = 0;
  int lossy_runs = 20;
  bool three_probes = false;  // our discovery with the walk that probes a silent range three times
};

sim::LineConfig line_config(const WidgetCase& w, std::vector<sim::FixtureDesc> fixtures, double latency_ms) {
  auto c = sim::default_line_config(0);
  c.widget = w.kind;
  c.widget_firmware = w.firmware;
  c.fixtures = std::move(fixtures);
  c.timing.mode = sim::TimingMode::Real;
  c.timing.usb_latency_s = latency_ms * 1e-3;
  return c;
}

std::shared_ptr<Enttec> open_widget(const WidgetCase& w, const std::string& port) {
  std::shared_ptr<Enttec> iface;
  if (w.kind == sim::WidgetKind::Mk2) {
    iface = std::make_shared<EnttecUSBProMk2>(port, "SIM");
  } else {
    iface = std::make_shared<EnttecUSBPro>(port, "SIM");
  }
  run_until_complete(iface->activate());
  return iface;
}

RdmDmxProtocol& proto(RdmDmxNetworkBase& i) { return *dynamic_cast<RdmDmxProtocol*>(i.interface_protocol()); }

// What a run put on the line, from the simulator's own record.
struct LineRecord {
  int dubs = 0, mutes = 0, unmutes = 0, gets = 0, sets = 0, other = 0, answered = 0;
  // Where the DUBs went: the same range again after it stayed silent, and
  // the first probe after a fixture was found and muted.
  int dub_repeats = 0, dubs_after_find = 0;
  double limit_s = 0;  // least line time of these transactions
  double span_s = 0;   // from the first request going out to the last reply reaching the host
  // What kept the line idle between one transaction's least line time and
  // the next request: the widget reporting later than the line would allow
  // (it listens 2.8 ms after a broadcast), its USB latency timer, and the
  // host's turn (the engine, and the pty and thread wake-ups of this
  // simulation) from the reply reaching it to its next request reaching the widget.
  double widget_wait_s = 0, usb_wait_s = 0, host_wait_s = 0;

  explicit LineRecord(const std::vector<sim::LineTransaction>& tx, const std::vector<Bytes>& requests = {}) {
    // The request frames come in the same order as the transactions.
    bool frames = requests.size() == tx.size();
    const Bytes* last_dub = nullptr;
    bool last_dub_silent = false;
    for (std::size_t i = 0; i < tx.size(); ++i) {
      const auto& x = tx[i];
      if (frames && x.kind == Kind::DiscoveryBranch) {
        const Bytes& range = requests[i];
        if (last_dub && last_dub_silent && *last_dub == range) ++dub_repeats;
        if (i > 0 && tx[i - 1].kind == Kind::Mute && tx[i - 1].answered) ++dubs_after_find;
        last_dub = &range;
        last_dub_silent = !x.answered;
      }
    }
    for (const auto& x : tx) {
      switch (x.kind) {
        case Kind::DiscoveryBranch: ++dubs; break;
        case Kind::Mute: ++mutes; break;
        case Kind::UnMute: ++unmutes; break;
        case Kind::Get: ++gets; break;
        case Kind::Set: ++sets; break;
        default: ++other; break;
      }
      if (x.answered) ++answered;
      limit_s += x.min_line_s;
    }
    if (!tx.empty()) span_s = sim::to_seconds(tx.back().reply_at - tx.front().start);
    for (std::size_t i = 0; i + 1 < tx.size(); ++i) {
      const auto& x = tx[i];
      double idle = std::max(0.0, sim::to_seconds(tx[i + 1].start - x.line_free));
      double widget = std::min(idle, std::max(0.0, sim::to_seconds(x.ready - x.line_free)));
      double usb = std::min(idle - widget, std::max(0.0, sim::to_seconds(x.reply_at - std::max(x.ready, x.line_free))));
      widget_wait_s += widget;
      usb_wait_s += usb;
      host_wait_s += idle - widget - usb;
    }
  }
};

// The requests with everything but a DUB's range blanked (transaction numbers differ between repeats).
std::vector<Bytes> dub_ranges(std::vector<Bytes> requests) {
  constexpr std::size_t PD = 24;
  for (auto& r : requests) r = r.size() >= PD + 12 ? Bytes(r.begin() + PD, r.begin() + PD + 12) : Bytes{};
  return requests;
}

struct DiscoveryFigures {
  double wall_s = 0;
  std::size_t found = 0;
  LineRecord line{{}};
};

struct OladFigures {
  bool ran = false;
  std::string why;        // when it did not run
  double client_s = 0;    // ola_rdm_discover from start to end (process start and RPC included)
  std::size_t found = 0;
  LineRecord line{{}};
};

struct GetFigures {
  int gets = 0, failed = 0;
  double wall_s = 0, host_cpu_s = 0;
  LineRecord line{{}};
};

struct LineResult {
  const WidgetCase* widget;
  int n;
  DiscoveryFigures ours;
  OladFigures olad;
  std::optional<GetFigures> gets;
};

// Our discovery, then (when asked) GET DEVICE_INFO round the found fixtures.
LineResult run_ours(const WidgetCase& w, int n, const sim::LineConfig& config, bool with_gets,
                    bool three_probes = false) {
  LineResult r{&w, n, {}, {}, {}};
  RecordingSim sim(config);
  auto iface = open_widget(w, sim.port());
  auto& p = proto(*iface);
  if (three_probes) p.set_discovery_walk(DiscoveryWalk::THREE_PROBES);
  sim.clear_requests();
  auto t0 = WallClock::now();
  auto found = p.discover_devices();
  r.ours.wall_s = since(t0);
  r.ours.found = found.size();
  r.ours.line = LineRecord(sim.transactions(), dub_ranges(sim.requests()));

  if (with_gets && !found.empty()) {
    GetFigures g;
    sim.clear_requests();
    int rounds = std::max(1, 512 / static_cast<int>(found.size()));
    double host0 = this_thread_cpu_seconds();
    t0 = WallClock::now();
    for (int k = 0; k < rounds; ++k) {
      for (const auto& uid : found) {
        RETURNVAL res = p.get_device_info_by_uid(uid);
        ++g.gets;
        if (!res.ok() || !res.value || res.value->size() != 19) ++g.failed;
      }
    }
    g.wall_s = since(t0);
    g.host_cpu_s = this_thread_cpu_seconds() - host0;
    g.line = LineRecord(sim.transactions());
    r.gets = g;
  }
  run_until_complete(iface->deactivate());
  sim.stop();
  return r;
}

// olad's full discovery on the same line, counted by the simulator.
// `prepare` runs once olad has the widget; `frames` gets the DMX frames the
// widget sent during the discovery.
OladFigures run_olad(const sim::LineConfig& config, const std::function<void()>& prepare = {},
                     std::size_t* frames = nullptr) {
  OladFigures f;
  OladHost host;
  if (!host.ok()) {
    f.why = "no folder for olad";
    return f;
  }
  RecordingSim sim(config, host.widget_link());
  if (!host.start()) {
    f.why = "olad did not start";
    host.remove_files();
    return f;
  }
  int dev = host.wait_for_widget();
  if (dev <= 0 || !host.patch(dev)) {
    f.why = "olad did not take the widget";
    host.remove_files();
    return f;
  }
  if (prepare) prepare();
  // Patching starts olad's own discovery: let it end and the line fall quiet.
  // On a lossy line it may never find them all: there its first requests
  // and then a quiet line are all there is to wait for.
  bool lossy = config.faults.drop_rate > 0 || config.faults.garble_rate > 0;
  auto deadline = WallClock::now() + std::chrono::seconds(120);
  if (lossy) {
    while (sim.transactions().empty() && WallClock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } else {
    while (OladHost::discover(false).size() < config.fixtures.size() && WallClock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (std::size_t seen = SIZE_MAX; WallClock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(lossy ? 1000 : 500));
    std::size_t now = sim.transactions().size();
    if (now == seen) break;
    seen = now;
  }
  sim.clear_requests();
  std::size_t frames0 = sim.server().widget().dmx_frames_sent();
  auto t0 = WallClock::now();
  auto found = OladHost::discover(true);
  f.client_s = since(t0);
  if (frames) *frames = sim.server().widget().dmx_frames_sent() - frames0;
  f.found = found.size();
  f.line = LineRecord(sim.transactions(), dub_ranges(sim.requests()));
  f.ran = true;
  host.remove_files();
  sim.stop();
  return f;
}

double ratio(double a, double b) { return b > 0 ? a / b : NAN; }

struct Goal {
  std::string what;
  double value;      // the measured ratio
  double limit;      // the goal
  bool at_most;      // value <= limit passes; else value >= limit
  bool met() const { return at_most ? value <= limit : value >= limit; }
};

std::string beyond(double wall_s, const LineRecord& l) {
  return fmt::format("wall {:8.1f} ms = limit {:8.1f} + widget {:6.1f} + USB {:7.1f} + host {:7.1f} + edges {:5.1f}",
                     1e3 * wall_s, 1e3 * l.limit_s, 1e3 * l.widget_wait_s, 1e3 * l.usb_wait_s, 1e3 * l.host_wait_s,
                     1e3 * (wall_s - l.span_s));
}
std::string beyond(const DiscoveryFigures& d) { return beyond(d.wall_s, d.line); }

void print_discovery(double latency_ms, const std::vector<LineResult>& rows, std::vector<Goal>& goals) {
  std::printf("\nDiscovery, USB latency %.0f ms (wall: our call from start to end; line span: first request out to "
              "last reply in;\nlimit: line time of the same DUBs, mutes and answers with E1.20's least waits; fewest: that "
              "line time\nfor the host that needed fewer DUBs on the line, ours or olad's, so that repeats show)\n",
              latency_ms);
  std::printf("%-4s %4s | %8s %8s %5s %6s %8s %6s %5s | %8s %8s %5s %6s %8s %5s | %7s %7s | %9s %7s\n", "", "N",
              "wall ms", "span ms", "DUBs", "DUB/fx", "limit ms", "w/lim", "found", "olad ms", "client", "DUBs",
              "DUB/fx", "limit ms", "found", "w/olad", "DUB/ol", "fewest ms", "w/few");
  for (const auto& r : rows) {
    const auto& o = r.ours;
    double dub_fx = static_cast<double>(o.line.dubs) / r.n;
    std::printf("%-4s %4d | %8.1f %8.1f %5d %6.2f %8.1f %6.2f %5zu |", r.widget->short_name, r.n, 1e3 * o.wall_s,
                1e3 * o.line.span_s, o.line.dubs, dub_fx, 1e3 * o.line.limit_s, ratio(o.wall_s, o.line.limit_s),
                o.found);
    std::string tag = fmt::format("{} {:>3} fixtures, {:>2.0f} ms USB", r.widget->short_name, r.n, latency_ms);
    goals.push_back({"discovery wall / physical limit  " + tag, ratio(o.wall_s, o.line.limit_s), 1.5, true});
    if (r.olad.ran) {
      const auto& l = r.olad.line;
      double olad_fx = static_cast<double>(l.dubs) / r.n;
      std::printf(" %8.1f %8.1f %5d %6.2f %8.1f %5zu | %7.2f %7.2f |", 1e3 * l.span_s, 1e3 * r.olad.client_s, l.dubs,
                  olad_fx, 1e3 * l.limit_s, r.olad.found, ratio(o.wall_s, l.span_s), ratio(dub_fx, olad_fx));
      goals.push_back({"discovery wall / olad's line span " + tag, ratio(o.wall_s, l.span_s), 1.0, true});
      goals.push_back({"DUBs per fixture / olad's         " + tag, ratio(dub_fx, olad_fx), 1.0, true});
    } else {
      std::printf(" %-70s |", r.olad.why.empty() ? "(olad not run)" : ("(olad: " + r.olad.why + ")").c_str());
    }
    // Our own limit moves with the DUBs we send, repeats included; the
    // fewest DUBs either host needed on the same line do not.
    double fewest_s = o.line.limit_s;
    if (r.olad.ran && r.olad.found == o.found && r.olad.line.dubs < o.line.dubs) fewest_s = r.olad.line.limit_s;
    std::printf(" %9.1f %7.2f\n", 1e3 * fewest_s, ratio(o.wall_s, fewest_s));
    goals.push_back({"discovery wall / fewest-DUB limit " + tag, ratio(o.wall_s, fewest_s), 1.5, true});
  }
  std::printf("  Where the DUBs go (repeat: the same range again after it stayed silent; after find: the first\n"
              "  probe after a fixture was found and muted), and the mutes and broadcast un-mutes:\n");
  auto where = [](const LineRecord& l) {
    return fmt::format("{:>4} DUBs = {:>4} first + {:>4} repeat + {:>4} after find; {:>3} mutes, {} un-mute", l.dubs,
                       l.dubs - l.dub_repeats - l.dubs_after_find, l.dub_repeats, l.dubs_after_find, l.mutes,
                       l.unmutes);
  };
  for (const auto& r : rows) {
    std::printf("  %-4s %4d ours %s\n", r.widget->short_name, r.n, where(r.ours.line).c_str());
    if (r.olad.ran) std::printf("  %-4s %4d olad %s\n", r.widget->short_name, r.n, where(r.olad.line).c_str());
  }
  std::printf("  What our wall time holds beyond the limit (idle line: widget reporting late, USB latency timer,\n"
              "  host's turn incl. pty and thread wake-ups; edges: before the first request and after the last reply):\n");
  for (const auto& r : rows) std::printf("  %-4s %4d %s\n", r.widget->short_name, r.n, beyond(r.ours).c_str());
}

void print_gets(double latency_ms, const std::vector<LineResult>& rows, std::vector<Goal>& goals) {
  std::printf("\nGET DEVICE_INFO round the found fixtures, one after another, USB latency %.0f ms (line limit: the "
              "same\ntransactions with E1.20's least waits and each fixture's own turnaround)\n",
              latency_ms);
  std::printf("%-4s %4s | %6s %8s %10s %6s %9s %9s %6s\n", "", "N", "GETs", "GET/s", "limit /s", "ratio", "wall us",
              "host us", "fail");
  for (const auto& r : rows) {
    if (!r.gets) continue;
    const auto& g = *r.gets;
    double rate = g.gets / g.wall_s;
    double limit = g.gets / g.line.limit_s;
    std::printf("%-4s %4d | %6d %8.1f %10.1f %6.3f %9.0f %9.1f %6d\n", r.widget->short_name, r.n, g.gets, rate, limit,
                ratio(rate, limit), 1e6 * g.wall_s / g.gets, 1e6 * g.host_cpu_s / g.gets, g.failed);
    goals.push_back({fmt::format("GETs per second / line limit      {} {:>3} fixtures, {:>2.0f} ms USB",
                                 r.widget->short_name, r.n, latency_ms),
                     ratio(rate, limit), 0.9, false});
  }
  for (const auto& r : rows)
    if (r.gets) std::printf("  %-4s %4d %s\n", r.widget->short_name, r.n, beyond(r.gets->wall_s, r.gets->line).c_str());
}

Bytes test_image(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
  return b;
}

// DMX frames are not answered: an answered widget request behind them shows
// the widget has handled every frame before it.
bool wait_for_widget(Enttec& iface) {
  for (int i = 0; i < 50; ++i)
    if (iface.read_widget_params(false).valid()) return true;
  return false;
}

void firmware_figures(const Options& opt, double latency_ms, bool with_dmx, std::vector<Goal>& goals) {
  // The largest image the DMX information frame can announce, 64 KiB less one byte.
  const std::size_t size = FwImageTransfer::DMX_MAX_IMAGE_SZ;
  const Bytes image = test_image(size);
  const WidgetCase& w = kWidgets[1];
  std::printf("\nFirmware image of %zu bytes, %s, USB latency %.0f ms\n", size, w.name, latency_ms);
  std::string tag = fmt::format("{:>2.0f} ms USB", latency_ms);

  {
    auto fixtures = sim::default_fixtures(1, true, 7);
    fixtures[0].in_boot_loader = true;
    fixtures[0].boot_loader = sim::BootLoaderKind::SamC;
    RecordingSim sim(line_config(w, fixtures, latency_ms));
    auto iface = open_widget(w, sim.port());
    auto& p = proto(*iface);
    Bytes uid(fixtures[0].uid.begin(), fixtures[0].uid.end());
    sim.clear_requests();
    double host0 = this_thread_cpu_seconds();
    auto t0 = WallClock::now();
    bool info = p.send_rdm_fw_image(uid, image);
    p.send_rdm_fw_data(uid, image);
    double wall = since(t0);
    double host = this_thread_cpu_seconds() - host0;
    LineRecord line(sim.transactions());
    run_until_complete(iface->deactivate());
    sim.stop();
    std::size_t packets = (size + RDM::FW_DATA_PACKET_SZ - 1) / RDM::FW_DATA_PACKET_SZ;
    double pauses = static_cast<double>(packets / 4) * 0.003;
    bool ok = info && sim.line().fixtures()[0]->flash() == image;
    std::printf("  RDM: %zu data packets + info, %d SETs on the line: %.3f s; mandated pauses %.3f s (3 ms after "
                "every 4th packet)\n       + line time %.3f s = %.3f s; ratio %.3f; host CPU %.2f s; image %s\n",
                packets, line.sets, wall, pauses, line.limit_s, pauses + line.limit_s,
                ratio(wall, pauses + line.limit_s), host, ok ? "arrived byte for byte" : "DAMAGED");
    std::printf("       %s (the host's turn holds the pauses)\n", beyond(wall, line).c_str());
    goals.push_back({"RDM firmware / (pauses + line)    Mk2 65535 B, " + tag, ratio(wall, pauses + line.limit_s),
                     1.05, true});
  }

  if (!with_dmx) return;
  {
    auto fixtures = sim::default_fixtures(1, true, 8);
    fixtures[0].in_boot_loader = true;
    fixtures[0].boot_loader = sim::BootLoaderKind::Dmx;
    RecordingSim sim(line_config(w, fixtures, latency_ms));
    auto iface = open_widget(w, sim.port());
    auto& p = proto(*iface);
    Bytes uid(fixtures[0].uid.begin(), fixtures[0].uid.end());
    std::size_t frames = 1 + (size + DMX::FW_DATA_SZ - 1) / DMX::FW_DATA_SZ;
    double pause = p.send_data_delay_sec();
    double pauses = static_cast<double>(frames) * pause;
    auto params = iface->read_widget_params(false);
    double frame_time = sim::dmx_frame_time(513, static_cast<uint8_t>(params.break_time),
                                            static_cast<uint8_t>(params.mab_time));
    std::unique_ptr<VirtualClock> vc;
    std::unique_ptr<ScopedClock> sc;
    if (opt.virtual_pauses) {
      vc = std::make_unique<VirtualClock>();
      sc = std::make_unique<ScopedClock>(*vc);
    }
    sim.clear_requests();
    double host0 = this_thread_cpu_seconds();
    auto t0 = WallClock::now();
    bool info = p.send_dmx_fw_image(uid, image).ok();
    p.send_dmx_fw_data(uid, image);
    double wall = since(t0);
    double host = this_thread_cpu_seconds() - host0;
    sc.reset();
    bool synced = wait_for_widget(*iface);
    LineRecord stop(sim.transactions());
    run_until_complete(iface->deactivate());
    sim.stop();
    double line_time = static_cast<double>(frames) * frame_time + stop.limit_s;
    bool ok = info && synced && sim.line().fixtures()[0]->flash() == image;
    if (opt.virtual_pauses) {
      std::printf("  DMX: %zu frames (information + data): %.2f s without the pauses, which alone require %.1f s "
                  "(%.1f s after each frame); host CPU %.2f s; image %s\n",
                  frames, wall, pauses, pause, host, ok ? "arrived byte for byte" : "DAMAGED");
    } else {
      std::printf("  DMX: %zu frames (information + data): %.2f s; mandated pauses %.1f s (%.1f s after each frame)\n"
                  "       + line time %.3f s = %.2f s; ratio %.3f; host CPU %.2f s; image %s\n",
                  frames, wall, pauses, pause, line_time, pauses + line_time, ratio(wall, pauses + line_time), host,
                  ok ? "arrived byte for byte" : "DAMAGED");
      goals.push_back({"DMX firmware / (pauses + line)    Mk2 65535 B, " + tag, ratio(wall, pauses + line_time),
                       1.05, true});
    }
  }
}

// ---------------------------------------------------------------- whole-line firmware update

// The real clock, adding up the waits of one thread that ran to their end:
// the update's own pauses (erase, reset, preparation, the pause after each
// DMX firmware frame, the gaps between repeated reads). Waits that ended
// early (a stop, an answer) are the line's or the host's time, not pauses.
class PauseCountingClock final : public Clock {
 public:
  explicit PauseCountingClock(std::thread::id counted) : counted_(counted) {}
  time_point now() const override { return std::chrono::steady_clock::now(); }
  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point deadline,
                  const std::function<bool()>& pred) override {
    const auto start = now();
    const bool done = cv.wait_until(lk, deadline, pred);
    if (!done && std::this_thread::get_id() == counted_)
      paused_ += std::chrono::duration<double>(std::max(deadline, start) - start).count();
    return done;
  }
  double paused_s() const { return paused_.load(); }

 private:
  std::thread::id counted_;
  std::atomic<double> paused_{0};
};

Bytes labelled_image(std::size_t n, const std::string& label) {
  Bytes b = test_image(n);
  for (std::size_t i = 0; i < 12; ++i) b[260 + i] = i < label.size() ? static_cast<uint8_t>(label[i]) : 0;
  return b;
}

void firmware_line_figures(const Options& opt, double latency_ms, std::vector<Goal>& goals) {
  const WidgetCase& w = kWidgets[1];
  const std::string target = "RQ5022.03.0";
  const std::size_t size = 4096;
  const Bytes image = labelled_image(size, target);
  const auto dir = std::filesystem::temp_directory_path() / ("ombrix_bench_fw_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "line.bin").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  std::printf("\nWhole-line firmware update, %s, USB latency %.0f ms: image of %zu bytes, half the fixtures with\n"
              "boot loaders that take it over RDM, half over 0x91 DMX frames, the update settings at their defaults.\n"
              "Pauses: every wait of the update's thread that ran to its end (erase, reset and preparation waits, the\n"
              "pause after each DMX firmware frame, the gaps between repeated reads); line: the least line time of\n"
              "every RDM transaction and DMX frame the widget put on the line.\n",
              w.name, latency_ms, size);
  std::printf("%4s %-10s | %8s %8s %8s %8s %6s | %6s %6s\n", "N", "mode", "wall s", "pauses", "line s", "sum s",
              "ratio", "passed", "failed");
  for (int n : {8, 32}) {
    for (auto mode : {FirmwareUpdateMode::INDIVIDUAL, FirmwareUpdateMode::BROADCAST}) {
      auto fixtures = sim::default_fixtures(n, true, opt.seed + 77 + static_cast<uint32_t>(n));
      for (std::size_t i = 0; i < fixtures.size(); ++i) {
        fixtures[i].model = "Strip R8 White";
        fixtures[i].model_id = 0x0108;
        fixtures[i].personalities = {{"Dimmer 8 bit", {"Intensity"}}};
        fixtures[i].personality = 1;
        fixtures[i].software_version_label = "RQ5022.02.7";
        fixtures[i].boot_loader = i % 2 == 0 ? sim::BootLoaderKind::SamC : sim::BootLoaderKind::Dmx;
      }
      RecordingSim sim(line_config(w, fixtures, latency_ms));
      auto iface = open_widget(w, sim.port());
      iface->discover_devices(false);
      auto devices = iface->devices();
      auto& ctrl = iface->fw_ctrl();
      ctrl.set_fw_update_settings(0, 0, 0, 0, 0);
      sim.clear_requests();
      PauseCountingClock counting(std::this_thread::get_id());
      auto t0 = WallClock::now();
      {
        ScopedClock scoped(counting);
        ctrl.run(devices, file, mode);
      }
      double wall = since(t0);
      LineRecord line(sim.transactions());
      std::size_t passed = ctrl.passed_devices_uid().size(), failed = ctrl.failed_devices().size();
      run_until_complete(iface->deactivate());
      sim.stop();
      std::size_t on_target = 0;
      for (auto& f : sim.line().fixtures()) on_target += f->software_version_label() == target ? 1 : 0;
      double sum = counting.paused_s() + line.limit_s;
      std::printf("%4d %-10s | %8.2f %8.2f %8.2f %8.2f %6.3f | %6zu %6zu%s\n", n,
                  std::string(mode_text(mode)).c_str(), wall, counting.paused_s(), line.limit_s, sum, ratio(wall, sum),
                  passed, failed,
                  on_target == devices.size() && devices.size() == static_cast<std::size_t>(n)
                      ? ""
                      : fmt::format("  ({} of {} fixtures on the new version)", on_target, n).c_str());
      goals.push_back({fmt::format("Whole-line firmware / (pauses + line) Mk2 {:>2} {}", n, mode_text(mode)),
                       ratio(wall, sum), 1.05, true});
      std::fflush(stdout);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// ---------------------------------------------------------------- DMX running

// Full frames of level 127 that the widget repeats at `rate` until told otherwise.
Bytes busy_frame() { return Bytes(512, 127); }

struct BusyFigures {
  double wall_s = 0;
  std::size_t found = 0;
  LineRecord line{{}};
  std::size_t frames = 0;  // DMX frames the widget put on the line meanwhile
  double frame_s = 0;      // one frame's line time
  // The interleaved line's least time: the RDM exchanges with E1.20's least
  // waits plus the DMX frames that went out between them. The widget fills
  // every pause of the host with frames, so this is how long the line was
  // busy; above it is only what left the line idle.
  double limit_s() const { return line.limit_s + static_cast<double>(frames) * frame_s; }
};

struct BusyResult {
  const WidgetCase* widget;
  int n;
  BusyFigures discovery, gets;
  int get_count = 0, get_failed = 0;
  std::size_t expected = 0;
  OladFigures olad;
  std::size_t olad_frames = 0;
};

BusyResult run_busy_ours(const WidgetCase& w, int n, int rate, const sim::LineConfig& config) {
  BusyResult r{&w, n, {}, {}, 0, 0, config.fixtures.size(), {}, 0};
  RecordingSim sim(config);
  auto iface = open_widget(w, sim.port());
  auto& p = proto(*iface);
  iface->set_refresh_rate(rate);
  p.send(busy_frame());
  auto params = iface->read_widget_params(false);
  double frame_s =
      sim::dmx_frame_time(513, static_cast<uint8_t>(params.break_time), static_cast<uint8_t>(params.mab_time));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto measure = [&](BusyFigures& f, const std::function<void()>& work) {
    sim.clear_requests();
    std::size_t frames0 = sim.server().widget().dmx_frames_sent();
    auto t0 = WallClock::now();
    work();
    f.wall_s = since(t0);
    f.frames = sim.server().widget().dmx_frames_sent() - frames0;
    f.frame_s = frame_s;
  };
  std::vector<Bytes> found;
  measure(r.discovery, [&] { found = p.discover_devices(); });
  r.discovery.found = found.size();
  r.discovery.line = LineRecord(sim.transactions(), dub_ranges(sim.requests()));
  measure(r.gets, [&] {
    for (int k = 0; k < 8; ++k)
      for (const auto& uid : found) {
        RETURNVAL res = p.get_device_info_by_uid(uid);
        ++r.get_count;
        if (!res.ok() || !res.value || res.value->size() != 19) ++r.get_failed;
      }
  });
  r.gets.line = LineRecord(sim.transactions());
  run_until_complete(iface->deactivate());
  sim.stop();
  return r;
}

// olad on the same line: it sends the same frames first, then discovers.
void run_busy_olad(BusyResult& r, const sim::LineConfig& config) {
  std::string levels;
  for (auto v : busy_frame()) levels += (levels.empty() ? "" : ",") + std::to_string(v);
  r.olad = run_olad(config, [&] { ola({"ola_set_dmx", "-u", "1", "-d", levels}); }, &r.olad_frames);
}

void busy_figures(const Options& opt, double latency_ms, std::vector<Goal>& goals) {
  const int n = 12;
  std::printf("\nWith DMX running: the widget repeats full frames (512 slots) at %d frames per second while the host "
              "discovers\n%d fixtures and then reads DEVICE_INFO; USB latency %.0f ms (limit: the RDM exchanges with "
              "E1.20's least\nwaits plus the DMX frames the widget sent meanwhile; olad: same line and seed, its own "
              "frames first)\n",
              opt.dmx_rate, n, latency_ms);
  std::printf("%-4s | %8s %8s %6s %6s %5s | %8s %8s %5s %7s | %6s %8s %9s %6s %5s\n", "", "disc ms", "limit ms",
              "frames", "w/lim", "found", "olad ms", "span ms", "found", "w/olad", "GETs", "GET/s", "limit /s",
              "ratio", "fail");
  for (const auto& w : kWidgets) {
    auto config = line_config(w, sim::default_fixtures(n, true, 3), latency_ms);
    auto r = run_busy_ours(w, n, opt.dmx_rate, config);
    if (opt.olad) run_busy_olad(r, config);
    const auto& d = r.discovery;
    std::string tag = fmt::format("{} {:>3} fixtures, {:>2.0f} ms USB, DMX {} fps", w.short_name, n, latency_ms,
                                  opt.dmx_rate);
    std::printf("%-4s | %8.1f %8.1f %6zu %6.2f %5zu |", w.short_name, 1e3 * d.wall_s, 1e3 * d.limit_s(), d.frames,
                ratio(d.wall_s, d.limit_s()), d.found);
    if (r.olad.ran)
      std::printf(" %8.1f %8.1f %5zu %7.2f |", 1e3 * r.olad.client_s, 1e3 * r.olad.line.span_s, r.olad.found,
                  ratio(d.wall_s, r.olad.line.span_s));
    else
      std::printf(" %-32s |", r.olad.why.empty() ? "(olad not run)" : ("(olad: " + r.olad.why + ")").c_str());
    double rate = r.get_count / r.gets.wall_s, limit = r.get_count / r.gets.limit_s();
    std::printf(" %6d %8.1f %9.1f %6.3f %5d\n", r.get_count, rate, limit, ratio(rate, limit), r.get_failed);
    goals.push_back({"busy discovery finds every fixture " + tag, static_cast<double>(d.found) / r.expected, 1.0,
                     false});
    goals.push_back({"busy discovery wall / limit       " + tag, ratio(d.wall_s, d.limit_s()), 1.5, true});
    if (r.olad.ran)
      goals.push_back({"busy discovery wall / olad's span " + tag, ratio(d.wall_s, r.olad.line.span_s), 1.0, true});
    goals.push_back({"busy GETs per second / limit      " + tag, ratio(rate, limit), 1.0 / 1.5, false});
  }
}

std::vector<double> numbers(const char* text) {
  std::vector<double> v;
  std::stringstream s(text);
  for (std::string item; std::getline(s, item, ',');) v.push_back(std::stod(item));
  return v;
}

// Discovery on lossy lines: `lossy_runs` lines of 32 fixtures with random
// UIDs on each widget, each losing and garbling answers with its own seed;
// ours and olad's on the same line. Prints what each found.
void lossy_figures(const Options& opt, double latency_ms, std::vector<Goal>& goals) {
  const int n = 32;
  std::printf("\nDiscovery on lossy lines: %d fixtures, %.0f %% of answers lost, %.0f %% garbled, USB latency %.0f ms, "
              "%d seeded lines per widget\n(line k: UIDs seed %u + k, faults seed %u + k; mutes beyond one per "
              "fixture: answers to DISC_MUTE that were lost)\n",
              n, 100 * opt.drop_rate, 100 * opt.garble_rate, latency_ms, opt.lossy_runs, opt.seed, opt.seed);
  std::printf("%-4s %4s | %5s %5s %6s %8s | %5s %5s %8s\n", "", "line", "found", "DUBs", "mutes", "wall ms", "olad",
              "DUBs", "client");
  for (const auto& w : kWidgets) {
    int complete = 0, olad_complete = 0, olad_ran = 0, dubs = 0, olad_dubs = 0;
    std::size_t found = 0, olad_found = 0;
    for (int k = 0; k < opt.lossy_runs; ++k) {
      uint32_t seed = opt.seed + static_cast<uint32_t>(k);
      auto config = line_config(w, sim::default_fixtures(n, true, seed), latency_ms);
      config.faults.drop_rate = opt.drop_rate;
      config.faults.garble_rate = opt.garble_rate;
      config.faults.seed = seed;
      auto r = run_ours(w, n, config, false, opt.three_probes);
      complete += r.ours.found == static_cast<std::size_t>(n);
      found += r.ours.found;
      dubs += r.ours.line.dubs;
      std::printf("%-4s %4d | %5zu %5d %6d %8.1f |", w.short_name, k, r.ours.found, r.ours.line.dubs,
                  r.ours.line.mutes, 1e3 * r.ours.wall_s);
      if (opt.olad) {
        r.olad = run_olad(config);
      }
      if (r.olad.ran) {
        ++olad_ran;
        olad_complete += r.olad.found == static_cast<std::size_t>(n);
        olad_found += r.olad.found;
        olad_dubs += r.olad.line.dubs;
        std::printf(" %5zu %5d %8.1f\n", r.olad.found, r.olad.line.dubs, 1e3 * r.olad.client_s);
      } else {
        std::printf(" %s\n", r.olad.why.empty() ? "(olad not run)" : ("(olad: " + r.olad.why + ")").c_str());
      }
      std::fflush(stdout);
    }
    std::printf("%-4s  all | ours: every fixture found on %d of %d lines (%zu of %d fixtures, %.2f DUBs per fixture)",
                w.short_name, complete, opt.lossy_runs, found, n * opt.lossy_runs,
                static_cast<double>(dubs) / (n * opt.lossy_runs));
    if (olad_ran > 0)
      std::printf("; olad: on %d of %d (%zu of %d fixtures, %.2f DUBs per fixture)", olad_complete, olad_ran,
                  olad_found, n * olad_ran, static_cast<double>(olad_dubs) / (n * olad_ran));
    std::printf("\n");
    goals.push_back({fmt::format("lossy lines with every fixture found {} {:>3} fixtures", w.short_name, n),
                     static_cast<double>(complete) / opt.lossy_runs, 1.0, false});
  }
}

int usage(const char* argv0) {
  std::fprintf(stderr,
               "usage: %s [--usb-latency-ms 16,1,0] [--fixtures 8,32,128] [--seed N] [--skip-olad] [--skip-firmware] "
               "[--virtual-pauses] [--dmx-rate 40] [--firmware-line-only] [--three-probes]\n"
               "       [--drop-rate R] [--garble-rate R] [--lossy-runs 20] | --artnet\n",
               argv0);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      bool has_value = i + 1 < argc;
      if (a == "--artnet") {
        opt.artnet = true;
      } else if (a == "--virtual-pauses") {
        opt.virtual_pauses = true;
      } else if (a == "--skip-firmware") {
        opt.firmware = false;
      } else if (a == "--firmware-line-only") {
        opt.firmware_line_only = true;
      } else if (a == "--skip-olad") {
        opt.olad = false;
      } else if (a == "--usb-latency-ms" && has_value) {
        opt.latencies_ms = numbers(argv[++i]);
      } else if (a == "--fixtures" && has_value) {
        opt.sizes.clear();
        for (double n : numbers(argv[++i])) opt.sizes.push_back(static_cast<int>(n));
      } else if (a == "--dmx-rate" && has_value) {
        opt.dmx_rate = std::stoi(argv[++i]);
      } else if (a == "--drop-rate" && has_value) {
        opt.drop_rate = std::stod(argv[++i]);
      } else if (a == "--garble-rate" && has_value) {
        opt.garble_rate = std::stod(argv[++i]);
      } else if (a == "--lossy-runs" && has_value) {
        opt.lossy_runs = std::stoi(argv[++i]);
      } else if (a == "--three-probes") {
        opt.three_probes = true;
      } else if (a == "--seed" && has_value) {
        opt.seed = static_cast<uint32_t>(std::stoul(argv[++i]));
      } else {
        return usage(argv[0]);
      }
    }
  } catch (const std::exception&) {
    return usage(argv[0]);
  }
  // Other programs on a shared machine should not decide the figures: the
  // simulator's thread must wake on time for its line times to hold, and
  // ombrix-sim's nodes (started from here, so at the same priority) must
  // answer when their delay is up.
  bool raised = setpriority(PRIO_PROCESS, 0, -10) == 0;
  if (opt.artnet) return bench::artnet_figures(raised);

  std::string olad_note = "olad is run as host on the same simulated line";
  if (opt.olad && !olad_installed()) {
    opt.olad = false;
    olad_note = "olad is not installed (Debian package ola): its columns stay empty";
  } else if (!opt.olad) {
    olad_note = "olad left out (--skip-olad)";
  } else if (!isolate_network()) {
    olad_note += " (no private network namespace: not root)";
  }

  std::printf(
      "Simulated line in real time: the real Enttec interface, serial code and RDM engine on this thread; the\n"
      "simulated widget and fixtures on a pty served by a second thread. 250 kbit/s (44 us a slot), break and\n"
      "mark-after-break before every request and answer, DUB answers without, fixture turnaround 176 us to 2 ms\n"
      "(each fixture its own), E1.20's least waits between packets, the widget's USB latency timer as given.\n"
      "Random UIDs, seed %u + N; %s. Logging has no outputs.%s\nOur discovery %s.\n",
      opt.seed, olad_note.c_str(), raised ? " Runs at nice -10." : "",
      opt.three_probes ? "probes a silent range three times and the whole range after every find (--three-probes)"
                       : "probes each range once, again only where the answers around it contradict its silence");

  std::vector<Goal> goals;
  if (opt.drop_rate > 0 || opt.garble_rate > 0) {
    lossy_figures(opt, opt.latencies_ms.front(), goals);
    opt.latencies_ms.clear();
  }
  if (opt.firmware_line_only) {
    firmware_line_figures(opt, opt.latencies_ms.front(), goals);
    opt.latencies_ms.clear();
  }
  for (double latency : opt.latencies_ms) {
    std::vector<LineResult> rows;
    for (const auto& w : kWidgets) {
      for (int n : opt.sizes) {
        auto config = line_config(w, sim::default_fixtures(n, true, opt.seed + static_cast<uint32_t>(n)), latency);
        auto r = run_ours(w, n, config, n == 32 || opt.sizes.size() == 1, opt.three_probes);
        if (opt.olad) r.olad = run_olad(config);
        rows.push_back(std::move(r));
      }
    }
    print_discovery(latency, rows, goals);
    print_gets(latency, rows, goals);
    if (opt.dmx_rate > 0 && latency == opt.latencies_ms.front()) busy_figures(opt, latency, goals);
    if (opt.firmware) firmware_figures(opt, latency, latency == opt.latencies_ms.front(), goals);
    if (opt.firmware && latency == opt.latencies_ms.front()) firmware_line_figures(opt, latency, goals);
    std::fflush(stdout);
  }

  std::printf("\nGoals (ratios from this run)\n");
  int missed = 0;
  for (const auto& g : goals) {
    std::printf("  %-68s %7.3f %s %.2f  %s\n", g.what.c_str(), g.value, g.at_most ? "<=" : ">=", g.limit,
                g.met() ? "met" : "MISSED");
    if (!g.met()) ++missed;
  }
  std::printf("%d of %zu goals missed\n", missed, goals.size());
  return 0;
}
