// The simulator against an independent Enttec host: olad's usbserial plugin
// must detect the widget, find exactly the simulated fixtures and read and
// write them over RDM.

#include <gtest/gtest.h>
#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "child_process.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ombrix::platform::run_process;
using ombrix::sim::test::ChildProcess;

namespace {

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private network namespace with only loopback, so that olad's ports
// meet nobody else's. Needs root; without it the default ports are used.
bool isolate_network() {
  if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  ::close(s);
  return ok;
}

ombrix::platform::ProcessResult ola(std::vector<std::string> argv, std::chrono::milliseconds timeout = 60s) {
  ombrix::platform::ProcessOptions o;
  o.timeout = timeout;
  o.merge_stderr = true;
  return run_process(argv, o);
}

struct Case {
  const char* widget;
  const char* firmware;  // empty: the widget's default
  int fixtures;
};

std::string case_name(const testing::TestParamInfo<Case>& i) {
  std::string fw = i.param.firmware;
  std::replace(fw.begin(), fw.end(), '.', '_');
  return std::string(i.param.widget) + (fw.empty() ? "" : "_fw" + fw) + "_" + std::to_string(i.param.fixtures);
}

class OladCheck : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!executable("/usr/bin/olad") && !executable("/usr/sbin/olad"))
      GTEST_SKIP() << "olad is not installed (Debian package ola): the independent host check cannot run";
    isolated_ = isolate_network();
    if (!isolated_) std::cerr << "note: no private network namespace (not root); olad uses its default ports\n";
    char tmpl[] = "/tmp/ombrix-olad-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    fs::create_directories(dir_ / "conf");
    fs::create_directories(dir_ / "dev");
    for (const auto& d : {dir_, dir_ / "dev"}) chmod(d.c_str(), 0755);
    // Every plugin but usbserial stays off; usbserial looks only at our link.
    for (const char* p : {"artnet", "dummy", "e131", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst",
                          "opendmx", "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                          "stageprofi", "uartdmx", "usbdmx", "dmx4linux", "nanoleaf"})
      std::ofstream(dir_ / "conf" / (std::string("ola-") + p + ".conf")) << "enabled = false\n";
    std::ofstream(dir_ / "conf" / "ola-usbserial.conf")
        << "enabled = true\ndevice_dir = " << (dir_ / "dev").string() << "\ndevice_prefix = ttyOmbrix\n";
    if (geteuid() == 0) {
      if (auto* pw = getpwnam("olad")) {
        olad_user_ = true;
        for (auto& e : fs::recursive_directory_iterator(dir_ / "conf")) chown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
        chown((dir_ / "conf").c_str(), pw->pw_uid, pw->pw_gid);
      }
    }
  }

  void TearDown() override {
    olad_.stop();
    sim_.stop();
    if (!dir_.empty() && !HasFailure()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    } else if (!dir_.empty()) {
      std::cerr << "olad log:\n" << read_file(dir_ / "olad.log") << "\nfiles kept in " << dir_ << "\n";
    }
  }

  std::vector<std::string> start_sim(const Case& c) {
    std::vector<std::string> argv{std::string(OMBRIX_BINARY_DIR) + "/ombrix-sim", "--widget", c.widget, "--fixtures",
                                  std::to_string(c.fixtures), "--link", (dir_ / "dev" / ("ttyOmbrix" + std::to_string(getpid()))).string(),
                                  "--random-uids", "--pcap", (dir_ / "frames.pcap").string()};
    if (*c.firmware) {
      argv.push_back("--firmware");
      argv.push_back(c.firmware);
    }
    EXPECT_TRUE(sim_.start(argv, (dir_ / "sim.log").string()));
    auto port = sim_.read_line(5s);
    EXPECT_EQ(port.rfind("/dev/", 0), 0u) << "first line: " << port;
    auto summary = sim_.read_line(5s);
    std::vector<std::string> uids;
    std::smatch m;
    std::regex re("([0-9a-f]{4})([0-9a-f]{8})");
    for (auto it = std::sregex_iterator(summary.begin(), summary.end(), re); it != std::sregex_iterator(); ++it)
      uids.push_back((*it)[1].str() + ":" + (*it)[2].str());
    return uids;
  }

  void start_olad() {
    std::vector<std::string> argv;
    if (olad_user_)
      argv = {"setpriv", "--reuid=olad", "--regid=65534", "--clear-groups", "--pdeathsig=KILL"};
    for (const char* a : {"olad", "--no-http", "-l", "3", "-c"}) argv.push_back(a);
    argv.push_back((dir_ / "conf").string());
    ASSERT_TRUE(olad_.start(argv, (dir_ / "olad.log").string()));
  }

  // The olad device number of the widget, once olad has detected it.
  int wait_for_widget(const std::string& kind) {
    std::regex re("Device ([0-9]+): " + kind);
    for (int i = 0; i < 100; ++i) {
      auto r = ola({"ola_dev_info"}, 5s);
      std::smatch m;
      if (std::regex_search(r.output, m, re)) return std::stoi(m[1]);
      std::this_thread::sleep_for(200ms);
    }
    return -1;
  }

  fs::path dir_;
  bool isolated_ = false;
  bool olad_user_ = false;
  ChildProcess sim_;
  ChildProcess olad_;
};

}  // namespace

// olad detects the simulated widget, discovers exactly the simulated UIDs, and GET/SET of DEVICE_INFO, DEVICE_LABEL and DMX_START_ADDRESS work.
TEST_P(OladCheck, DetectsDiscoversAndTalksRdm) {
  const auto& c = GetParam();
  auto uids = start_sim(c);
  ASSERT_EQ(uids.size(), static_cast<std::size_t>(c.fixtures));
  start_olad();
  int dev = wait_for_widget("Enttec Usb Pro Device");
  ASSERT_GT(dev, 0) << "olad did not detect the widget";
  auto info = ola({"ola_dev_info"}).output;
  EXPECT_NE(info.find("RDM supported"), std::string::npos) << info;
  ASSERT_EQ(ola({"ola_patch", "-d", std::to_string(dev), "-p", "0", "-u", "1"}).exit_code, 0);

  // Patching starts olad's own discovery; wait for it, then ask for a full one.
  const std::set<std::string> expected(uids.begin(), uids.end());
  auto fetch = [&](bool full) {
    std::vector<std::string> argv{"ola_rdm_discover", "-u", "1"};
    if (full) argv.push_back("--full");
    auto r = ola(argv, 120s);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::set<std::string> found;
    std::istringstream lines(r.output);
    for (std::string l; std::getline(lines, l);)
      if (!l.empty()) found.insert(l);
    return found;
  };
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (fetch(false) != expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(500ms);
  EXPECT_EQ(fetch(true), expected);

  const std::string& uid = uids.back();
  auto di = ola({"ola_rdm_get", "-u", "1", "--uid", uid, "device_info"});
  EXPECT_EQ(di.exit_code, 0) << di.output;
  EXPECT_NE(di.output.find("Sensor Count: 2"), std::string::npos) << di.output;
  EXPECT_EQ(ola({"ola_rdm_set", "-u", "1", "--uid", uid, "device_label", "Stage left"}).exit_code, 0);
  EXPECT_EQ(ola({"ola_rdm_get", "-u", "1", "--uid", uid, "device_label"}).output, "Stage left\n");
  EXPECT_EQ(ola({"ola_rdm_set", "-u", "1", "--uid", uid, "dmx_start_address", "300"}).exit_code, 0);
  EXPECT_NE(ola({"ola_rdm_get", "-u", "1", "--uid", uid, "dmx_start_address"}).output.find("DMX Address: 300"),
            std::string::npos);
  // A value out of range comes back as the fixture's NACK.
  auto bad = ola({"ola_rdm_set", "-u", "1", "--uid", uid, "dmx_start_address", "513"});
  EXPECT_TRUE(bad.exit_code != 0 || bad.output.find("ange") != std::string::npos) << bad.output;

  // The frames the fixtures sent dissect cleanly.
  olad_.stop();
  sim_.stop();
  if (executable("/usr/bin/tshark")) {
    auto t = ola({"tshark", "-o", "uat:user_dlts:\"User 0 (DLT=147)\",\"rdm\",\"0\",\"\",\"0\",\"\"", "-r",
                  (dir_ / "frames.pcap").string(), "-V"});
    ASSERT_EQ(t.exit_code, 0) << t.output;
    EXPECT_NE(t.output.find("Remote Device Management"), std::string::npos);
    EXPECT_EQ(t.output.find("Malformed"), std::string::npos) << t.output;
    EXPECT_EQ(t.output.find("[incorrect"), std::string::npos);
    EXPECT_EQ(t.output.find("Expert Info"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Widgets, OladCheck,
                         testing::Values(Case{"pro", "", 8}, Case{"pro", "", 32}, Case{"mk2", "4.14", 8}),
                         case_name);
