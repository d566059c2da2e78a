// Widget firmware: the USB Pro's RDM check and reprogramming page by page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "tests/enttec/enttec_test_support.hpp"

using namespace ombrix;
using namespace ombrix::test;
namespace fs = std::filesystem;

namespace {

// A USB Pro that runs `version` until it has been sent a whole image, then 2.4.
struct ProWidget {
  uint8_t major = 1, minor = 44;
  bool reprogramming = false;
  std::size_t received = 0, image_size = 6144;
  // Pages (1-based) answered FALS, and how often each.
  std::map<int, int> refuse;
  int page = 0;

  std::vector<Chunk> operator()(const Bytes& m) {
    switch (m[1]) {
      case 1: reprogramming = true; received = 0; page = 0; return {};
      case 2: {
        ++page;
        if (!reprogramming || refuse[page] > 0) {
          --refuse[page];
          --page;
          return {{widget_msg(2, {'F', 'A', 'L', 'S'})}};
        }
        received += m.size() - 5;
        if (received >= image_size) {
          reprogramming = false;
          major = 2;
          minor = 4;
        }
        return {{widget_msg(2, {'T', 'R', 'U', 'E'})}};
      }
      case 3: return reprogramming ? std::vector<Chunk>{} : std::vector<Chunk>{{params_reply(minor, major)}};
      case 10: return {{widget_msg(10, {1, 2, 3, 4})}};
    }
    return {};
  }
};

struct ImageFolder {
  fs::path dir = fs::temp_directory_path() / fmt::format("enttec_fw_{}", ::getpid());
  ImageFolder() { fs::create_directories(dir); }
  ~ImageFolder() { fs::remove_all(dir); }
  Bytes write(const std::string& name, std::size_t size) {
    Bytes img(size);
    for (std::size_t i = 0; i < size; ++i) img[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
    return img;
  }
};

std::vector<Bytes> pages_written(const WidgetScript& s) {
  std::vector<Bytes> out;
  for (auto& m : s.with_label(2)) out.emplace_back(m.begin() + 4, m.end() - 1);
  return out;
}

}  // namespace

// An image is sent as label 2 pages of 64 bytes in order, the last holding the rest, after the reprogram request.
TEST(EnttecFirmware, ImageIsSentPageByPage) {
  VirtualClock vc;
  ScopedClock sc(vc);
  for (std::size_t size : {6144u, 100u}) {
    SCOPED_TRACE(size);
    ImageFolder folder;
    Bytes img = folder.write("image.bin", size);
    auto model = std::make_shared<ProWidget>();
    model->image_size = size;
    Scripted<EnttecUSBPro> w([model](const Bytes& m) { return (*model)(m); }, false);
    run_until_complete(w.iface->Enttec::activate());
    w.script->written.clear();
    EXPECT_EQ(w.iface->_do_update_firmware(folder.dir / "image.bin"), WidgetFirmwareResult::Ok);
    ASSERT_FALSE(w.script->written.empty());
    EXPECT_EQ(w.script->written[0], (Bytes{0x7E, 0x01, 0x00, 0x00, 0xE7}));
    auto pages = pages_written(*w.script);
    ASSERT_EQ(pages.size(), (size + 63) / 64);
    Bytes joined;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].size(), i + 1 < pages.size() ? 64u : size - 64 * i);
      joined.insert(joined.end(), pages[i].begin(), pages[i].end());
    }
    EXPECT_EQ(joined, img);
  }
}

// A page answered FALS is sent again after 0.1 s; one refused three times ends the reprogramming cleanly.
TEST(EnttecFirmware, RefusedPages) {
  VirtualClock vc;
  ScopedClock sc(vc);
  ImageFolder folder;
  folder.write("image.bin", 6144);
  {
    log::ScopedCapture cap;
    auto model = std::make_shared<ProWidget>();
    model->refuse[5] = 2;
    Scripted<EnttecUSBPro> w([model](const Bytes& m) { return (*model)(m); }, false);
    run_until_complete(w.iface->Enttec::activate());
    EXPECT_EQ(w.iface->_do_update_firmware(folder.dir / "image.bin"), WidgetFirmwareResult::Ok);
    EXPECT_EQ(pages_written(*w.script).size(), 98u);
    EXPECT_TRUE(cap.contains("-- Flash page programming failed: 1 - FALS"));
    EXPECT_TRUE(cap.contains("-- Flash page programming failed: 2 - FALS"));
    EXPECT_TRUE(cap.contains("Configure ENTTEC completed in"));
  }
  {
    log::ScopedCapture cap;
    auto model = std::make_shared<ProWidget>();
    model->refuse[3] = 3;
    Scripted<EnttecUSBPro> w([model](const Bytes& m) { return (*model)(m); }, false);
    run_until_complete(w.iface->Enttec::activate());
    auto before = vc.now();
    EXPECT_EQ(w.iface->_do_update_firmware(folder.dir / "image.bin"), WidgetFirmwareResult::PageFailed);
    auto pages = pages_written(*w.script);
    EXPECT_EQ(pages.size(), 5u) << "pages 1, 2 and three tries of page 3, nothing after";
    EXPECT_EQ(pages[2], pages[4]);
    EXPECT_TRUE(cap.contains("-- Flash page programming failed: 3 - FALS"));
    EXPECT_TRUE(cap.contains("Failed to program flash page."));
    EXPECT_FALSE(cap.contains("Configure ENTTEC completed"));
    EXPECT_NE(w.iface->last_firmware_error().find("page 3 of 96"), std::string::npos);
    // 1 s after the reprogram request, 0.1 s after each refusal.
    EXPECT_GE(vc.now() - before, std::chrono::milliseconds(1300));
  }
}

// A page larger than the widget's flash page is refused before anything is sent.
TEST(EnttecFirmware, OversizedPage) {
  Scripted<EnttecUSBPro> w([](const Bytes&) { return std::vector<Chunk>{}; }, false);
  Bytes page(65, 0);
  EXPECT_THROW(w.iface->program_flash_page(page), std::invalid_argument);
  EXPECT_TRUE(w.script->written.empty());
}

// Activation reflashes a USB Pro that runs DMX-only firmware with the RDM image, and leaves an RDM one alone.
TEST(EnttecFirmware, ActivationEnablesRdm) {
  VirtualClock vc;
  ScopedClock sc(vc);
  ImageFolder folder;
  Bytes img = folder.write(Enttec::RDM_FIRMWARE_FILE, 6144);
  folder.write(Enttec::DMX_FIRMWARE_FILE, 6144);
  ::setenv("OMBRIX_INTERFACE_FILES", folder.dir.c_str(), 1);
  struct Case {
    uint8_t major, minor;
    bool reflashed;
  };
  for (auto c : {Case{1, 44, true}, Case{2, 4, false}}) {
    SCOPED_TRACE(fmt::format("{}.{}", c.major, c.minor));
    log::ScopedCapture cap;
    auto model = std::make_shared<ProWidget>();
    model->major = c.major;
    model->minor = c.minor;
    Scripted<EnttecUSBPro> w([model](const Bytes& m) { return (*model)(m); }, false);
    run_until_complete(w.iface->Enttec::activate());
    EXPECT_EQ(w.iface->get_params().rdm_enabled, c.major == 2);
    w.script->written.clear();
    run_until_complete(w.iface->activate());
    auto pages = pages_written(*w.script);
    EXPECT_EQ(pages.size(), c.reflashed ? 96u : 0u);
    if (c.reflashed) {
      EXPECT_EQ(pages.front(), Bytes(img.begin(), img.begin() + 64));
      EXPECT_TRUE(cap.contains("Enable RDM for Enttec USB Pro"));
      // The read time-out is raised for the flashing and set back after it.
      auto& t = w.script->open_timeouts;
      EXPECT_NE(std::find(t.begin(), t.end(), 0.5), t.end());
      EXPECT_EQ(t.back(), 0.03);
    }
    auto p = w.iface->get_params();
    EXPECT_EQ(p.firmware_version, "2.4");
    EXPECT_TRUE(p.rdm_enabled);
    EXPECT_FALSE(cap.contains("Failed to enable RDM."));
  }
  ::unsetenv("OMBRIX_INTERFACE_FILES");
}

// A missing firmware image is reported to the log and the caller, and the widget is never told to reprogram.
TEST(EnttecFirmware, MissingImage) {
  VirtualClock vc;
  ScopedClock sc(vc);
  ImageFolder folder;  // empty
  log::ScopedCapture cap;
  auto model = std::make_shared<ProWidget>();
  Scripted<EnttecUSBPro> w([model](const Bytes& m) { return (*model)(m); }, false);
  w.iface->set_firmware_folder(folder.dir);
  run_until_complete(w.iface->activate());
  EXPECT_TRUE(w.script->with_label(1).empty());
  EXPECT_TRUE(w.script->with_label(2).empty());
  EXPECT_EQ(w.iface->last_firmware_result(), WidgetFirmwareResult::FileMissing);
  EXPECT_NE(w.iface->last_firmware_error().find("fw_rdm_204.bin"), std::string::npos);
  EXPECT_TRUE(cap.contains((folder.dir / "fw_rdm_204.bin").string()));
  EXPECT_TRUE(cap.contains("Failed to enable RDM."));
  EXPECT_FALSE(w.iface->get_params().rdm_enabled);
  EXPECT_FALSE(w.iface->update_firmware(false));
  EXPECT_NE(w.iface->last_firmware_error().find("fw_dmx_144.bin"), std::string::npos);
}

// Without an answer to the version request the image is flashed; a widget that stays silent fails after 3 attempts.
TEST(EnttecFirmware, SilentWidgetGivesUpAfterThreeAttempts) {
  VirtualClock vc;
  ScopedClock sc(vc);
  ImageFolder folder;
  folder.write(Enttec::RDM_FIRMWARE_FILE, 128);
  log::ScopedCapture cap;
  Scripted<EnttecUSBPro> w([](const Bytes&) { return std::vector<Chunk>{}; }, false);
  w.iface->set_firmware_folder(folder.dir);
  run_until_complete(w.iface->activate());
  EXPECT_EQ(w.script->with_label(1).size(), 3u);
  EXPECT_EQ(w.script->with_label(2).size(), 9u) << "first page, three tries, in each of three attempts";
  EXPECT_EQ(w.iface->last_firmware_result(), WidgetFirmwareResult::PageFailed);
}
