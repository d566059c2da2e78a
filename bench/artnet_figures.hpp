#pragma once
// ombrix_bench --artnet: the Art-Net interface at installation scale. The
// real interface runs inside a network namespace the bench makes, its
// network I/O on the thread it owns; ombrix-sim serves 50 simulated nodes x
// 4 universes x 32 fixtures as a separate process in the namespace across a
// veth pair, so the memory figure is the tool's alone. This thread runs the
// main loop as the GUI would, with nothing of Art-Net's on it: its stall
// shows that the GUI stays free while the list fills and the GETs run.
//
// A second run has every simulated node hold back each RDM answer 20 ms and
// the interface wait 100 ms for one: answers that late must still count.

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/logging_config.hpp"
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

// Warnings and errors the library logs while it is attached: where a GET's
// failure shows its cause (a late answer, a request that did not leave).
// Each text is kept once, with how often it came.
class WarningLog : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::pair<std::string, int>> take() {
    std::lock_guard lk(mutex_);
    std::vector<std::pair<std::string, int>> out(seen_.begin(), seen_.end());
    seen_.clear();
    return out;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (msg.level < spdlog::level::warn) return;
    std::string text = "[" + std::string(msg.logger_name.begin(), msg.logger_name.end()) + "] " +
                       std::string(msg.payload.begin(), msg.payload.end());
    if (seen_.size() < 20 || seen_.count(text)) ++seen_[text];
  }
  void flush_() override {}

 private:
  std::map<std::string, int> seen_;
};

inline double since_s(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void drive_for(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(seconds));
  while (std::chrono::steady_clock::now() < end) main_io().run_one_for(std::chrono::milliseconds(5));
}

inline const char* verdict(bool ok) { return ok ? "met" : "MISSED"; }

// ombrix-sim serving the installation in the nodes' namespace; false (said)
// when it did not come up.
inline bool start_artnet_sim(sim::test::ChildProcess& sim, test::NetnsPair& pair, const std::string& first,
                             const ArtNetScale& scale, const std::vector<std::string>& extra = {}) {
  const auto sim_exe = platform::executable_folder().parent_path() / "ombrix-sim";
  std::vector<std::string> argv{"ip",          "netns",       "exec",         pair.node_ns(),
                                sim_exe.string(), "--artnet",   "--node-ip",    first,
                                "--nodes",     std::to_string(scale.nodes),  "--universes",
                                std::to_string(scale.universes), "--fixtures", std::to_string(scale.fixtures),
                                "--random-uids", "--seed",     "5"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (!sim.start(argv) || sim.read_line(std::chrono::seconds(60)).rfind("ARTNET", 0) != 0) {
    std::printf("  %s did not start\n", sim_exe.string().c_str());
    return false;
  }
  while (sim.read_line(std::chrono::seconds(60)) != "ready") {
  }
  return true;
}

// Discovery until every fixture is listed or `limit_s` has passed since
// `t0`; it runs on a worker, as the panels run it, while this thread runs
// the loop. The time to the full list (-1: never) and the count listed.
inline std::pair<double, int> list_all(Network& nwk, int total, std::chrono::steady_clock::time_point t0,
                                       double limit_s) {
  int listed = 0;
  while (since_s(t0) < limit_s) {
    listed = run_blocking([&] { return nwk.perform_discovery(); });
    if (listed >= total) return {since_s(t0), listed};
    drive_for(0.05);
  }
  return {-1, listed};
}

struct GetRound {
  int gets = 0;
  int no_answer = 0, refused = 0, errors = 0, short_answers = 0;
  int late_answers = 0;  // answers the interface saw after their command gave up
  double seconds = 0;
  int failed() const { return no_answer + refused + errors + short_answers; }
  double per_s() const { return seconds > 0 ? gets / seconds : 0.0; }
  std::vector<std::pair<std::string, int>> warnings;
};

// GET DEVICE_INFO round the fixtures of every node for `seconds`, one after
// another (the engine's command lock serialises them); each finds its node
// and port from the TODs.
inline GetRound get_round(Ethernet& eth, std::vector<std::shared_ptr<Device>>& devices, const ArtNetScale& scale,
                          double seconds, WarningLog& warnings) {
  GetRound r;
  if (devices.empty()) return r;
  auto* proto = eth.art_protocol();
  const int late_before = proto->late_answers();
  warnings.take();
  const auto g0 = std::chrono::steady_clock::now();
  run_blocking([&] {
    // Stride over the list so consecutive commands go to different nodes.
    const auto stride = static_cast<std::size_t>(scale.universes * scale.fixtures + 1);
    for (std::size_t i = 0; since_s(g0) < seconds; ++i) {
      auto& d = devices[(i * stride) % devices.size()];
      auto a = proto->get_device_info_by_uid(d->get_uid());
      ++r.gets;
      if (a.error_code == EC_NO_RESPONSE) ++r.no_answer;
      else if (a.error_code == EC_NACK) ++r.refused;
      else if (!a.ok()) ++r.errors;
      else if (!a.value || a.value->size() != 19) ++r.short_answers;
    }
  });
  r.seconds = since_s(g0);
  // Answers still under way when the round ended have had their wait.
  drive_for(std::max(0.2, 2 * proto->response_timeout()));
  r.late_answers = proto->late_answers() - late_before;
  r.warnings = warnings.take();
  return r;
}

// `stall_ms`: the main loop's longest stall in the same round. The loop runs
// nothing of Art-Net's, so a stall longer than the RDM wait means the machine
// held the whole process (or the simulator beside it) for that long.
inline void print_failures(const GetRound& r, const char* goal, double wait_s, double stall_ms) {
  std::printf("    failed: %d of %d (no answer %d, refused %d, error %d, short answer %d; %d answers came after "
              "their command gave up); goal: none on the lossless simulated network%s: %s\n",
              r.failed(), r.gets, r.no_answer, r.refused, r.errors, r.short_answers, r.late_answers, goal,
              verdict(r.failed() == 0));
  for (auto& [text, n] : r.warnings) std::printf("    logged %dx: %s\n", n, text.c_str());
  if (r.failed() > 0 && stall_ms > wait_s * 1000)
    std::printf("    the main loop stalled %.0f ms in the same round, longer than the RDM wait: the machine did not run "
                "this process on time (see its load)\n",
                stall_ms);
}

// The run queue's length over the last minute, and how much of the last ten
// seconds some task waited for a processor: on a busy machine the simulated
// nodes, a process of their own, can answer late.
inline std::string machine_load() {
  std::string load, pressure;
  std::ifstream("/proc/loadavg") >> load;
  std::ifstream cpu("/proc/pressure/cpu");
  std::string some, avg10;
  cpu >> some >> avg10;
  if (avg10.rfind("avg10=", 0) == 0) pressure = ", a task waiting for a processor " + avg10.substr(6) + " % of the time";
  return "load " + load + " on " + std::to_string(std::thread::hardware_concurrency()) + " processors" + pressure;
}

inline int artnet_figures(bool raised_priority, const ArtNetScale& scale = {}) {
  const int total = scale.nodes * scale.universes * scale.fixtures;
  std::printf("Art-Net: %d simulated nodes x %d universes x %d fixtures = %d fixtures, in network namespaces.%s\n",
              scale.nodes, scale.universes, scale.fixtures, total,
              raised_priority ? " Runs at nice -10, ombrix-sim too." : "");
  std::printf("  machine before: %s\n", machine_load().c_str());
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
  auto warnings = std::make_shared<WarningLog>();
  log::add_sink(warnings);
  struct Detach {
    spdlog::sink_ptr sink;
    ~Detach() { log::remove_sink(sink); }
  } detach{warnings};

  using C = std::chrono::steady_clock;
  const double goal_list_s = 2 * ArtNetUDPProtocol::POLL_INTERVAL;
  const double goal_stall_ms = 50, goal_mem_mib = 200;

  // Prompt answers: the list, the loop's stall, memory and the GET rate.
  {
    sim::test::ChildProcess sim;
    if (!start_artnet_sim(sim, pair, first, scale)) return 1;
    test::InNetns in_ctl(pair.ctl_ns());
    const long rss_before = peak_rss_kib();
    StallMeter stall;
    stall.start();
    auto eth = std::make_shared<Ethernet>(ArtNetSettings{ctl_ip, ""});
    Network nwk(eth);

    const auto t0 = C::now();
    run_until_complete(nwk.activate());
    auto [full_s, listed] = list_all(nwk, total, t0, 4 * ArtNetUDPProtocol::POLL_INTERVAL);
    const double stall_listing = stall.take_max_ms();

    // Two more poll periods with nothing else to do: every node answers each poll.
    drive_for(2 * ArtNetUDPProtocol::POLL_INTERVAL + 0.2);
    const double stall_polling = stall.take_max_ms();

    GetRound prompt = get_round(*eth, nwk.get_devices(), scale, 5.0, *warnings);
    const double stall_gets = stall.take_max_ms();
    run_until_complete(nwk.deactivate());
    const long rss_peak = peak_rss_kib();

    const double stall_worst = std::max(stall_listing, stall_polling);
    std::printf("  activation to full device list: %s (%d of %d listed; goal within two poll periods, %.0f s): %s\n",
                full_s < 0 ? "never" : (std::to_string(full_s).substr(0, 5) + " s").c_str(), listed, total,
                goal_list_s, verdict(full_s >= 0 && full_s <= goal_list_s));
    // The send queue pauses after every datagram, so one command at a time
    // gets no further than one per pause.
    const double queue_limit = 1.0 / ArtNetUDPProtocol::SEND_PAUSE;
    std::printf("  GET DEVICE_INFO across all nodes: %.0f transactions/s (%d in %.1f s; RDM wait %.0f ms), %.2f of "
                "the %.0f/s the send queue's pause of %.0f ms after each datagram allows\n",
                prompt.per_s(), prompt.gets, prompt.seconds, eth->art_protocol()->response_timeout() * 1000,
                prompt.per_s() / queue_limit, queue_limit, ArtNetUDPProtocol::SEND_PAUSE * 1000);
    print_failures(prompt, "", eth->art_protocol()->response_timeout(), stall_gets);
    std::printf("  longest main-loop stall (the GUI's loop; Art-Net I/O runs on its own thread): %.1f ms while the "
                "list filled, %.1f ms over two polls of %d nodes (goal under %.0f ms): %s; %.1f ms during the GETs\n",
                stall_listing, stall_polling, scale.nodes, goal_stall_ms, verdict(stall_worst < goal_stall_ms),
                stall_gets);
    std::printf("  peak memory of the process: %.1f MiB (%.1f MiB before activation; goal under %.0f MiB): %s\n",
                rss_peak / 1024.0, rss_before / 1024.0, goal_mem_mib, verdict(rss_peak / 1024.0 < goal_mem_mib));
  }

  // Late answers: every node holds each RDM answer back 20 ms; with a
  // 100 ms wait each must still count.
  constexpr double delay_s = 0.020, wait_s = 0.1;
  {
    sim::test::ChildProcess sim;
    if (!start_artnet_sim(sim, pair, first, scale, {"--rdm-delay-ms", fmt::format("{:g}", delay_s * 1000)})) return 1;
    test::InNetns in_ctl(pair.ctl_ns());
    StallMeter stall;
    stall.start();
    ArtNetSettings settings{ctl_ip, ""};
    settings.rdm_wait_s = wait_s;
    auto eth = std::make_shared<Ethernet>(settings);
    Network nwk(eth);
    const auto t0 = C::now();
    run_until_complete(nwk.activate());
    const int listed = list_all(nwk, total, t0, 4 * ArtNetUDPProtocol::POLL_INTERVAL).second;
    stall.take_max_ms();
    GetRound late = get_round(*eth, nwk.get_devices(), scale, 5.0, *warnings);
    const double stall_gets = stall.take_max_ms();
    run_until_complete(nwk.deactivate());
    // One command at a time, each waiting out the delay: the controller's
    // own time per GET (the send queue's pause after each datagram among
    // it) is what keeps the rate below this.
    const double limit = 1.0 / delay_s;
    std::printf("  GET DEVICE_INFO with every answer %.0f ms late (RDM wait %.0f ms; %d of %d listed): %.0f "
                "transactions/s (%d in %.1f s), %.2f of the %.0f/s that one answer %.0f ms late at a time allows\n",
                delay_s * 1000, eth->art_protocol()->response_timeout() * 1000, listed, total, late.per_s(), late.gets,
                late.seconds, late.per_s() / limit, limit, delay_s * 1000);
    print_failures(late, ", late answers within the wait included", wait_s, stall_gets);
  }
  std::printf("  machine after: %s\n", machine_load().c_str());
  return 0;
}

}  // namespace ombrix::bench
