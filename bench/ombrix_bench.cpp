// Engine figures on the simulated line: the real Enttec interface, serial
// code and RDM/DMX engine talk to a simulated widget served on a pty by a
// thread of this process.
//
//   ombrix_bench [--virtual-pauses] [--skip-firmware]
//   ombrix_bench --artnet
//
// For 1, 8, 32 and 128 fixtures with random UIDs: discovery (DUB probes per
// fixture) and GET DEVICE_INFO transactions (per second, and host-side time
// per transaction). Then a 64 KiB firmware image over RDM and over 0x91 DMX
// frames against the time the fixed pauses alone require. The DMX transfer
// pauses 0.8 s per frame and so takes about two minutes; --virtual-pauses
// runs those pauses on a virtual clock and reports the rest. --artnet gives
// the Art-Net figures instead (artnet_figures.hpp; needs root for its
// network namespaces).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "bench/artnet_figures.hpp"
#include "sim/lib/line_config.hpp"
#include "tests/engine/discovery_steps.hpp"
#include "tests/engine/recording_sim.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

using WallClock = std::chrono::steady_clock;

double since(WallClock::time_point t0) { return std::chrono::duration<double>(WallClock::now() - t0).count(); }

struct WidgetCase {
  const char* name;
  sim::WidgetKind kind;
  std::optional<uint16_t> firmware;
};

const WidgetCase kWidgets[] = {
    {"USB Pro Mk2, firmware 4.16 (no time-out message after discovery)", sim::WidgetKind::Mk2, 0x0410},
    {"USB Pro, older firmware (time-out message after every request)", sim::WidgetKind::Pro, std::nullopt},
};

sim::LineConfig line_config(const WidgetCase& w, std::vector<sim::FixtureDesc> fixtures) {
  auto c = sim::default_line_config(0);
  c.widget = w.kind;
  c.widget_firmware = w.firmware;
  c.fixtures = std::move(fixtures);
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

// DMX frames are not answered: an answered widget request behind them shows
// the widget has handled every frame before it.
bool wait_for_widget(Enttec& iface) {
  for (int i = 0; i < 50; ++i)
    if (iface.read_widget_params(false).valid()) return true;
  return false;
}

void line_figures(const WidgetCase& w) {
  std::printf("\n%s\n", w.name);
  std::printf("%6s | %9s %7s %7s %9s | %6s %8s %9s %9s %9s %6s\n", "N", "disc ms", "probes", "DUB/fx", "found",
              "GETs", "GET/s", "wall us", "host us", "sim us", "fail");
  for (int n : {1, 8, 32, 128}) {
    auto fixtures = sim::default_fixtures(n, true, 1000u + static_cast<uint32_t>(n));
    RecordingSim sim(line_config(w, fixtures));
    auto iface = open_widget(w, sim.port());
    auto& p = proto(*iface);
    sim.clear_requests();

    auto t0 = WallClock::now();
    auto found = p.discover_devices();
    double disc_s = since(t0);
    int probes = probes_in(discovery_steps(sim.requests()));

    // GET DEVICE_INFO round the found fixtures, at least 512 transactions.
    int rounds = std::max(1, 512 / std::max<int>(1, static_cast<int>(found.size())));
    int gets = 0, failed = 0;
    double host0 = this_thread_cpu_seconds(), sim0 = sim.sim_cpu_seconds();
    t0 = WallClock::now();
    for (int r = 0; r < rounds; ++r) {
      for (const auto& uid : found) {
        RETURNVAL res = p.get_device_info_by_uid(uid);
        ++gets;
        if (!res.ok() || !res.value || res.value->size() != 19) ++failed;
      }
    }
    double wall = since(t0);
    double host = this_thread_cpu_seconds() - host0;
    double simcpu = sim.sim_cpu_seconds() - sim0;
    run_until_complete(iface->deactivate());
    sim.stop();

    std::printf("%6d | %9.1f %7d %7.2f %5zu/%-3d | %6d %8.0f %9.0f %9.1f %9.1f %6d\n", n, 1e3 * disc_s, probes,
                static_cast<double>(probes) / n, found.size(), n, gets, gets / wall, 1e6 * wall / gets,
                1e6 * host / gets, 1e6 * simcpu / gets, failed);
  }
}

Bytes test_image(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
  return b;
}

void firmware_figures(bool virtual_pauses) {
  // The largest image the DMX information frame can announce, 64 KiB less one byte.
  const std::size_t size = FwImageTransfer::DMX_MAX_IMAGE_SZ;
  const Bytes image = test_image(size);
  const WidgetCase& w = kWidgets[0];
  std::printf("\nFirmware image of %zu bytes, %s\n", size, w.name);

  {
    auto fixtures = sim::default_fixtures(1, true, 7);
    fixtures[0].in_boot_loader = true;
    fixtures[0].boot_loader = sim::BootLoaderKind::SamC;
    RecordingSim sim(line_config(w, fixtures));
    auto iface = open_widget(w, sim.port());
    auto& p = proto(*iface);
    Bytes uid(fixtures[0].uid.begin(), fixtures[0].uid.end());
    double host0 = this_thread_cpu_seconds();
    auto t0 = WallClock::now();
    bool info = p.send_rdm_fw_image(uid, image);
    p.send_rdm_fw_data(uid, image);
    double wall = since(t0);
    double host = this_thread_cpu_seconds() - host0;
    run_until_complete(iface->deactivate());
    sim.stop();
    std::size_t packets = (size + RDM::FW_DATA_PACKET_SZ - 1) / RDM::FW_DATA_PACKET_SZ;
    double pauses = static_cast<double>(packets / 4) * 0.003;
    bool ok = info && sim.line().fixtures()[0]->flash() == image;
    std::printf("  RDM: %zu data packets + info, %zu transactions seen by the widget: %.2f s "
                "(fixed pauses alone %.3f s: 3 ms after every 4th packet); host CPU %.2f s; image %s\n",
                packets, sim.request_count(), wall, pauses, host, ok ? "arrived byte for byte" : "DAMAGED");
  }

  {
    auto fixtures = sim::default_fixtures(1, true, 8);
    fixtures[0].in_boot_loader = true;
    fixtures[0].boot_loader = sim::BootLoaderKind::Dmx;
    RecordingSim sim(line_config(w, fixtures));
    auto iface = open_widget(w, sim.port());
    auto& p = proto(*iface);
    Bytes uid(fixtures[0].uid.begin(), fixtures[0].uid.end());
    std::size_t frames = 1 + (size + DMX::FW_DATA_SZ - 1) / DMX::FW_DATA_SZ;
    double pause = p.send_data_delay_sec();
    double pauses = static_cast<double>(frames) * pause;
    std::unique_ptr<VirtualClock> vc;
    std::unique_ptr<ScopedClock> sc;
    if (virtual_pauses) {
      vc = std::make_unique<VirtualClock>();
      sc = std::make_unique<ScopedClock>(*vc);
    }
    double host0 = this_thread_cpu_seconds();
    auto t0 = WallClock::now();
    bool info = p.send_dmx_fw_image(uid, image).ok();
    p.send_dmx_fw_data(uid, image);
    double wall = since(t0);
    double host = this_thread_cpu_seconds() - host0;
    sc.reset();
    bool synced = wait_for_widget(*iface);
    run_until_complete(iface->deactivate());
    sim.stop();
    bool ok = info && synced && sim.line().fixtures()[0]->flash() == image;
    if (virtual_pauses) {
      std::printf("  DMX: %zu frames (information + data): %.2f s without the pauses, which alone "
                  "require %.1f s (%.1f s after each frame); host CPU %.2f s; image %s\n",
                  frames, wall, pauses, pause, host, ok ? "arrived byte for byte" : "DAMAGED");
    } else {
      std::printf("  DMX: %zu frames (information + data): %.2f s (fixed pauses alone %.1f s: %.1f s after "
                  "each frame); host CPU %.2f s; image %s\n",
                  frames, wall, pauses, pause, host, ok ? "arrived byte for byte" : "DAMAGED");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool virtual_pauses = false, skip_firmware = false, artnet = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--artnet") == 0) {
      artnet = true;
    } else if (std::strcmp(argv[i], "--virtual-pauses") == 0) {
      virtual_pauses = true;
    } else if (std::strcmp(argv[i], "--skip-firmware") == 0) {
      skip_firmware = true;
    } else {
      std::fprintf(stderr, "usage: %s [--virtual-pauses] [--skip-firmware] | --artnet\n", argv[0]);
      return 2;
    }
  }
  if (artnet) return bench::artnet_figures();

  std::printf(
      "Simulated line: real Enttec interface, serial code and RDM engine on this thread; the simulated widget\n"
      "and fixtures on a pty served by a second thread. Logging has no outputs.\n"
      "  disc ms : wall time of one full discovery; probes: DISC_UNIQUE_BRANCH requests the widget took\n"
      "  GET/s   : GET DEVICE_INFO transactions per second, round the found fixtures, one after another\n"
      "  wall us : wall time per transaction (pty round trip and the simulator included)\n"
      "  host us : CPU time of the host thread per transaction (CLOCK_THREAD_CPUTIME_ID): engine,\n"
      "            interface and serial code, the simulator's thread left out\n"
      "  sim us  : CPU time of the simulator's thread per transaction (its service time)\n");

  for (const auto& w : kWidgets) line_figures(w);
  if (!skip_firmware) firmware_figures(virtual_pauses);
  return 0;
}
