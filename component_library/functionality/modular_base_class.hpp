#pragma once
// The base of the framed function modules that panels are built from. A
// module is not a window: it owns a titled frame inside the panel that
// builds it, a grid inside that frame, and the layout item (`component`)
// that the panel places in its own grid.
//
// A concrete module sets the configuration members that differ from the
// defaults in its constructor, then calls setup_gui():
//
//   class StartupLevels final : public SlidersModularClass {
//    public:
//     explicit StartupLevels(wxWindow* parent) : SlidersModularClass(parent, "StartupLevels") {
//       TITLE = "Start-up Levels";
//       SLIDERS_LABELS = {"Red", "Green", "Blue"};
//       SLIDERS_MAX = 255;
//       setup_gui();
//     }
//    ...
//   };
//
// The controls in the frame belong to the module: handlers bound on them
// call into it, so they go with it (a module destroyed before its panel
// leaves only its empty frame behind, hidden). Bind a module's handlers on
// its own controls, never on the panel or other windows it does not own.
//
// Line work (every RDM or DMX call) never runs on the GUI thread, and a
// module has no threading code: it queues reads with run_on_line(), writes
// with write_on_line(), and shows results with call_on_gui(), all on the
// line of the panel it is built in (OmbrixPanel::line()), so the panel's
// line work runs in order and the panel's close stops it.

#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/panel_line.hpp"

namespace ombrix {

class Network;
class OmbrixBackend;

class ModularBaseClass {
 public:
  ModularBaseClass(wxWindow* parent, const std::string& logger_name);
  virtual ~ModularBaseClass();
  ModularBaseClass(const ModularBaseClass&) = delete;
  ModularBaseClass& operator=(const ModularBaseClass&) = delete;

  // Frame label, grid gaps; set before setup_gui().
  std::string TITLE;
  int HEIGHT = 20;
  int WIDTH = 20;

  // Builds the controls (_setup_gui) and puts the grid into the frame.
  // Called from the concrete module's constructor.
  void setup_gui();

  // The layout item the owning panel places.
  wxStaticBoxSizer* component() const { return component_; }
  // Null once the panel has destroyed the frame.
  wxStaticBox* box() const { return box_.get(); }
  wxGridBagSizer* grid() const { return grid_; }

  void update_title(const std::string& title);
  void set_current_device(std::shared_ptr<Device> device);
  void set_current_devices(std::vector<std::shared_ptr<Device>> devices);
  virtual void enable(bool enable = true);
  bool enabled() const { return enabled_; }
  void show(bool show = true);

  // Next row, column `col`; the cursor then moves to the item's last row
  // and last column.
  void add_content_widget_next_row(wxWindow* widget, int col = 0, int alignment = wxALIGN_LEFT,
                                   wxGBSpan span = wxGBSpan(1, 1));
  void add_content_widget_next_row(wxSizer* widget, int col = 0, int alignment = wxALIGN_LEFT,
                                   wxGBSpan span = wxGBSpan(1, 1));
  // `skip_col` columns to the right in the same row; the cursor then moves
  // to the item's last column.
  void add_content_widget_next_col(wxWindow* widget, int skip_col = 1, int alignment = wxALIGN_CENTER_VERTICAL,
                                   wxGBSpan span = wxGBSpan(1, 1));
  void add_content_widget_next_col(wxSizer* widget, int skip_col = 1, int alignment = wxALIGN_CENTER_VERTICAL,
                                   wxGBSpan span = wxGBSpan(1, 1));

  // The line the module's work runs on: its panel's.
  PanelLine& line();

  wxGBPosition cursor() const { return {row_, col_}; }
  const std::vector<std::shared_ptr<Device>>& current_devices() const { return current_devices_; }
  const std::shared_ptr<Device>& current_device() const { return current_device_; }

 protected:
  // Creates and places the module's controls (children of box()).
  virtual void _setup_gui() = 0;
  // The selected interface, looked up on every use.
  std::shared_ptr<Network> _network() const;

  // Queues a read on the panel's line, tagged with this module. `dropped`
  // runs on the GUI thread when the read is dropped or abandoned.
  void run_on_line(std::function<void()> work, std::function<void()> dropped = {});
  // Queues a write (never cut once begun); `what` names it for the user.
  void write_on_line(std::string what, std::function<void()> work, std::function<void()> dropped = {},
                     int sets = 1);
  // From any thread: runs `fn` on the GUI thread later, unless the module
  // or its panel has gone by then.
  void call_on_gui(std::function<void()> fn);
  // On the line worker `read` gives what to show; back on the GUI thread
  // `show` shows it. A read that raises is logged and shows nothing. `done`
  // (when given) hears on the GUI thread whether it worked.
  template <class Values>
  void read_then_show(std::function<Values()> read, std::function<void(const Values&)> show,
                      std::function<void(bool)> done = {});

  wxWindow* parent;
  OmbrixBackend& backend;
  log::Logger logger;
  std::vector<std::shared_ptr<Device>> current_devices_;
  std::shared_ptr<Device> current_device_;

 private:
  // `fn` only while the module lives (tested on the GUI thread).
  std::function<void()> guard_(std::function<void()> fn) const;
  template <class Item>
  void place_next_row_(Item* item, int col, int alignment, wxGBSpan span);
  template <class Item>
  void place_next_col_(Item* item, int skip_col, int alignment, wxGBSpan span);

  // For a module built outside any panel (tests): a line of its own.
  std::unique_ptr<PanelLine> own_line_;
  PanelLine* line_ = nullptr;
  // Expires when the module goes; continuations on the GUI thread test it.
  std::shared_ptr<char> alive_ = std::make_shared<char>();

  wxWeakRef<wxStaticBox> box_;
  wxGridBagSizer* grid_;
  wxStaticBoxSizer* component_;
  bool enabled_ = true;
  int row_ = -1, col_ = -1;
};

template <class Values>
void ModularBaseClass::read_then_show(std::function<Values()> read, std::function<void(const Values&)> show,
                                      std::function<void(bool)> done) {
  std::function<void()> dropped;
  if (done) dropped = [done] { done(false); };
  run_on_line([this, read = std::move(read), show = std::move(show), done] {
    try {
      Values values = read();
      call_on_gui([values = std::move(values), show, done] {
        show(values);
        if (done) done(true);
      });
    } catch (const std::exception& e) {
      logger->error("{}", e.what());
      if (done) call_on_gui([done] { done(false); });
    }
  }, dropped);
}

// The device's UID as log lines show it (twelve lower-case hex digits);
// "None" for no device.
std::string device_uid_text(const std::shared_ptr<Device>& device);

}  // namespace ombrix
