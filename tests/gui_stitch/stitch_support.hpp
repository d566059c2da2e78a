#pragma once
// What the stitcher panel tests share: a shown main window of the
// engineering edition (the only one with the stitcher) with a recording
// presenter, the stitcher panel opened from its menu entry, a folder of the
// test's own, and the user's gestures on the panel's controls.

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "OmbrixLib/helper.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/program/stitcher.hpp"

namespace gui_stitch {

using namespace ombrix::test::gui;
namespace fs = std::filesystem;

// `size` bytes that differ from their neighbours and from erased flash
// almost everywhere.
ombrix::Bytes pattern(std::size_t size, unsigned seed);
void write_bytes(const fs::path& path, const ombrix::Bytes& bytes);
ombrix::Bytes read_bytes(const fs::path& path);
// CRC-16/XMODEM from its definition.
std::uint16_t reference_crc(const std::uint8_t* data, std::size_t size);

class StitchBench : public ::testing::Test {
 protected:
  StitchBench();
  ~StitchBench() override;

  ombrix::MainFrame* frame() const { return frame_.get(); }
  ombrix::StitcherPane& pane() { return *pane_; }
  const fs::path& folder() const { return folder_; }
  // The file names in `dir`.
  static std::set<std::string> names(const fs::path& dir);
  std::string log_view();

  // The user picks `path` in the application selector's file dialog.
  void choose_application(const fs::path& path);
  // The user types `path` into the boot-loader selector's field.
  void type_bootloader(const fs::path& path);
  // The user clicks the radio button.
  void click(wxWindow* radio);
  bool idle();
  // Presses "Program" and waits until the run is over.
  void program();

  std::shared_ptr<ombrix::test::BoxRecorder> presenter_ = std::make_shared<ombrix::test::BoxRecorder>();

 private:
  wxWeakRef<ombrix::MainFrame> frame_;
  ombrix::StitcherPane* pane_ = nullptr;
  fs::path folder_;
};

}  // namespace gui_stitch
