#pragma once
// What the UART and LPC panel tests share: the programming port declared to
// the program (a Vantrel device in its mode 9: the simulated chip's boot
// loader on the port), the simulated chip as a separate ombrix-sim whose
// flash is a file, a shown main window of the engineering edition (the one
// with both panels) with a recording presenter, and the user's gestures on
// the panels' controls, the mode 9 reminder among them.

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "header.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/program/program_panel.hpp"

namespace gui_uart {

using namespace ombrix::test::gui;
namespace fs = std::filesystem;

// The link of the simulated chip's port, declared to the program as a
// Vantrel device.
inline const WidgetPort& isp_port() {
  static const WidgetPort p{"FT232R USB UART", "VT0009", link_folder() / "isp"};
  return p;
}
void declare_ports();

// `size` bytes of code that the boot loader takes as valid (its first eight
// vectors sum to zero), so the tool writes it unchanged.
ombrix::Bytes firmware(std::size_t size, unsigned seed);
void write_bytes(const fs::path& path, const ombrix::Bytes& bytes);
ombrix::Bytes read_bytes(const fs::path& path);
bool all_blank(const ombrix::Bytes& bytes);

// The simulated LPC1114 in its boot loader on isp_port()'s link, its flash
// kept in `flash_file`.
std::unique_ptr<ombrix::test::SimProcess> start_chip(const fs::path& flash_file, std::vector<std::string> extra = {});

class ProgrammingBench : public ::testing::Test {
 protected:
  ProgrammingBench();
  ~ProgrammingBench() override;

  ombrix::MainFrame* frame() const { return frame_.get(); }
  const fs::path& folder() const { return folder_; }
  // Chooses a menu entry and waits until its panel is shown.
  ombrix::ProgramPanel* open_panel(int id);
  std::string log_view();
  // Rescans for the declared Vantrel device and makes it the interface.
  void select_vantrel();
  std::shared_ptr<ombrix::Network> network();
  // A section of the configuration as the user's settings file holds it.
  void configure(const std::string& section, const ombrix::Json& changes);

  // The user picks `path` in the selector's file dialog.
  void choose_file(ombrix::FirmwareFileSelection& selector, const fs::path& path);
  // The user clicks the control with the mouse.
  void click(wxWindow* control);
  // The user picks `text` in a combo box.
  void pick(wxComboBox* box, const std::string& text);
  // The mode 9 reminder that "Program" shows will be answered: Proceed, or
  // closed without it.
  void answer_reminder(bool proceed);
  bool idle(ombrix::ProgramPanel& pane);
  // Presses "Program" and waits until the run is over.
  void program(ombrix::ProgramPanel& pane, std::chrono::seconds limit = std::chrono::seconds(60));

  std::shared_ptr<ombrix::test::BoxRecorder> presenter_ = std::make_shared<ombrix::test::BoxRecorder>();
  int reminders_shown_ = 0;

 private:
  wxWeakRef<ombrix::MainFrame> frame_;
  fs::path folder_;
  ombrix::BuildType previous_build_;
};

}  // namespace gui_uart
