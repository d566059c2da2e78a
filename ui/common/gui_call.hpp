#pragma once
// Workers never touch windows: they hand window work to the GUI thread. The
// owner of the windows may be gone by the time that work runs (the user
// closed the panel, the program is leaving), so the work is tied to a
// lifeline the owner holds and runs only while it lives.
//
//   GuiLifeline lifeline_;  // a member; its end cancels what is still queued
//   lifeline_.call_after([this] { start_button_->SetLabel("Start"); });

#include <wx/app.h>

#include <functional>
#include <memory>

namespace ombrix {

class GuiLifeline {
 public:
  // Queues `fn` for the GUI thread (any thread may call); it runs only if
  // this lifeline still exists then. Destroy the lifeline on the GUI thread.
  void call_after(std::function<void()> fn) const {
    if (!wxTheApp) return;
    std::weak_ptr<int> alive = token_;
    wxTheApp->CallAfter([alive, fn = std::move(fn)] {
      if (!alive.expired()) fn();
    });
  }

 private:
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

}  // namespace ombrix
