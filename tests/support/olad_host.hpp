#pragma once
// olad, the Open Lighting Architecture daemon, as an independent Enttec host
// on a simulated widget: a private configuration in which only its usbserial
// plugin runs and looks only at our widget's link, started as the olad user
// when we are root, in a private network namespace when we may make one.
// Shared by the host check of the test suite and by the benchmark.

#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "tests/sim/child_process.hpp"

namespace ombrix::test {

inline bool executable(const char* path) { return ::access(path, X_OK) == 0; }

inline bool olad_installed() { return executable("/usr/bin/olad") || executable("/usr/sbin/olad"); }

// Moves this thread (and the programs it starts) into a network namespace of
// its own with only loopback, so that olad's ports meet nobody else's. Needs
// root; false without it.
inline bool isolate_network() {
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

// One of olad's command-line clients (ola_dev_info, ola_patch, ola_rdm_*).
inline platform::ProcessResult ola(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  platform::ProcessOptions o;
  o.timeout = timeout;
  o.merge_stderr = true;
  return platform::run_process(argv, o);
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OladHost {
 public:
  // A fresh folder below /tmp holding olad's configuration, its log and the
  // folder the widget's link goes into (see widget_link()).
  OladHost() {
    char tmpl[] = "/tmp/ombrix-olad-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    namespace fs = std::filesystem;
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
        as_olad_user_ = true;
        for (auto& e : fs::recursive_directory_iterator(dir_ / "conf")) chown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
        chown((dir_ / "conf").c_str(), pw->pw_uid, pw->pw_gid);
      }
    }
  }
  ~OladHost() { stop(); }
  OladHost(const OladHost&) = delete;
  OladHost& operator=(const OladHost&) = delete;

  // Removes the folder (olad stopped first); a failed check keeps it for reading.
  void remove_files() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  bool ok() const { return !dir_.empty(); }
  const std::filesystem::path& dir() const { return dir_; }
  // Where the simulated widget's link must be for olad to find it.
  std::filesystem::path widget_link() const { return dir_ / "dev" / ("ttyOmbrix" + std::to_string(getpid())); }
  std::string log() const { return read_text(dir_ / "olad.log"); }

  bool start() {
    std::vector<std::string> argv;
    if (as_olad_user_) argv = {"setpriv", "--reuid=olad", "--regid=65534", "--clear-groups", "--pdeathsig=KILL"};
    for (const char* a : {"olad", "--no-http", "-l", "3", "-c"}) argv.push_back(a);
    argv.push_back((dir_ / "conf").string());
    return olad_.start(argv, (dir_ / "olad.log").string());
  }
  void stop() { olad_.stop(); }

  // The olad device number of the widget (`kind` as ola_dev_info names it)
  // once olad has detected it; -1 when it does not within 20 s.
  int wait_for_widget(const std::string& kind = "Enttec Usb Pro Device") {
    std::regex re("Device ([0-9]+): " + kind);
    for (int i = 0; i < 100; ++i) {
      auto r = ola({"ola_dev_info"}, std::chrono::seconds(5));
      std::smatch m;
      if (std::regex_search(r.output, m, re)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return -1;
  }

  // Patches port 0 of device `dev` to universe `universe` (which starts olad's own discovery).
  bool patch(int dev, int universe = 1) {
    return ola({"ola_patch", "-d", std::to_string(dev), "-p", "0", "-u", std::to_string(universe)}).exit_code == 0;
  }

  // The UIDs olad reports for `universe` ("7a70:0000abcd"), after a full discovery when `full`.
  static std::set<std::string> discover(bool full, int universe = 1, int* exit_code = nullptr) {
    std::vector<std::string> argv{"ola_rdm_discover", "-u", std::to_string(universe)};
    if (full) argv.push_back("--full");
    auto r = ola(argv, std::chrono::seconds(120));
    if (exit_code) *exit_code = r.exit_code;
    std::set<std::string> found;
    std::istringstream lines(r.output);
    for (std::string l; std::getline(lines, l);)
      if (!l.empty()) found.insert(l);
    return found;
  }

 private:
  std::filesystem::path dir_;
  bool as_olad_user_ = false;
  sim::test::ChildProcess olad_;
};

}  // namespace ombrix::test
