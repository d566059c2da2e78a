// The stitcher panel in the engineering edition's main window, worked
// through its own controls: files picked in the file dialog or typed into
// the field, the controller type clicked, "Program" pressed; the result is
// read from the files written beside the application. Inputs that cannot
// make an image are refused in a box and leave the folder as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "tests/gui_stitch/stitch_support.hpp"

using namespace ombrix;
using namespace gui_stitch;
using namespace std::chrono_literals;
using ombrix::test::wx::send_command;

namespace {

std::set<std::string> with_outputs(std::set<std::string> names, const std::string& stem) {
  for (const char* tail : {"_with_bootloader.bin", "_with_bootloader.hex", "_with_bootloader.SHA1",
                           "_with_bootloader.SHA256", "_without_bootloader.bin", "_without_bootloader.SHA1",
                           "_without_bootloader.SHA256"})
    names.insert(stem + tail);
  return names;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t size) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + size));
}

std::uint32_t le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

class StitcherPanel : public StitchBench {};

}  // namespace

// The panel as it opens: its title, both selectors with their labels and
// kinds, and LPC1114 chosen. Then an LPC1114 run from files whose folder
// and names hold blanks, quotes, '$', ';' and letters outside ASCII: the
// seven files appear beside the application, the image holds both parts,
// the CRC of the application area and the time stamp, and the log view
// ends with the run's last line.
TEST_F(StitcherPanel, LpcImageFromTheControls) {
  EXPECT_EQ(pane().title(), "Bootloader and Application Firmware Stitcher");
  EXPECT_EQ(pane().application_selector().label()->GetLabel(), "Application (.bin/.hex) file");
  EXPECT_EQ(pane().bootloader_selector().label()->GetLabel(), "Bootloader (.bin) file");
  EXPECT_EQ(pane().application_selector().get_file_extension(), "Binary and Hex Files (*.bin;*.hex)|*.bin;*.hex");
  EXPECT_EQ(pane().bootloader_selector().get_file_extension(), "Binary Files (*.bin)|*.bin");
  EXPECT_EQ(pane().file_selector_count(), 1u) << "no debug inputs";
  EXPECT_EQ(pane().runs_field(), nullptr);
  EXPECT_TRUE(pane().lpc_button()->GetValue());
  EXPECT_FALSE(pane().atsam_button()->GetValue());

  const fs::path dir = folder() / "Release \"B\" $TAG; ö";
  const Bytes boot = pattern(4000, 1), app = pattern(10000, 2);
  write_bytes(dir / "boot loader;.bin", boot);
  write_bytes(dir / "Lüfter 'rev 3'.bin", app);
  choose_application(dir / "Lüfter 'rev 3'.bin");
  type_bootloader(dir / "boot loader;.bin");
  program();

  EXPECT_TRUE(presenter_->boxes().empty()) << presenter_->boxes().front();
  EXPECT_EQ(names(dir), with_outputs({"boot loader;.bin", "Lüfter 'rev 3'.bin"}, "Lüfter 'rev 3'"));
  const Bytes img = read_bytes(dir / "Lüfter 'rev 3'_with_bootloader.bin");
  ASSERT_EQ(img.size(), 53248u);
  EXPECT_EQ(slice(img, 0, 4000), boot);
  EXPECT_EQ(slice(img, 0x2000, 10000), app);
  EXPECT_EQ(le(img, 0xCFFC, 2), reference_crc(img.data() + 0x2000, 0xCFDC - 0x2000));
  const std::string stamp(img.begin() + 0xCFDC, img.begin() + 0xCFDC + 31);
  EXPECT_NE(stamp.find(" -0000"), std::string::npos) << stamp;
  EXPECT_EQ(read_bytes(dir / "Lüfter 'rev 3'_without_bootloader.bin"), app);
  const auto hex = intel_hex::read_file(dir / "Lüfter 'rev 3'_with_bootloader.hex");
  EXPECT_EQ(hex.base_address, 0u);
  EXPECT_EQ(hex.data, img);

  const std::string log = log_view();
  EXPECT_NE(log.find("Image created successfully"), std::string::npos) << log;
  EXPECT_NE(log.find("Stitching Process completed."), std::string::npos) << log;
  EXPECT_TRUE(save_screenshot(frame(), artifacts_dir() / "gui_panels" / "stitcher_panel.png"));
}

// ATSAM clicked with the mouse and the application given as HEX at its
// flash address: the boot loader's record names the application's place
// and CRC, and the application copy is the HEX file's content.
TEST_F(StitcherPanel, AtsamFromAHexApplication) {
  const Bytes boot = pattern(30000, 3), app = pattern(20000, 4);
  write_bytes(folder() / "samc_boot.bin", boot);
  {
    std::ofstream(folder() / "samc_app.hex", std::ios::binary) << intel_hex::write(0x8000, app);
  }
  click(pane().atsam_button());
  ASSERT_TRUE(pane().atsam_button()->GetValue()) << "the click reached the radio button";
  EXPECT_FALSE(pane().lpc_button()->GetValue());
  choose_application(folder() / "samc_app.hex");
  type_bootloader(folder() / "samc_boot.bin");
  program();

  EXPECT_TRUE(presenter_->boxes().empty()) << presenter_->boxes().front();
  const Bytes img = read_bytes(folder() / "samc_app_with_bootloader.bin");
  ASSERT_EQ(img.size(), 131072u);
  EXPECT_EQ(slice(img, 0x5F08, 4), (Bytes{0x00, 0x80, 0x00, 0x00}));
  EXPECT_EQ(slice(img, 0x5F0C, 4), (Bytes{0x20, 0xCE, 0x00, 0x00}));
  EXPECT_EQ(le(img, 0x5F10, 2), reference_crc(app.data(), app.size()));
  EXPECT_EQ(img[0x5F14], 0);
  EXPECT_EQ(slice(img, 0x8000, 20000), app);
  EXPECT_EQ(read_bytes(folder() / "samc_app_without_bootloader.bin"), app);
}

// Refusals, each in a box with its reason and without a file written: no
// boot loader chosen, a boot loader of a kind its selector does not take,
// an application larger than its area. The panel is ready again after each.
TEST_F(StitcherPanel, RefusesInputsAndWritesNothing) {
  write_bytes(folder() / "boot.bin", pattern(4000, 5));
  write_bytes(folder() / "boot.hex", pattern(10, 6));
  write_bytes(folder() / "huge.bin", pattern(45021, 7));
  const auto before = names(folder());

  choose_application(folder() / "huge.bin");
  send_command(pane().program_button(), wxEVT_BUTTON);
  pump_all();
  EXPECT_EQ(presenter_->boxes(), std::vector<std::string>{"Error: Select Application and Bootloader File to program"});
  EXPECT_TRUE(idle());

  presenter_->forget();
  type_bootloader(folder() / "boot.hex");
  send_command(pane().program_button(), wxEVT_BUTTON);
  pump_all();
  EXPECT_EQ(presenter_->boxes(),
            std::vector<std::string>{
                "Error: The file extension isn't supported. Please select Bootloader (.bin) file to program"});
  EXPECT_TRUE(idle());

  presenter_->forget();
  type_bootloader(folder() / "boot.bin");
  program();
  EXPECT_EQ(presenter_->boxes(),
            std::vector<std::string>{"Error: The application is 45021 bytes (0xAFDD); the LPC1114 application area "
                                     "holds 45020 (0xAFDC)\n\nNo file was written."});
  EXPECT_NE(log_view().find("couldn't read files: The application is 45021 bytes"), std::string::npos);
  EXPECT_EQ(names(folder()), before);
}

// While a run is under way (held in its busy window) "Program" reads "Stop"
// and neither file nor the type can be changed; afterwards all are free
// again and the run's files are there.
TEST_F(StitcherPanel, ChoicesAreFixedWhileItRuns) {
  write_bytes(folder() / "b.bin", pattern(100, 8));
  write_bytes(folder() / "a.bin", pattern(200, 9));
  choose_application(folder() / "a.bin");
  type_bootloader(folder() / "b.bin");
  presenter_->hold_busy(StitcherPane::BUSY);
  send_command(pane().program_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return presenter_->busy_held(); }, 10s)) << "no busy window";
  wxTheApp->ProcessIdle();
  pump_all();
  EXPECT_EQ(pane().program_button()->GetLabel(), ProgramPanel::STOP);
  EXPECT_FALSE(pane().application_selector().field()->IsEnabled());
  EXPECT_FALSE(pane().bootloader_selector().field()->IsEnabled());
  EXPECT_FALSE(pane().bootloader_selector().button()->IsEnabled());
  EXPECT_FALSE(pane().atsam_button()->IsEnabled());
  EXPECT_TRUE(names(folder()).count("a_with_bootloader.bin") == 0) << "nothing written before the busy window ends";

  presenter_->release_busy();
  ASSERT_TRUE(pump_all_until([&] { return idle(); }, 10s));
  wxTheApp->ProcessIdle();
  pump_all();
  EXPECT_TRUE(pane().bootloader_selector().field()->IsEnabled());
  EXPECT_TRUE(pane().atsam_button()->IsEnabled());
  EXPECT_TRUE(pane().application_selector().field()->IsEnabled());
  EXPECT_EQ(names(folder()), with_outputs({"a.bin", "b.bin"}, "a"));
}
