// The firmware update controller through the real Enttec interface and
// serial code, against simulated fixtures on a pseudo-terminal: files
// refused before anything is sent, whole lines in both modes with fixtures
// that lose power, fail their image check once or already run the target
// version, and the tracker's account of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <sstream>

#include <nlohmann/json.hpp>
#include <set>

#include <unistd.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "OmbrixLib/fw_programming/fixture_firmware_update.hpp"
#include "OmbrixLib/fw_programming/fw_image_transfer.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_process.hpp"

using namespace ombrix;

namespace {

namespace fs = std::filesystem;
using Stage = FWUpdateProgressStage;

const std::string kOld = "RQ5022.02.7";
const std::string kNew = "RQ5022.03.0";

Bytes fw_image(std::size_t n, const std::string& label) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  for (std::size_t i = 0; i < 12; ++i) b[260 + i] = i < label.size() ? static_cast<uint8_t>(label[i]) : 0;
  return b;
}

struct TempDir {
  fs::path dir = fs::temp_directory_path() / ("ombrix_fw_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(dir); }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path write(const std::string& name, const Bytes& data) const {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                      static_cast<std::streamsize>(data.size()));
    return dir / name;
  }
  fs::path write_text(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name) << text;
    return dir / name;
  }
};

// Fixtures of one family, all on kOld unless told otherwise; kinds of boot
// loader and faults per fixture.
struct FixturePlan {
  sim::BootLoaderKind boot = sim::BootLoaderKind::Dmx;
  double power_loss_at = 0;
  int verify_failures = 0;
  std::string label = kOld;
  bool in_boot_loader = false;
};

sim::LineConfig plan_line(const std::vector<FixturePlan>& plan) {
  auto c = sim::default_line_config(static_cast<int>(plan.size()));
  c.reboot_s = 0.05;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    auto& f = c.fixtures[i];
    f.model = "Strip R8 White";
    f.model_id = 0x0108;
    f.personalities.clear();
    f.personality = 1;
    f.personalities.push_back({"Dimmer 8 bit", {"Intensity"}});
    f.software_version_label = plan[i].label;
    f.boot_loader = plan[i].boot;
    f.power_loss_at = plan[i].power_loss_at;
    f.verify_failures = plan[i].verify_failures;
    f.in_boot_loader = plan[i].in_boot_loader;
  }
  return c;
}

// The line served by its own thread, the Mk2 interface on it, the fixtures
// discovered, and short firmware pauses so that a whole line takes seconds.
class LineBench {
 public:
  explicit LineBench(const std::vector<FixturePlan>& plan) : widget_(plan_line(plan)) {
    iface = std::make_shared<EnttecUSBProMk2>(widget_.port(), "SIM");
    run_until_complete(iface->activate());
    iface->discover_devices(false);
    iface->fw_ctrl().set_fw_update_settings(5, 3, 0.01, 0.05, 0.05);
  }
  ~LineBench() {
    stop();
    iface->fw_ctrl().set_fw_update_settings(0, 0, 0, 0, 0);
  }
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    run_until_complete(iface->deactivate());
    widget_.stop();
  }
  sim::SimFixture& fixture(std::size_t i) { return *widget_.server().line().fixtures()[i]; }
  std::size_t size() { return widget_.server().line().fixtures().size(); }
  std::string uid_text(std::size_t i) {
    auto u = fixture(i).uid();
    return uid_to_text(Bytes(u.begin(), u.end()));
  }
  std::vector<std::shared_ptr<Device>> devices() { return iface->devices(); }

  std::shared_ptr<EnttecUSBProMk2> iface;

 private:
  sim::ThreadedPtyServer widget_;
  bool stopped_ = false;
};

std::set<std::string> texts(const std::vector<Bytes>& uids) {
  std::set<std::string> out;
  for (auto& u : uids) out.insert(uid_to_text(u));
  return out;
}
std::set<std::string> texts(const std::vector<std::shared_ptr<Device>>& devices) {
  std::set<std::string> out;
  for (auto& d : devices) out.insert(d->get_uid_str());
  return out;
}

// The stages the tracker reported for one fixture, in order.
std::vector<Stage> stages_of(const std::vector<FWUpdateEntry>& entries, const std::string& uid) {
  std::vector<Stage> out;
  for (auto& e : entries)
    if (e.uid == uid) out.push_back(e.stage);
  return out;
}

bool has(const std::vector<Stage>& v, Stage s) { return std::find(v.begin(), v.end(), s) != v.end(); }

}  // namespace

// Every file problem is refused with its message before anything is sent;
// the labels of fixture and gateway images are read as the fixtures report them.
TEST(FwUpdateFiles, RefusedBeforeAnythingIsSent) {
  TempDir t;
  auto good = fw_image(1000, kNew);
  auto boot = fw_image(1000, "Kestrova BL1");
  auto foreign = fw_image(1000, "XX5022.03.0");
  std::string hex_ok = intel_hex::write(0x2000, good);
  std::string bad_sum = hex_ok;
  bad_sum[bad_sum.find('\n') - 2] = bad_sum[bad_sum.find('\n') - 2] == '0' ? '1' : '0';
  std::string overlap = intel_hex::write(0x2000, good);
  overlap = overlap.substr(0, overlap.rfind(':')) + intel_hex::write(0x2000, foreign);

  struct Case {
    std::string path;
    std::string box;
  };
  const Case cases[] = {
      {"", "Error: No firmware file provided."},
      {(t.dir / "gone.bin").string(), "Error: gone.bin does not exist."},
      {t.write("app.txt", good).string(), "Error: Invalid file extension. Supported extensions are .bin and .hex."},
      {t.write("boot.bin", boot).string(),
       "Warning: boot.bin has bootloader content. Make sure you select firmware file without bootloader content."},
      {t.write("foreign.bin", foreign).string(),
       "Warning: foreign.bin has invalid file content. Please select a valid firmware file."},
      {t.write("empty.bin", {}).string(), "Warning: empty.bin has invalid file content. Please select a valid firmware file."},
      {t.write_text("sum.hex", bad_sum).string(),
       "Warning: sum.hex has invalid file content. Please select a valid firmware file."},
      {t.write_text("overlap.hex", overlap).string(),
       "Warning: overlap.hex has invalid file content. Please select a valid firmware file."},
      {t.write_text("app.HEX", hex_ok).string(), ""},
      {t.write("app.bin", good).string(), ""},
  };
  auto boxes = std::make_shared<test::BoxRecorder>();
  set_dlg_presenter(boxes);
  FixtureFwUpdateCtrl ctrl(nullptr, Dlg());
  for (const auto& c : cases) {
    boxes->forget();
    EXPECT_EQ(ctrl.validate_firmware_file(c.path), c.box.empty()) << c.path;
    EXPECT_EQ(boxes->boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.path;
  }
  // A refused file ends the run before the line is touched.
  EXPECT_FALSE(ctrl.run({}, cases[2].path));
  EXPECT_FALSE(ctrl.run({}, cases[9].path, "sideways"));
  set_dlg_presenter(nullptr);

  EXPECT_EQ(FixtureFwUpdateCtrl::get_fw_vers_and_content(cases[8].path).first, kNew) << ".hex read from its lowest address";
  Bytes dali(3000, 0x20);
  std::string text = "Kestrova DALI Gateway v1.7";
  std::copy(text.begin(), text.end(), dali.begin() + 1500);
  EXPECT_EQ(FixtureFwUpdateCtrl::fw_version_of(dali, true), "RQ5036_01.07");
  EXPECT_EQ(FixtureFwUpdateCtrl::fw_version_of(Bytes(500, 0), true), "");
}

// Counts of 0 and delays not above 0 take their defaults; any text that is
// not a number gives all five defaults.
TEST(FwUpdateFiles, Settings) {
  FixtureFwUpdateCtrl ctrl(nullptr);
  ctrl.set_fw_update_settings_text("0", "7", "0.2", "0.3", "0.4");
  EXPECT_EQ(Device::FW_ERASE_RETRY_COUNT, 5);
  EXPECT_EQ(Device::FW_DATA_UPDATE_RETRY_COUNT, 7);
  EXPECT_DOUBLE_EQ(Device::FW_LAUNCH_BT_ERASE_DELAY_SEC, 0.3);
  ctrl.set_fw_update_settings_text("2", "7", "soon", "0.3", "0.4");
  EXPECT_EQ(Device::FW_ERASE_RETRY_COUNT, 5);
  EXPECT_EQ(Device::FW_DATA_UPDATE_RETRY_COUNT, 3);
  EXPECT_DOUBLE_EQ(Device::FW_LAUNCH_BT_ERASE_DELAY_SEC, 0.5);
  EXPECT_DOUBLE_EQ(Device::FW_ERASE_FLASH_DELAY_SEC, 1);
}

// Individual mode on 8 fixtures: one already on the target, two losing
// power halfway, one whose boot loader rejects the first image, both kinds
// of boot loader. Every other fixture ends on the new version (read back
// from the simulator and over RDM); the one on the target is in no list.
TEST(FwUpdateLine, IndividualRecoversEveryFixture) {
  using K = sim::BootLoaderKind;
  LineBench line({{K::SamC}, {K::Dmx, 0.5}, {K::Dmx, 0, 1}, {K::SamC, 0, 0, kNew}, {K::SamC, 0.4}, {K::Dmx},
                  {K::SamC, 0, 1}, {K::Dmx}});
  TempDir t;
  auto file = t.write("app.bin", fw_image(1500, kNew));
  ASSERT_EQ(line.devices().size(), 8u);
  auto& tracker = line.iface->fw_ctrl().fw_update_tracker();
  tracker.drain();
  auto result = line.iface->update_firmware_for_devices(line.devices(), file.string(), "individual");
  ASSERT_TRUE(result.ran);
  auto entries = tracker.drain();

  std::set<std::string> expected;
  for (std::size_t i = 0; i < 8; ++i)
    if (i != 3) expected.insert(line.uid_text(i));
  EXPECT_EQ(texts(result.passed), expected);
  EXPECT_TRUE(result.failed.empty()) << *texts(result.failed).begin();
  EXPECT_TRUE(result.skipped.empty());
  for (auto& d : line.devices()) EXPECT_EQ(d->get_software_version_label(true), kNew) << d->get_uid_str();
  for (std::size_t i = 0; i < 8; ++i) {
    auto s = stages_of(entries, line.uid_text(i));
    if (i == 3) {
      EXPECT_TRUE(s.empty()) << "the fixture on the target version is left alone";
      continue;
    }
    ASSERT_FALSE(s.empty()) << i;
    EXPECT_EQ(s.back(), Stage::FINISH) << i;
    EXPECT_TRUE(has(s, Stage::SEND_DATA)) << i;
    const bool faulty = i == 1 || i == 2 || i == 4 || i == 6;
    EXPECT_EQ(has(s, Stage::VERIFY_FAILED), faulty) << i << ": the failed attempt is reported before the retry";
  }
  line.stop();
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(line.fixture(i).software_version_label(), kNew) << i;
    if (i != 3) EXPECT_EQ(line.fixture(i).flash(), fw_image(1500, kNew)) << i;
  }
}

// Broadcast mode: the fixtures whose boot loader takes RDM go one by one,
// the others take one broadcast image together; a fixture that lost power
// or rejected the image is given it again. Broadcast progress is reported
// under the broadcast UID.
TEST(FwUpdateLine, BroadcastRdmFirstThenDmxTogether) {
  using K = sim::BootLoaderKind;
  LineBench line({{K::SamC}, {K::Dmx}, {K::Dmx, 0.5}, {K::SamC}, {K::Dmx, 0, 1}, {K::Dmx}, {K::Dmx, 0, 0, kNew},
                  {K::Dmx}});
  TempDir t;
  auto file = t.write("app.bin", fw_image(1500, kNew));
  auto& tracker = line.iface->fw_ctrl().fw_update_tracker();
  tracker.drain();
  auto result = line.iface->update_firmware_for_devices(line.devices(), file.string(), "broadcast");
  ASSERT_TRUE(result.ran);
  auto entries = tracker.drain();
  std::set<std::string> expected;
  for (std::size_t i = 0; i < 8; ++i)
    if (i != 6) expected.insert(line.uid_text(i));
  EXPECT_EQ(texts(result.passed), expected);
  EXPECT_TRUE(result.failed.empty());

  const std::string all = uid_to_text(FixtureFwUpdateCtrl::broadcast_uid());
  EXPECT_NE(all.find("ffffffff"), std::string::npos);
  EXPECT_TRUE(has(stages_of(entries, all), Stage::SEND_DATA));
  for (std::size_t i : {1, 2, 4, 5, 7}) {
    auto s = stages_of(entries, line.uid_text(i));
    EXPECT_TRUE(has(s, Stage::BOOTLOADER)) << i << ": launched with the others";
    EXPECT_EQ(s.back(), Stage::FINISH) << i;
  }
  for (std::size_t i : {0, 3}) EXPECT_FALSE(has(stages_of(entries, line.uid_text(i)), Stage::BOOTLOADER)) << i;
  line.stop();
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(line.fixture(i).software_version_label(), kNew) << i;
}

// A fixture whose boot loader never accepts the image ends failed, never
// passed, and its version is what it reports: the old one is gone, it
// waits in its boot loader.
TEST(FwUpdateLine, UnrecoverableFixtureIsFailedNotPassed) {
  using K = sim::BootLoaderKind;
  for (auto mode : {"individual", "broadcast"}) {
    LineBench line({{K::Dmx, 0, 50}, {K::Dmx}});
    TempDir t;
    auto file = t.write("app.bin", fw_image(1000, kNew));
    auto result = line.iface->update_firmware_for_devices(line.devices(), file.string(), mode);
    ASSERT_TRUE(result.ran);
    EXPECT_EQ(texts(result.passed), std::set<std::string>{line.uid_text(1)}) << mode;
    EXPECT_EQ(texts(result.failed), std::set<std::string>{line.uid_text(0)}) << mode;
    line.stop();
    EXPECT_NE(line.fixture(0).software_version_label(), kNew) << mode;
    EXPECT_EQ(line.fixture(1).software_version_label(), kNew) << mode;
  }
}

// ombrix-cli update-firmware --all on a simulated line of 8 in broadcast
// mode: a line per stage and fixture on --json, a summary naming who
// passed, failed and was skipped; a fixture that never takes the image
// makes it exit 1 (0 only when every fixture passed).
TEST(FwUpdateCli, WholeLineWithSummaryAndExitStatus) {
  TempDir t;
  auto file = t.write("app.bin", fw_image(1500, kNew));
  for (bool broken : {true}) {
    nlohmann::json line{{"widget", "mk2"}, {"reboot_s", 0.05}, {"fixtures", nlohmann::json::array()}};
    for (int i = 0; i < 8; ++i) {
      nlohmann::json f{{"model", "Strip R8 White"},
                       {"software_version_label", i == 5 ? kNew : kOld},
                       {"boot_loader", i % 3 == 0 ? "samc" : "dmx"}};
      if (i == 2) f["power_loss_at"] = 0.5;
      if (broken && i == 4) f["verify_failures"] = 50;
      line["fixtures"].push_back(f);
    }
    std::ofstream(t.dir / "line.json") << line.dump();
    test::SimProcess sim({"--line", (t.dir / "line.json").string()});
    ASSERT_EQ(sim.uids.size(), 8u);
    auto r = test::run_cli(sim, "DMX USB PRO MK2",
                           {"--json", "update-firmware", "--all", file.string(), "--mode", "broadcast"},
                           std::chrono::seconds(240));
    std::vector<nlohmann::json> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] == '{') lines.push_back(nlohmann::json::parse(l));
    ASSERT_FALSE(lines.empty()) << r.out;
    auto summary = lines.back();
    EXPECT_EQ(r.code, broken ? 1 : 0) << r.out;
    EXPECT_EQ(summary["ok"], !broken);
    EXPECT_EQ(summary["skipped"], nlohmann::json::array({sim.uids[5] + " (already " + kNew + ")"}));
    std::set<std::string> want_passed, got_passed;
    for (int i = 0; i < 8; ++i)
      if (i != 5 && !(broken && i == 4)) want_passed.insert(sim.uids[static_cast<std::size_t>(i)]);
    for (auto& u : summary["passed"]) got_passed.insert(u.get<std::string>());
    EXPECT_EQ(got_passed, want_passed);
    EXPECT_EQ(summary["failed"], broken ? nlohmann::json::array({sim.uids[4]}) : nlohmann::json::array());
    // Each fixture updated reported its stages, ending in "Finish" unless it failed.
    std::map<std::string, std::string> last_stage;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) last_stage[lines[i]["uid"]] = lines[i]["stage"];
    for (auto& u : want_passed) EXPECT_EQ(last_stage[u], "Finish") << u;
  }
}

// Stopped by force in the middle of a fixture's image, the update leaves
// every fixture on the new version, waiting in its boot loader, or not yet
// touched on its old version (never anywhere else);
// the next run takes the ones in their boot loaders (and one found there
// from the start) to the new version.
TEST(FwUpdateLine, ForcedStopThenTheNextRunRecovers) {
  using K = sim::BootLoaderKind;
  LineBench line({{K::SamC}, {K::Dmx}, {K::SamC}, {K::Dmx}, {K::Dmx, 0, 0, kOld, true}});
  TempDir t;
  auto file = t.write("app.bin", fw_image(2000, kNew)).string();
  ASSERT_EQ(line.devices().size(), 5u) << "a fixture waiting in its boot loader is found too";
  auto& ctrl = line.iface->fw_ctrl();
  auto state = std::make_shared<StopState>();
  std::atomic<bool> stopped{false};
  std::thread worker([&] {
    StopScope scope(state);
    try {
      ctrl.run(line.devices(), file, FirmwareUpdateMode::INDIVIDUAL);
    } catch (const ForcedStop&) {
      stopped = true;
    }
  });
  // Halfway through the second fixture's image.
  const std::string second = line.devices()[1]->get_uid_str();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool halfway = false;
  while (!halfway && std::chrono::steady_clock::now() < deadline) {
    for (auto& e : ctrl.fw_update_tracker().drain())
      if (e.uid == second && e.stage == Stage::SEND_DATA && e.progress > 0.5) halfway = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(halfway);
  state->request_forced_stop();
  worker.join();
  EXPECT_TRUE(stopped);
  int updated = 0, waiting = 0, untouched = 0;
  for (auto& d : line.devices()) {
    if (d->is_bootloader_stat(0.2, 10))
      ++waiting;
    else if (const auto label = d->get_software_version_label(true); label == kNew)
      ++updated;
    else if (label == kOld)
      ++untouched;
    else
      ADD_FAILURE() << d->get_uid_str() << " runs " << label;
  }
  EXPECT_GE(updated, 1);
  EXPECT_GE(waiting, 1) << "the fixture stopped halfway";
  EXPECT_EQ(updated + waiting + untouched, 5);

  auto result = line.iface->update_firmware_for_devices(line.devices(), file, "individual");
  ASSERT_TRUE(result.ran);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(result.passed.size() + static_cast<std::size_t>(updated), 5u);
  line.stop();
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(line.fixture(i).software_version_label(), kNew) << i;
}

// An image larger than a DMX information frame can announce never reaches
// fixtures whose boot loaders take DMX frames: they are failed while they
// still run their application, in either mode.
TEST(FwUpdateLine, ImageTooLargeForDmxFramesIsRefusedBeforeTheBootLoader) {
  using K = sim::BootLoaderKind;
  for (auto mode : {"individual", "broadcast"}) {
    LineBench line({{K::Dmx}, {K::Dmx}});
    TempDir t;
    auto file = t.write("big.bin", fw_image(FwImageTransfer::DMX_MAX_IMAGE_SZ + 1, kNew));
    auto result = line.iface->update_firmware_for_devices(line.devices(), file.string(), mode);
    ASSERT_TRUE(result.ran);
    EXPECT_TRUE(result.passed.empty()) << mode;
    EXPECT_EQ(result.failed.size(), 2u) << mode;
    for (auto& d : line.devices()) {
      EXPECT_FALSE(d->is_bootloader_stat(0, 1)) << mode << ": still in its application";
      EXPECT_EQ(d->get_software_version_label(true), kOld) << mode;
    }
  }
}
