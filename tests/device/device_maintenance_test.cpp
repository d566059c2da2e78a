#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "OmbrixLib/logging_config.hpp"
#include "device_test_support.hpp"

using namespace ombrix;
using namespace ombrix::test;
using P = PidLoader;

namespace {

RETURNVAL ack(Bytes data) { return RETURNVAL(EC_NO_ERROR, std::move(data)); }

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An image whose version label sits at bytes 260 to 271.
Bytes image(std::size_t n, const std::string& label) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  for (std::size_t i = 0; i < 12; ++i) b[260 + i] = i < label.size() ? static_cast<uint8_t>(label[i]) : 0;
  return b;
}

struct StageLog : FwStageSink {
  std::vector<std::string> stages;
  std::vector<double> fractions;
  void update_prepare_stage(const std::string&) override { stages.push_back("prepare"); }
  void update_init_bootloader_stage(const std::string&) override { stages.push_back("init"); }
  void update_erase_stage(const std::string&) override { stages.push_back("erase"); }
  void update_send_data_stage(const std::string&, double f) override {
    if (stages.empty() || stages.back() != "send") stages.push_back("send");
    fractions.push_back(f);
  }
  void update_verify_stage(const std::string&) override { stages.push_back("verify"); }
  void update_failed_verfify_stage(const std::string&) override { stages.push_back("verify failed"); }
  void update_finish_stage(const std::string&) override { stages.push_back("finish"); }
};

}  // namespace

// The shipped key is the value the tool has always used, and the simulated firmware takes the same one.
TEST(DeviceUnlock, SharedConstants) {
  use_shipped_fixture_keys();
  const PassPhraseTable shipped{0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x4B, 0xF0, 0x6D,
                                0x38, 0xA2, 0x7F, 0x04, 0xDB, 0x66, 0x1C, 0xE9};
  ASSERT_TRUE(Device::_PASS_PHRASE_OBFUSCATE());
  EXPECT_EQ(*Device::_PASS_PHRASE_OBFUSCATE(), shipped);
  EXPECT_EQ(sim::default_pass_phrase_obfuscate(), shipped);
  EXPECT_EQ(sim::LineConfig{}.erase_flag, LineEngine::ERASE_FLAG);
}

// Without a key setting the unlock fails at once: nothing is sent and the log says why.
TEST(DeviceUnlock, NoKeySettingSendsNothing) {
  Bench b;
  const std::string missing = std::string(OMBRIX_BINARY_DIR) + "/no-such-keys.json";
  ::setenv(FixtureKeys::ENV_VAR, missing.c_str(), 1);
  FixtureKeys::set_pass_phrase_obfuscate(std::nullopt);
  log::ScopedCapture cap;
  EXPECT_FALSE(b.dev.unlock());
  ::unsetenv(FixtureKeys::ENV_VAR);
  FixtureKeys::set_pass_phrase_obfuscate(FixtureKeys::load(OMBRIX_SOURCE_DIR "/resources/fixture_keys.json"));

  EXPECT_EQ(b.engine->count(P::FACTORY_KEY), 0u);
  EXPECT_EQ(b.engine->count(P::CPU_ID), 0u);
  EXPECT_FALSE(b.fixture().unlocked());
  EXPECT_TRUE(cap.contains("Fixture keys file " + missing + " cannot be read"));
  EXPECT_TRUE(cap.contains("no pass-phrase table in the fixture keys settings"));
}

// The unlock answers the fixture's key with the CRC-32 of its obfuscated CPU ID; the CPU ID is read once.
TEST(DeviceUnlock, OpensTheFactoryLock) {
  Bench b;
  log::ScopedCapture cap;
  ASSERT_TRUE(b.dev.unlock());
  EXPECT_TRUE(b.fixture().unlocked());
  EXPECT_EQ(b.dev.cpu_id(), b.fixture().cpu_id());
  EXPECT_EQ(b.engine->data_of(P::FACTORY_LOCK, true).back(), add_u32(b.fixture().expected_unlock_answer()));
  EXPECT_TRUE(cap.contains("uid:'7a7000c0ffee' - unlock successful"));
  ASSERT_TRUE(b.dev.unlock());
  EXPECT_EQ(b.engine->count(P::CPU_ID), 1u);
  EXPECT_EQ(b.engine->count(P::FACTORY_KEY), 2u);
}

// A key of 0 ends the unlock with nothing else sent; a lost CPU ID or a refused answer fail it.
TEST(DeviceUnlock, Failures) {
  {
    auto cfg = line_with();
    cfg.fixtures[0].factory_key = 0;
    Bench b(cfg);
    EXPECT_FALSE(b.dev.unlock());
    EXPECT_EQ(b.engine->count(P::CPU_ID), 0u);
    EXPECT_EQ(b.engine->count(P::FACTORY_LOCK), 0u);
  }
  {
    Bench b;
    b.engine->faults = {Fault::Lost, Fault::Lost, Fault::Lost};  // the key is not read
    EXPECT_FALSE(b.dev.unlock());
    EXPECT_EQ(b.engine->count(P::FACTORY_KEY), 3u);
    EXPECT_EQ(b.engine->count(P::CPU_ID), 0u);
  }
  {
    Bench b;
    b.engine->overrides[P::CPU_ID] = [](const SentCommand&) { return ack(Bytes(8, 1)); };
    EXPECT_FALSE(b.dev.unlock());
    EXPECT_EQ(b.engine->count(P::CPU_ID), 3u);
    EXPECT_FALSE(b.dev.cpu_id().has_value());
    EXPECT_EQ(b.engine->count(P::FACTORY_LOCK), 0u);
  }
  {
    auto cfg = line_with();
    cfg.fixtures[0].cpu_id = Bytes(16, 0x33);
    Bench b(cfg);
    b.engine->overrides[P::CPU_ID] = [](const SentCommand&) { return ack(Bytes(16, 0x34)); };
    log::ScopedCapture cap;
    EXPECT_FALSE(b.dev.unlock());
    EXPECT_EQ(b.engine->count(P::FACTORY_LOCK, true), 3u);
    EXPECT_TRUE(cap.contains("uid:'7a7000c0ffee' - unlock failed"));
  }
}

// A fixture whose model description says BootLoader in any case is in its boot loader; init_bootloader then sends nothing more.
TEST(DeviceBootLoader, DetectionAndInit) {
  auto cfg = line_with();
  cfg.fixtures[0].in_boot_loader = true;
  Bench b(cfg);
  b.engine->overrides[P::E120_DEVICE_MODEL_DESCRIPTION] = [](const SentCommand&) {
    std::string t = "Linear BootLoader";
    return ack(Bytes(t.begin(), t.end()));
  };
  EXPECT_TRUE(b.dev.is_bootloader_stat());
  b.engine->sent.clear();
  EXPECT_TRUE(b.dev.init_bootloader());
  ASSERT_EQ(b.engine->sent.size(), 1u);
  EXPECT_EQ(b.engine->sent[0].pid, P::E120_DEVICE_MODEL_DESCRIPTION);

  // A running application is not; a silent fixture is asked max_retry times.
  Bench app;
  EXPECT_FALSE(app.dev.is_bootloader_stat());
  EXPECT_EQ(app.engine->count(P::E120_DEVICE_MODEL_DESCRIPTION), 1u);
  app.engine->overrides[P::E120_DEVICE_MODEL_DESCRIPTION] = [](const SentCommand&) {
    return RETURNVAL(EC_ERROR, Bytes{});
  };
  app.engine->sent.clear();
  auto t0 = app.clock.now();
  EXPECT_FALSE(app.dev.is_bootloader_stat(1, 4));
  EXPECT_EQ(app.engine->count(P::E120_DEVICE_MODEL_DESCRIPTION), 12u);
  EXPECT_GE(app.clock.now() - t0, seconds(3));
}

// Starting the boot loader unlocks and launches it; the boot loader kind follows the boot version label.
TEST(DeviceBootLoader, LaunchAndKind) {
  Bench samc;
  EXPECT_TRUE(samc.dev.support_rdm_fw_update(true));
  ASSERT_TRUE(samc.dev.init_bootloader());
  samc.clock.advance(seconds(0.2));
  EXPECT_TRUE(samc.fixture().in_boot_loader(samc.clock.now()));
  EXPECT_TRUE(samc.dev.is_bootloader_stat());

  Bench dmx(line_with(3));
  EXPECT_FALSE(dmx.dev.support_rdm_fw_update(true));
  EXPECT_FALSE(dmx.dev.support_rdm_fw_update());

  // Without the lock opened the launch is refused, after three unlock tries.
  auto cfg = line_with();
  cfg.fixtures[0].cpu_id = Bytes(16, 0x33);
  Bench locked(cfg);
  locked.engine->overrides[P::CPU_ID] = [](const SentCommand&) { return ack(Bytes(16, 0x34)); };
  EXPECT_FALSE(locked.dev.init_bootloader());
  EXPECT_EQ(locked.engine->count(P::FACTORY_KEY), 3u);
  EXPECT_EQ(locked.engine->count(P::LAUNCH_BOOTLOADER), 3u);
}

// One WOW-ID pass writes the id marked with the round; round 15 writes it plain again.
TEST(DeviceWowId, PreparationPasses) {
  auto cfg = line_with(2);
  cfg.fixtures[0].wow_id = "AB12**7";
  Bench b(cfg);
  ASSERT_TRUE(b.dev.firmware_update_prep(0));
  EXPECT_EQ(text(b.engine->data_of(P::WOW_ID, true).back()), "AB12**0");
  EXPECT_EQ(b.dev.saved_wow_id(), "AB12");
  ASSERT_TRUE(b.dev.firmware_update_prep(15));
  EXPECT_EQ(text(b.engine->data_of(P::WOW_ID, true).back()), "AB12");
  EXPECT_EQ(b.dev.get_wow_id(), "AB12");

  // A fixture without a WOW ID gets "Not Set**0" and is cleared in the last round.
  Bench blank(line_with(2));
  ASSERT_TRUE(blank.dev.firmware_update_prep(0, true));
  EXPECT_EQ(text(blank.engine->data_of(P::WOW_ID, true).back()), "Not Set**0");
  ASSERT_TRUE(blank.dev.firmware_update_prep(15, true));
  EXPECT_EQ(blank.engine->data_of(P::WOW_ID, true).back(), Bytes(31, 0xFF));

  // An unreadable WOW ID stops the preparation.
  Bench lost(line_with(2));
  lost.engine->overrides[P::WOW_ID] = [](const SentCommand&) { return RETURNVAL(EC_ERROR, Bytes{}); };
  log::ScopedCapture cap;
  EXPECT_FALSE(lost.dev.firmware_update_prep(0));
  EXPECT_TRUE(cap.contains("Failed to get current WOW ID. Skipping Setting WOW ID"));
}

// A preparation that fails part-way writes the saved WOW ID back, so the
// fixture does not keep the mark of the last pass that got through; a fixture
// that had none is cleared again.
TEST(DeviceWowId, FailedPreparationRestoresTheId) {
  struct Case {
    const char* stored;
    const char* refused;  // the write the fixture never takes
  } cases[] = {{"AB12", "AB12**5"}, {"", "Not Set**3"}, {"AB12", "AB12**0"}};
  for (const auto& c : cases) {
    auto cfg = line_with(2);
    cfg.fixtures[0].wow_id = c.stored;
    Bench b(cfg);
    b.engine->fault_for = [&](const SentCommand& cmd) -> std::optional<Fault> {
      if (cmd.set && cmd.pid == P::WOW_ID && text(cmd.data) == c.refused) return Fault::Nack;
      return std::nullopt;
    };
    EXPECT_FALSE(b.dev._pre_update_fw("RQ5012.14.0", false)) << c.refused;
    auto now = b.dev.get_wow_id();
    ASSERT_TRUE(now.has_value()) << c.refused;
    if (*c.stored) {
      EXPECT_EQ(*now, c.stored) << c.refused;
    } else {
      EXPECT_TRUE(Device::is_empty_wow_id(*now)) << *now;
    }
  }
}

// Which version changes need the WOW-ID preparation, and which images fit a fixture.
TEST(DeviceVersions, PreparationAndCompatibility) {
  struct Prep {
    const char* running;
    bool required;
  };
  for (auto c : {Prep{"RQ5012.13.2", true}, Prep{"RQ5012.14.1", false}, Prep{"RQ5031.02.0", false}}) {
    auto cfg = line_with(2);
    cfg.fixtures[0].software_version_label = c.running;
    Bench b(cfg);
    EXPECT_EQ(b.dev.pre_update_required("RQ5012.14.0"), c.required) << c.running;
  }
  EXPECT_TRUE(Device::is_new_h9_or_s7_fw(" rq5012.14.0 "));
  EXPECT_FALSE(Device::is_new_h9_or_s7_fw("RQ5012.13.9"));
  EXPECT_FALSE(Device::is_new_h9_or_s7_fw("RQ5012"));
  EXPECT_FALSE(Device::is_new_h9_or_s7_fw("RQ5031.20.0"));
  // The index is read by value whatever its length.
  EXPECT_FALSE(Device::is_new_h9_or_s7_fw("RQ5012.0000000000013.0"));
  {
    log::ScopedCapture cap;
    EXPECT_TRUE(Device::is_new_h9_or_s7_fw("RQ5012.99999999999999999999.0"));
    EXPECT_FALSE(cap.contains("Detect Incorrect firmware version format"));
  }
  {
    log::ScopedCapture cap;
    EXPECT_TRUE(Device::is_new_h9_or_s7_fw("RQ5012.beta.0"));
    EXPECT_TRUE(cap.contains("Detect Incorrect firmware version format: RQ5012.beta.0."));
  }
  EXPECT_TRUE(Device::is_empty_wow_id(""));
  EXPECT_TRUE(Device::is_empty_wow_id("Not Set"));
  EXPECT_TRUE(Device::is_empty_wow_id(std::string(31, '\xFF')));
  EXPECT_TRUE(Device::is_empty_wow_id("\xC3\xBF\xC3\xBF"));
  EXPECT_FALSE(Device::is_empty_wow_id("AB12"));

  auto cfg = line_with(1);  // a T4 running RQ5021.03.1
  Bench b(cfg);
  EXPECT_TRUE(b.dev._valid_fw_version("RQ5021.05.0"));
  EXPECT_FALSE(b.dev._valid_fw_version("RQ5022.05.0"));
  EXPECT_FALSE(b.dev._valid_fw_version("RQ5021.05.0", std::string("RQ5022.03.1")));
  log::ScopedCapture cap;
  EXPECT_FALSE(b.dev._valid_fw_version("XY.1"));
  EXPECT_TRUE(cap.contains("Invalid firmware version: XY.1"));
  b.engine->overrides[P::E120_DEVICE_MODEL_DESCRIPTION] = [](const SentCommand&) {
    std::string t = "Tile Bootloader";
    return ack(Bytes(t.begin(), t.end()));
  };
  EXPECT_TRUE(b.dev._valid_fw_version("RQ5022.05.0"));
}

// An interface that cannot move firmware (Art-Net) gets no update and nothing is sent.
TEST(DeviceUpdate, NotImplementedWithoutTransfer) {
  Bench b;
  b.engine->fw_transfer = false;
  log::ScopedCapture cap;
  EXPECT_FALSE(b.dev.update_firmware("RQ5031.06.0", image(1000, "RQ5031.06.0")));
  EXPECT_TRUE(cap.contains("Not Implemented!!"));
  EXPECT_TRUE(b.engine->sent.empty());
}

// A SAM C fixture goes from one version to the next over RDM; every stage is reported.
TEST(DeviceUpdate, OverRdm) {
  Bench b(line_with(0));
  StageLog stages;
  b.dev.set_fw_update_tracker(&stages);
  auto img = image(1000, "RQ5031.06.0");
  std::vector<double> caller;
  ASSERT_TRUE(b.dev.update_firmware("RQ5031.06.0", img, [&](const std::string&, double f) { caller.push_back(f); }));
  EXPECT_EQ(b.fixture().flash(), img);
  EXPECT_EQ(b.dev.get_software_version_label(), "RQ5031.06.0");
  EXPECT_EQ(b.fixture().addressed(), P::FIXTURE_ADDRESSED_MODE::DONE);
  EXPECT_EQ(stages.stages,
            (std::vector<std::string>{"prepare", "init", "erase", "send", "verify", "finish"}));
  EXPECT_EQ(stages.fractions, (std::vector<double>{0, 0.192, 0.384, 0.576, 0.768, 0.96, 1}));
  EXPECT_EQ(caller, stages.fractions);
  EXPECT_EQ(b.engine->count(P::WOW_ID, true), 0u);  // no preparation needed
  EXPECT_TRUE(b.engine->dmx_frames.empty());
}

// An image too large for the 16-bit size of the DMX information frame is
// refused before a fixture with a DMX boot loader is touched; a SAM C fixture,
// which takes firmware over RDM with a 32-bit size, still gets it.
TEST(DeviceUpdate, ImageTooLargeForDmxFramesRefusedBeforeErase) {
  {
    Bench b(line_with(3));
    log::ScopedCapture cap;
    EXPECT_FALSE(b.dev.update_firmware("RQ5022.03.0", image(70000, "RQ5022.03.0")));
    EXPECT_TRUE(cap.contains("Firmware image of 70000 bytes is too large for an update over DMX frames"));
    EXPECT_TRUE(b.engine->dmx_frames.empty());
    EXPECT_EQ(b.engine->count(P::LAUNCH_BOOTLOADER), 0u);
    EXPECT_EQ(b.dev.get_software_version_label(true), b.fixture().software_version_label());
  }
  {
    Bench b(line_with(0));
    auto img = image(70000, "RQ5031.06.0");
    ASSERT_TRUE(b.dev.update_firmware("RQ5031.06.0", img));
    EXPECT_EQ(b.fixture().flash(), img);
  }
}

// A fixture with a DMX boot loader is erased, reset and fed in 0x91 frames.
TEST(DeviceUpdate, OverDmxFrames) {
  Bench b(line_with(3));
  auto img = image(1200, "RQ5022.03.0");
  ASSERT_TRUE(b.dev.update_firmware("RQ5022.03.0", img));
  EXPECT_EQ(b.fixture().flash(), img);
  EXPECT_EQ(b.dev.get_software_version_label(true), "RQ5022.03.0");
  EXPECT_EQ(b.engine->count(P::E120_RESET_DEVICE, true), 1u);
  EXPECT_EQ(b.engine->count(P::FIRMWARE_UPGRADE), 0u);
  // Two erases of six frames each, then information and three data frames.
  EXPECT_EQ(b.engine->dmx_frames.size(), 12u + 1u + 3u);
}

// An H9 moving to index 14 gets sixteen WOW-ID writes first and its WOW ID back after the update.
TEST(DeviceUpdate, H9PreparationAndRestore) {
  auto cfg = line_with(2);
  cfg.fixtures[0].software_version_label = "RQ5012.13.2";
  cfg.fixtures[0].wow_id = "AB12";
  Bench b(cfg);
  auto img = image(800, "RQ5012.14.0");
  auto t0 = b.clock.now();
  ASSERT_TRUE(b.dev.update_firmware("RQ5012.14.0", img));
  auto writes = b.engine->data_of(P::WOW_ID, true);
  ASSERT_EQ(writes.size(), 17u);  // sixteen passes and the restore
  for (int i = 0; i < 15; ++i) EXPECT_EQ(text(writes[static_cast<std::size_t>(i)]), "AB12**" + std::to_string(i));
  EXPECT_EQ(text(writes[15]), "AB12");
  EXPECT_EQ(text(writes[16]), "AB12");
  EXPECT_GE(b.clock.now() - t0, seconds(16));
  EXPECT_EQ(b.dev.get_wow_id(), "AB12");
  EXPECT_EQ(b.dev.get_software_version_label(true), "RQ5012.14.0");
}

// A fixture that comes back with another version fails verification with the message; one that stays silent fails after fifteen reads.
TEST(DeviceUpdate, VerificationFailures) {
  Bench b(line_with(0));
  StageLog stages;
  b.dev.set_fw_update_tracker(&stages);
  log::ScopedCapture cap;
  EXPECT_FALSE(b.dev.get_fw_update_stat("RQ5031.09.9"));
  EXPECT_TRUE(cap.contains(
      "Firmware update failed. Current firmware version: RQ5031.05.3, Target firmware version: RQ5031.09.9"));
  EXPECT_FALSE(b.dev._post_fw_update("RQ5031.09.9"));
  EXPECT_EQ(stages.stages.back(), "verify failed");

  b.engine->overrides[P::E120_DEVICE_MODEL_DESCRIPTION] = [](const SentCommand&) {
    return RETURNVAL(EC_ERROR, Bytes{});
  };
  b.engine->sent.clear();
  EXPECT_FALSE(b.dev.get_fw_update_stat(""));
  EXPECT_EQ(b.engine->count(P::E120_DEVICE_MODEL_DESCRIPTION), 45u);
}
