/*
 * Starts the simulated widget, declares it to the backend through OMBRIX_PORTS and selects it,
 * then offers the helpers the DMX tests drive controls with. A SimLine must be made before
 * anything reads the monitor. Its destructor puts the backend back on entry 0 before the simulator
 * goes away. Each control helper first sets the control's value, then sends the event a user's
 * action would raise, so handlers read the new value.
 */
#include "tests/gui_dmx/dmx_support.hpp"

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <thread>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "platform/process.hpp"

namespace gui_dmx {

using ombrix::OmbrixBackend;
using ombrix::test::wx::send_command;

namespace {
// The widget's port as the program knows it: a link the simulator of each
// test points at its own pty. The interface finder reads OMBRIX_PORTS once
// per process, so every test declares the same path (in the suite's
// private home folder).
const std::filesystem::path& widget_link() {
  static const auto link = std::filesystem::path(std::getenv("HOME")) / "widget";
  return link;
}
}  // namespace

SimLine::SimLine(const std::string& line_json) {
  dir_ = ombrix::test::wx::make_temp_dir("gui_dmx");
  auto socket = dir_ / "monitor.sock";
  // Unplugged stays unplugged for the rest of a test.
  std::vector<std::string> args{"--widget",           "mk2", "--monitor", socket.string(), "--unplug-for", "600",
                                "--link", widget_link().string()};
  // No line file means the simulator's two default fixtures; otherwise the JSON is written to
  // line.json in the test's own temporary folder.
  if (line_json.empty()) {
    args.insert(args.end(), {"--fixtures", "2"});
  } else {
    auto file = dir_ / "line.json";
    std::ofstream(file) << line_json;
    args.insert(args.end(), {"--line", file.string()});
  }
  sim_ = std::make_unique<ombrix::test::SimProcess>(args);
  // An empty port means the child never came up; why_ names the cause and ok() stays false.
  if (sim_->port.empty()) {
    why_ = "ombrix-sim did not start";
    return;
  }
  monitor_.set_path(socket);

  ::setenv("OMBRIX_PORTS", ("DMX USB PRO MK2|SIM0001|" + widget_link().string()).c_str(), 1);
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(true, false, false, false);
  // Keeps the last entry whose port is the link; -1 when none matches, which stops the
  // constructor.
  int index = -1;
  for (std::size_t i = 0; i < backend.network_list().size(); ++i) {
    auto& n = backend.network_list()[i].network;
    if (n && n->get_com_port() == widget_link().string()) index = static_cast<int>(i);
  }
  if (index < 0) {
    why_ = "no interface entry for " + widget_link().string();
    return;
  }
  // Blocks until the switch has finished, so the checks below see its result.
  ombrix::run_until_complete(backend.do_set_nwk(index));
  auto network = backend.network();
  // why_ starts as "not started" and is cleared only when the backend is on the link, its
  // interface is live and the monitor answers a clear.
  if (!network || network->get_com_port() != widget_link().string() || network->interface().is_terminated())
    why_ = "the backend did not switch";
  else if (!monitor_.clear())
    why_ = "the simulator's side channel does not answer";
  else
    why_.clear();
}

// The environment and list are reset and entry 0 selected while the simulator still runs; the
// child and the temporary folder go last.
SimLine::~SimLine() {
  ::unsetenv("OMBRIX_PORTS");
  auto& backend = OmbrixBackend::instance();
  backend.update_network_list(false, false, false, false);
  ombrix::run_until_complete(backend.do_set_nwk(0));
  sim_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool SimLine::wait_for_frames(std::uint64_t n) {
  return pump_until([&] { return monitor_.count() >= n; }, std::chrono::seconds(20));
}

// SIGUSR1 to the child; with --unplug-for 600 the plug stays out far longer than any 20 to 30 s
// wait.
void SimLine::unplug() { ::kill(sim_->child.pid(), SIGUSR1); }

bool RecordingPresenter::wait_for_boxes(std::size_t n) {
  return pump_until([&] { return boxes().size() >= n; }, std::chrono::seconds(20));
}

ScopedPresenter::ScopedPresenter() : presenter_(std::make_shared<RecordingPresenter>()) {
  ombrix::set_dlg_presenter(presenter_);
}

void ScopedPresenter::install() { ombrix::set_dlg_presenter(presenter_); }

ScopedPresenter::~ScopedPresenter() { ombrix::set_dlg_presenter(nullptr); }

TestFrame::TestFrame()
    : frame_(new wxFrame(nullptr, wxID_ANY, "DMX modules", wxDefaultPosition, wxSize(1200, 800))) {
  frame_->Show();
  pump();
}

// Destroy leaves deletion to the event loop; the pump lets it happen before the next test.
TestFrame::~TestFrame() {
  frame_->Destroy();
  pump();
}

void click_button(wxButton* button) { send_command(button, wxEVT_BUTTON); }

void toggle_check(wxCheckBox* box) {
  box->SetValue(!box->GetValue());
  // The event carries the box's new state as 1 or 0, matching the value just set.
  send_command(box, wxEVT_CHECKBOX, box->GetValue() ? 1 : 0);
}

void choose(wxChoice* choice, int index) {
  choice->SetSelection(index);
  send_command(choice, wxEVT_CHOICE, index);
}

void move_slider(wxSlider* slider, int value) {
  slider->SetValue(value);
  send_command(slider, wxEVT_SLIDER, value);
}

void type_and_enter(wxTextCtrl* field, const wxString& text) {
  // Focus first, as for typing; the go-to tests then check which field holds focus.
  field->SetFocus();
  field->SetValue(text);
  send_command(field, wxEVT_TEXT_ENTER, 0, text);
}

// Only the first non-zero slot counts: slots {0,0,204,0,...} give 3, and an all-zero frame gives
// 0.
std::vector<int> lit_slots(const std::vector<ombrix::test::MonitoredFrame>& frames) {
  std::vector<int> out;
  for (const auto& f : frames) {
    int lit = 0;
    for (std::size_t i = 0; i < f.slots.size(); ++i) {
      if (f.slots[i] != 0) {
        lit = static_cast<int>(i) + 1;
        break;
      }
    }
    out.push_back(lit);
  }
  return out;
}

std::vector<std::uint8_t> pattern_frame(std::initializer_list<std::uint8_t> pattern) {
  std::vector<std::uint8_t> out;
  while (out.size() < 512) out.insert(out.end(), pattern.begin(), pattern.end());
  // A four-value pattern fills exactly 512; a three-value one reaches 513 and the resize drops the
  // last value.
  out.resize(512);
  return out;
}

bool grab_window_area(const wxRect& area, const std::filesystem::path& out) {
  // ImageMagick geometry "WxH+X+Y", cropped from the whole root window; the file must exist after
  // exit code 0.
  auto crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
              std::to_string(area.y);
  auto r = ombrix::platform::run_process({"import", "-window", "root", "-crop", crop, "+repage", out.string()},
                                 {.timeout = std::chrono::seconds(30)});
  if (r.exit_code == 0 && std::filesystem::exists(out)) return true;
  // Without ImageMagick: the toolkit's own copy of the screen.
  wxScreenDC screen;
  wxBitmap shot(area.GetSize());
  wxMemoryDC memory(shot);
  memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
  // The bitmap is released from the memory DC before it is saved.
  memory.SelectObject(wxNullBitmap);
  return shot.SaveFile(wxString(out.string()), wxBITMAP_TYPE_PNG);
}

void save_screenshot(wxWindow* window, const std::string& name) {
  // 600 ms of pumping in 20 ms steps lets layout and painting finish first.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < end) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto dir = std::filesystem::path(OMBRIX_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(dir);
  const auto out = dir / name;
  std::error_code ec;
  // A stale file is removed so the existence check in grab_window_area reflects this run.
  std::filesystem::remove(out, ec);
  ASSERT_TRUE(grab_window_area(window->GetScreenRect(), out));
  EXPECT_GT(std::filesystem::file_size(out, ec), 1000u);
  std::cout << "[ note ] screenshot: " << out.string() << "\n";
}

}  // namespace gui_dmx
