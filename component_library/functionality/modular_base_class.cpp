#include "component_library/functionality/modular_base_class.hpp"

#include <wx/app.h>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "function_library/basic_func/thread_ctrl.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

ModularBaseClass::ModularBaseClass(wxWindow* parent_window, const std::string& logger_name)
    : parent(parent_window),
      backend(OmbrixBackend::instance()),
      logger(log::get(logger_name)),
      box_(new wxStaticBox(parent_window, wxID_ANY, wxEmptyString)),
      grid_(new wxGridBagSizer(HEIGHT, WIDTH)),
      component_(new wxStaticBoxSizer(box_.get(), wxHORIZONTAL)) {}

struct ModularBaseClass::OwnLine {
  struct Ctrl final : ThreadCtrl {
    using ThreadCtrl::ThreadCtrl;
    void after_thread_stops() override {
      if (line) line->on_stopped();
    }
    LineWorker* line = nullptr;
  };
  explicit OwnLine(log::Logger logger) : ctrl(std::move(logger)), line(ctrl, "ModuleLineWorker") {
    ctrl.line = &line;
  }
  // A stopper calls back into the line: it must be done first.
  ~OwnLine() { ctrl.shut_down(); }
  Ctrl ctrl;
  LineWorker line;  // goes first: it stops the worker before the controller goes
};

ModularBaseClass::~ModularBaseClass() {
  alive_.reset();
  // The module's jobs use the module: none may run once it is gone.
  if (line_) line_->forget(this);
  if (!box_) return;  // the panel went first, with every control in it
  // A frame sizer must keep its frame, so the frame stays where the panel
  // placed it, empty and hidden, and goes with the panel.
  box_->DestroyChildren();
  box_->Hide();
}

void ModularBaseClass::use_line_worker(LineWorker& worker) { line_ = &worker; }

LineWorker& ModularBaseClass::line_worker() {
  if (!line_) {
    own_line_ = std::make_unique<OwnLine>(logger);
    line_ = &own_line_->line;
    // Its worker runs the module's code: the panel stops and joins it with
    // its own before any part of the panel goes.
    if (OmbrixPanel* panel = OmbrixPanel::of(parent)) panel->thread_ctrls().adopt(own_line_->ctrl);
  }
  return *line_;
}

void ModularBaseClass::run_on_line(std::function<void()> work) { line_worker().post(std::move(work), this); }

void ModularBaseClass::call_on_gui(std::function<void()> fn) { gui_poster()(std::move(fn)); }

ModularBaseClass::GuiPoster ModularBaseClass::gui_poster() const {
  return [alive = std::weak_ptr<char>(alive_)](std::function<void()> fn) {
    if (!wxTheApp || alive.expired()) return;
    wxTheApp->CallAfter([alive, fn = std::move(fn)] {
      if (alive.lock()) fn();
    });
  };
}

void ModularBaseClass::setup_gui() {
  box_->SetLabel(wxString::FromUTF8(TITLE));
  grid_->SetVGap(HEIGHT);
  grid_->SetHGap(WIDTH);
  _setup_gui();
  component_->Add(grid_, 1, wxALL | wxEXPAND, 20);
  // A module that runs workers is torn down with the panel it is built in,
  // before the panel destroys any of its parts. Here, in the concrete
  // module's constructor, the module is already known as what it is.
  if (auto* ctrl = dynamic_cast<ThreadCtrl*>(this)) {
    if (OmbrixPanel* panel = OmbrixPanel::of(parent)) panel->thread_ctrls().adopt(*ctrl);
  }
}

std::shared_ptr<Network> ModularBaseClass::_network() const { return backend.network(); }

void ModularBaseClass::update_title(const std::string& title) { box_->SetLabel(wxString::FromUTF8(title)); }

void ModularBaseClass::set_current_device(std::shared_ptr<Device> device) {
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
  row_ += 1;
  col_ = col;
  grid_->Add(item, wxGBPosition(row_, col_), span, alignment);
  row_ += span.GetRowspan() - 1;
  col_ += span.GetColspan() - 1;
}

template <class Item>
void ModularBaseClass::place_next_col_(Item* item, int skip_col, int alignment, wxGBSpan span) {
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
  if (!device) return "None";
  return uid_str(device->get_uid());
}

}  // namespace ombrix
