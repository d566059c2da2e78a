/*
 * Gives each module a static box, a grid-bag sizer inside it and a static-box sizer that the panel
 * places. Concrete modules place controls through a row and column cursor. Line work goes to the
 * panel's PanelLine, or to a line of the module's own when there is no panel. Every continuation
 * and drop callback is wrapped so it runs only while the alive_ token exists. The destructor first
 * makes the line forget this module's jobs, then drops the token.
 */
#include "component_library/functionality/modular_base_class.hpp"

#include <wx/app.h>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

ModularBaseClass::ModularBaseClass(wxWindow* parent_window, const std::string& logger_name)
    : parent(parent_window),
      backend(OmbrixBackend::instance()),
      logger(log::get(logger_name)),
      box_(new wxStaticBox(parent_window, wxID_ANY, wxEmptyString)),
      grid_(new wxGridBagSizer(HEIGHT, WIDTH)),
      component_(new wxStaticBoxSizer(box_.get(), wxHORIZONTAL)) {}

ModularBaseClass::~ModularBaseClass() {
  // The module's jobs use the module: none may run once it is gone. Only
  // then does the token go, which those jobs copy on their worker.
  if (line_) line_->forget(this);
  own_line_.reset();
  // Resetting the token expires every weak pointer that guard_ captured.
  alive_.reset();
  if (!box_) return;  // the panel went first, with every control in it
  // A frame sizer must keep its frame, so the frame stays where the panel
  // placed it, empty and hidden, and goes with the panel.
  box_->DestroyChildren();
  box_->Hide();
}

PanelLine& ModularBaseClass::line() {
  if (!line_) {
    // The first call decides which line is used and caches it in line_. Without a panel, GUI work
    // is posted through wxTheApp->CallAfter, and it is not run at all when there is no app.
    if (OmbrixPanel* panel = OmbrixPanel::of(parent)) {
      line_ = &panel->line();
    } else {
      own_line_ = std::make_unique<PanelLine>(logger->name() + "Line", [](PanelLine::GuiFn fn) {
        if (wxTheApp) wxTheApp->CallAfter(std::move(fn));
      });
      line_ = own_line_.get();
    }
  }
  return *line_;
}

void ModularBaseClass::run_on_line(std::function<void()> work, std::function<void()> dropped) {
  // `this` tags the job so the destructor can forget it; the drop callback is wrapped so it cannot
  // run after the module is gone.
  line().read(std::move(work), guard_(std::move(dropped)), this);
}

void ModularBaseClass::write_on_line(std::string what, std::function<void()> work, std::function<void()> dropped,
                                     int sets) {
  line().write(std::move(what), std::move(work), guard_(std::move(dropped)), this, sets);
}

std::function<void()> ModularBaseClass::guard_(std::function<void()> fn) const {
  // An empty function stays empty, so the line receives no drop callback.
  if (!fn) return {};
  return [alive = std::weak_ptr<char>(alive_), fn = std::move(fn)] {
    // The token is tested when the function runs, not when it is wrapped.
    if (alive.lock()) fn();
  };
}

void ModularBaseClass::call_on_gui(std::function<void()> fn) { line().on_gui(guard_(std::move(fn))); }

void ModularBaseClass::setup_gui() {
  box_->SetLabel(wxString::FromUTF8(TITLE));
  // The concrete constructor sets TITLE, HEIGHT and WIDTH after the base constructor has run, so
  // they are applied here.
  grid_->SetVGap(HEIGHT);
  grid_->SetHGap(WIDTH);
  _setup_gui();
  // The grid goes into the frame only after the controls are placed, with a 20-pixel border on
  // every side.
  component_->Add(grid_, 1, wxALL | wxEXPAND, 20);
}

std::shared_ptr<Network> ModularBaseClass::_network() const { return backend.network(); }

void ModularBaseClass::update_title(const std::string& title) { box_->SetLabel(wxString::FromUTF8(title)); }

void ModularBaseClass::set_current_device(std::shared_ptr<Device> device) {
  // A null device still gives a list with one entry, whereas set_current_devices({}) gives an
  // empty list.
  current_devices_ = {device};
  current_device_ = std::move(device);
}

void ModularBaseClass::set_current_devices(std::vector<std::shared_ptr<Device>> devices) {
  current_devices_ = std::move(devices);
  current_device_ = current_devices_.empty() ? nullptr : current_devices_.front();
}

void ModularBaseClass::enable(bool enable) {
  box_->Enable(enable);
  enabled_ = enable;
}

void ModularBaseClass::show(bool show) {
  box_->Show(show);
  // The sizer keeps the space of hidden items unless they are hidden too.
  component_->ShowItems(show);
  box_->Layout();
  component_->Layout();
}

template <class Item>
void ModularBaseClass::place_next_row_(Item* item, int col, int alignment, wxGBSpan span) {
  // The cursor starts at (-1, -1), so the first row is row 0. For example, span (2, 3) at column 0
  // is placed at (0, 0) and moves the cursor to (1, 2); a following next_col with the default skip
  // of 1 is placed at (1, 3).
  row_ += 1;
  col_ = col;
  grid_->Add(item, wxGBPosition(row_, col_), span, alignment);
  row_ += span.GetRowspan() - 1;
  col_ += span.GetColspan() - 1;
}

template <class Item>
void ModularBaseClass::place_next_col_(Item* item, int skip_col, int alignment, wxGBSpan span) {
  // The cursor moves right from the last column used, in the current row.
  col_ += skip_col;
  grid_->Add(item, wxGBPosition(row_, col_), span, alignment);
  col_ += span.GetColspan() - 1;
}

void ModularBaseClass::add_content_widget_next_row(wxWindow* widget, int col, int alignment, wxGBSpan span) {
  place_next_row_(widget, col, alignment, span);
}
void ModularBaseClass::add_content_widget_next_row(wxSizer* widget, int col, int alignment, wxGBSpan span) {
  place_next_row_(widget, col, alignment, span);
}
void ModularBaseClass::add_content_widget_next_col(wxWindow* widget, int skip_col, int alignment, wxGBSpan span) {
  place_next_col_(widget, skip_col, alignment, span);
}
void ModularBaseClass::add_content_widget_next_col(wxSizer* widget, int skip_col, int alignment, wxGBSpan span) {
  place_next_col_(widget, skip_col, alignment, span);
}

std::string device_uid_text(const std::shared_ptr<Device>& device) {
  // With no device the text is "None", so log lines still show a value.
  if (!device) return "None";
  return uid_str(device->get_uid());
}

}  // namespace ombrix
