#pragma once
// ombrix_bench --artnet: the Art-Net interface at installation scale. The
// real interface runs on this thread's loop inside a network namespace the
// bench makes; ombrix-sim serves 50 simulated nodes x 4 universes x 32
// fixtures as a separate process in the namespace across a veth pair, so the
// memory figure is the tool's alone.

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "platform/app_data.hpp"
#include "sim/lib/artnet_node_sim.hpp"
#include "tests/sim/child_process.hpp"
#include "tests/support/netns.hpp"

namespace ombrix::bench {

struct ArtNetScale {
  int nodes = 50;
  int universes = 4;
  int fixtures = 32;
};

inline long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The longest delay of a 5 ms timer on the loop since the last reset: how
// long the loop was kept from its other tasks.
class StallMeter {
 public:
  void start() {
    task_ = Task::spawn(main_io(), run(), "stall meter");
  }
  ~StallMeter() {
    if (task_) task_->cancel();
  }
  double take_max_ms() {
    double m = max_ms_;
    max_ms_ = 0;
    return m;
  }

 private:
  awaitable<void> run() {
    using C = std::chrono::steady_clock;
    for (;;) {
      auto t0 = C::now();
      co_await async_sleep(0.005);
      double late = std::chrono::duration<double, std::milli>(C::now() - t0).count() - 5.0;
      if (late > max_ms_) max_ms_ = late;
    }
  }
  std::shared_ptr<Task> task_;
  double max_ms_ = 0;
};

inline double since_s(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void drive_for(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(seconds));
  while (std::chrono::steady_clock::now() < end) main_io().run_one_for(std::chrono::milliseconds(5));
}

inline int artnet_figures(const ArtNetScale& scale = {}) {
  const int total = scale.nodes * scale.universes * scale.fixtures;
  std::printf("Art-Net: %d simulated nodes x %d universes x %d fixtures = %d fixtures, in network namespaces\n",
              scale.nodes, scale.universes, scale.fixtures, total);
  if (auto why = test::netns_unavailable(); !why.empty()) {
    std::printf("  cannot run: %s\n", why.c_str());
    return 1;
  }
  const std::string ctl_ip = "10.88.0.1", first = "10.88.1.1";
  std::vector<std::string> ips;
  for (int i = 0; i < scale.nodes; ++i) ips.push_back(sim::ipv4_plus(first, static_cast<uint32_t>(i)));
  test::NetnsPair pair(ctl_ip, ips);
  if (!pair.ok()) {
    std::printf("  cannot make the namespaces: %s\n", pair.error().c_str());
    return 1;
  }
  const auto sim_exe = platform::executable_folder().parent_path() / "ombrix-sim";
  sim::test::ChildProcess sim;
  if (!sim.start({"ip", "netns", "exec", pair.node_ns(), sim_exe.string(), "--artnet", "--node-ip", first, "--nodes",
                  std::to_string(scale.nodes), "--universes", std::to_string(scale.universes), "--fixtures",
                  std::to_string(scale.fixtures), "--random-uids", "--seed", "5"}) ||
      sim.read_line(std::chrono::seconds(60)).rfind("ARTNET", 0) != 0) {
    std::printf("  %s did not start\n", sim_exe.string().c_str());
    return 1;
  }
  while (sim.read_line(std::chrono::seconds(60)) != "ready") {
  }

  test::InNetns in_ctl(pair.ctl_ns());
  const long rss_before = peak_rss_kib();
  StallMeter stall;
  stall.start();
  auto eth = std::make_shared<Ethernet>(ArtNetSettings{ctl_ip, ""});
  Network nwk(eth);

  // Activation to a full device list; discovery runs on a worker, as the
  // panels run it, while this thread runs the loop.
  using C = std::chrono::steady_clock;
  const auto t0 = C::now();
  run_until_complete(nwk.activate());
  int listed = 0;
  double full_s = -1;
  while (since_s(t0) < 4 * ArtNetUDPProtocol::POLL_INTERVAL) {
    listed = run_blocking([&] { return nwk.perform_discovery(); });
    if (listed >= total) {
      full_s = since_s(t0);
      break;
    }
    drive_for(0.05);
  }
  const double stall_listing = stall.take_max_ms();

  // Two more poll periods with nothing else to do: every node answers each poll.
  drive_for(2 * ArtNetUDPProtocol::POLL_INTERVAL + 0.2);
  const double stall_polling = stall.take_max_ms();

  // GET DEVICE_INFO round the fixtures of every node, one after another (the
  // engine's command lock serialises them), with the product's response wait.
  auto& devices = nwk.get_devices();
  int gets = 0, failed = 0;
  double gets_s = 0;
  if (!devices.empty()) {
    auto* proto = eth->art_protocol();
    const auto g0 = C::now();
    run_blocking([&] {
      for (int i = 0; since_s(g0) < 5.0; ++i) {
        // Stride over the list so consecutive commands go to different nodes.
        auto& d = devices[(static_cast<std::size_t>(i) * static_cast<std::size_t>(scale.universes * scale.fixtures + 1)) %
                          devices.size()];
        proto->set_node_ip(d->node_ip());
        proto->set_port_address(d->port_address());
        auto r = proto->get_device_info_by_uid(d->get_uid());
        ++gets;
        if (!r.ok() || !r.value || r.value->size() != 19) ++failed;
      }
    });
    gets_s = since_s(g0);
  }
  const double stall_gets = stall.take_max_ms();
  run_until_complete(nwk.deactivate());
  const long rss_peak = peak_rss_kib();

  const double goal_list_s = 2 * ArtNetUDPProtocol::POLL_INTERVAL;
  const double goal_stall_ms = 50, goal_mem_mib = 200;
  const double stall_worst = std::max(stall_listing, stall_polling);
  auto verdict = [](bool ok) { return ok ? "met" : "MISSED"; };
  std::printf("  activation to full device list: %s (%d of %d listed; goal within two poll periods, %.0f s): %s\n",
              full_s < 0 ? "never" : (std::to_string(full_s).substr(0, 5) + " s").c_str(), listed, total,
              goal_list_s, verdict(full_s >= 0 && full_s <= goal_list_s));
  std::printf("  GET DEVICE_INFO across all nodes: %.0f transactions/s (%d in %.1f s, %d failed)\n",
              gets_s > 0 ? gets / gets_s : 0.0, gets, gets_s, failed);
  std::printf("  longest main-loop stall: %.1f ms while the list filled, %.1f ms over two polls of %d nodes "
              "(goal under %.0f ms): %s; %.1f ms during the GETs\n",
              stall_listing, stall_polling, scale.nodes, goal_stall_ms, verdict(stall_worst < goal_stall_ms), stall_gets);
  std::printf("  peak memory of the process: %.1f MiB (%.1f MiB before activation; goal under %.0f MiB): %s\n",
              rss_peak / 1024.0, rss_before / 1024.0, goal_mem_mib, verdict(rss_peak / 1024.0 < goal_mem_mib));
  return 0;
}

}  // namespace ombrix::bench
