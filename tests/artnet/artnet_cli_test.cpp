// ombrix-cli --type artnet against ombrix-sim --artnet, each a program in
// its own network namespace of a pair the test makes: nodes and their
// fixtures listed, RDM reads and writes by UID (the node and universe found
// from the TODs or given), DMX to one node, and clear errors.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "platform/process.hpp"
#include "sim/lib/artnet_node_sim.hpp"
#include "tests/sim/child_process.hpp"
#include "tests/support/netns.hpp"

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr const char* CTL_IP = "10.88.0.1";
constexpr const char* FIRST_NODE = "10.88.1.1";

struct CliResult {
  int code;
  std::string out;
};

class ArtNetCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns_unavailable(); !why.empty()) GTEST_SKIP() << why;
    pair_ = std::make_unique<NetnsPair>(CTL_IP, std::vector<std::string>{FIRST_NODE, sim::ipv4_plus(FIRST_NODE, 1)});
    ASSERT_TRUE(pair_->ok()) << pair_->error();
    ASSERT_TRUE(sim_.start({"ip", "netns", "exec", pair_->node_ns(), std::string(OMBRIX_BINARY_DIR) + "/ombrix-sim",
                            "--artnet", "--node-ip", FIRST_NODE, "--nodes", "2", "--universes", "2", "--fixtures",
                            "3", "--random-uids", "--seed", "7", "--net", "1", "--subnet", "2"}));
    ASSERT_EQ(sim_.read_line(20s), "ARTNET 2 nodes");
    for (std::string line = sim_.read_line(20s); line != "ready"; line = sim_.read_line(20s)) {
      ASSERT_FALSE(line.empty()) << "ombrix-sim did not start";
      std::istringstream in(line);
      std::string ip, word, universe;
      in >> ip >> word >> universe;
      universe.pop_back();  // the colon
      // The simulator names the low byte; the nodes are on Net 1.
      for (std::string uid; in >> uid;) fixtures_.push_back({uid, ip, 1 << 8 | std::stoi(universe)});
    }
    ASSERT_EQ(fixtures_.size(), 12u);
  }

  CliResult cli(std::vector<std::string> args) {
    std::vector<std::string> argv{"ip", "netns", "exec", pair_->ctl_ns(), std::string(OMBRIX_BINARY_DIR) + "/ombrix-cli",
                                  "--type", "artnet", "--bind", CTL_IP,
                                  // Bounds a hang on a loaded machine; the product waits 20 ms.
                                  "--rdm-wait", "0.5"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessOptions o;
    o.timeout = 120s;
    o.merge_stderr = true;
    auto r = platform::run_process(argv, o);
    return {r.exit_code, r.output};
  }
  static json last_json(const std::string& out) {
    std::istringstream in(out);
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty() && line[0] == '{') last = line;
    return json::parse(last);
  }

  struct Fixture {
    std::string uid, node;
    int universe;
  };
  std::unique_ptr<NetnsPair> pair_;
  sim::test::ChildProcess sim_;
  std::vector<Fixture> fixtures_;
};

}  // namespace

// "nodes" lists both nodes with their universes and fixtures; "discover"
// lists every fixture with the node and universe it is behind.
TEST_F(ArtNetCliTest, NodesAndDiscovery) {
  auto r = cli({"--json", "nodes"});
  ASSERT_EQ(r.code, 0) << r.out;
  auto j = last_json(r.out);
  ASSERT_EQ(j["nodes"].size(), 2u) << r.out;
  std::size_t listed = 0;
  for (auto& n : j["nodes"]) {
    EXPECT_EQ(n["universes"].size(), 2u);
    for (auto& u : n["universes"]) listed += u["uids"].size();
  }
  EXPECT_EQ(listed, fixtures_.size());

  r = cli({"--json", "discover"});
  ASSERT_EQ(r.code, 0) << r.out;
  j = last_json(r.out);
  ASSERT_EQ(j["count"], 12) << r.out;
  for (auto& f : fixtures_) {
    bool found = false;
    for (auto& d : j["devices"])
      found = found || (d["uid"] == f.uid && d["node"] == f.node && d["universe"] == f.universe);
    EXPECT_TRUE(found) << f.uid << " behind " << f.node << " universe " << f.universe;
  }
  // A universe is a whole Port-Address, as a number or as Net:Sub-Net:Universe.
  for (const char* universe : {"1:2:1", "289"}) {
    r = cli({"--json", "--node", sim::ipv4_plus(FIRST_NODE, 1), "--universe", universe, "discover"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(last_json(r.out)["count"], 3) << universe << r.out;
  }
  r = cli({"nodes"});
  EXPECT_NE(r.out.find("universe 1:2:1: 3 fixtures"), std::string::npos) << r.out;
  r = cli({"--universe", "32768", "nodes"});
  EXPECT_NE(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("'32768' is not a Port-Address"), std::string::npos) << r.out;
}

// get, set-address and info by UID: the node and universe come from the
// TODs; a written start address reads back.
TEST_F(ArtNetCliTest, ReadAndWriteByUid) {
  const auto& f = fixtures_[4];
  auto r = cli({"--json", "get", f.uid, "SOFTWARE_VERSION_LABEL"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(last_json(r.out)["text"].get<std::string>().empty());
  r = cli({"set-address", f.uid, "301"});
  ASSERT_EQ(r.code, 0) << r.out;
  r = cli({"--json", "--node", f.node, "--universe", std::to_string(f.universe), "get", f.uid, "DMX_START_ADDRESS"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(last_json(r.out)["data"], "012d") << r.out;
  r = cli({"--json", "info", f.uid});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(last_json(r.out)["readings"]["start_address"], 301) << r.out;
  r = cli({"identify", f.uid, "on"});
  EXPECT_EQ(r.code, 0) << r.out;
}

// DMX goes to one node; errors are clear and carry their exit codes.
TEST_F(ArtNetCliTest, DmxAndErrors) {
  auto r = cli({"--node", FIRST_NODE, "--universe", "1:2:0", "dmx", "10", "20"});
  EXPECT_EQ(r.code, 0) << r.out;
  r = cli({"dmx", "10", "20"});
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("give --node"), std::string::npos) << r.out;
  r = cli({"--wait", "1", "--node", "10.88.7.7", "nodes"});
  EXPECT_EQ(r.code, 3) << r.out;
  EXPECT_NE(r.out.find("Art-Net node 10.88.7.7 did not answer"), std::string::npos) << r.out;
  r = cli({"get", "7a7000000099", "DEVICE_INFO"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("is in no TOD"), std::string::npos) << r.out;
  std::vector<std::string> argv{"ip", "netns", "exec", pair_->ctl_ns(), std::string(OMBRIX_BINARY_DIR) + "/ombrix-cli",
                                "--type", "artnet", "--bind", "10.77.0.1", "nodes"};
  platform::ProcessOptions o;
  o.timeout = 60s;
  o.merge_stderr = true;
  auto bad = platform::run_process(argv, o);
  EXPECT_EQ(bad.exit_code, 3) << bad.output;
  EXPECT_NE(bad.output.find("network adapter of this computer has the address 10.77.0.1"), std::string::npos)
      << bad.output;
}
