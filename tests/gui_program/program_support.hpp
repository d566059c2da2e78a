#pragma once
// What the programming-panel tests share: a shown main window of the
// customer edition with a recording presenter, the simulated Mk2 widget
// selected as the interface, the RDM programming settings written as a user
// would keep them, firmware images with a version label, and the user's
// gestures on the panel's controls.

#include <gtest/gtest.h>
#include <wx/grid.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "tests/support/panel_bench.hpp"

namespace gui_program {

using namespace ombrix::test::gui;

// An image of `size` bytes whose version label (bytes 260 to 271) is `label`.
ombrix::Bytes firmware_image(std::size_t size, const std::string& label);
// Writes `bytes` to `path` (folders made as needed).
void write_file(const std::filesystem::path& path, const ombrix::Bytes& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);

// The "rdm_programming" settings with the update's pauses made short, so an
// update of a few fixtures takes seconds.
ombrix::Json quick_rdm_settings(bool debug_mode = false, int debug_files = 1);

class ProgramBench : public PanelBench {
 protected:
  ProgramBench();
  ~ProgramBench() override;

  // A folder of the test's own, removed at the end.
  const std::filesystem::path& folder() const { return folder_; }
  // Writes the RDM programming settings the panel reads.
  void set_rdm_settings(const ombrix::Json& section);

 private:
  std::filesystem::path folder_;
};

// The user clicks the cell (a check box cell ticks or clears its row).
void click_cell(wxGrid* grid, int row, int col);

}  // namespace gui_program
