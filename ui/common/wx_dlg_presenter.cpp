#include "ui/common/wx_dlg_presenter.hpp"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <chrono>
#include <condition_variable>
#include <optional>
#include <string>

#include "OmbrixLib/stop_point.hpp"

namespace ombrix {
namespace {

long icon_style(DlgIcon icon) {
  switch (icon) {
    case DlgIcon::Information: return wxICON_INFORMATION;
    case DlgIcon::Warning: return wxICON_WARNING;
    case DlgIcon::Error: return wxICON_ERROR;
    case DlgIcon::Question: return wxICON_QUESTION;
  }
  return wxICON_INFORMATION;
}

wxString to_wx(std::string_view s) { return wxString::FromUTF8(s.data(), s.size()); }

// The answer a worker waits for.
struct Pending {
  std::mutex m;
  std::condition_variable cv;
  std::optional<int> result;
  bool abandoned = false;  // the worker stopped waiting: show nothing
};

}  // namespace

WxDlgPresenter::WxDlgPresenter() = default;
WxDlgPresenter::~WxDlgPresenter() = default;

void WxDlgPresenter::set_modal_runner(ModalRunner runner) {
  std::lock_guard lk(runner_mutex_);
  runner_ = std::move(runner);
}

void WxDlgPresenter::shut_down() {
  shut_down_ = true;
  if (wxThread::IsMain()) busy_.clear();
}

int WxDlgPresenter::run_on_gui_(std::function<int()> fn, int fallback) {
  if (shut_down_ || !wxTheApp) return fallback;
  if (wxThread::IsMain()) return fn();

  auto pending = std::make_shared<Pending>();
  std::weak_ptr<WxDlgPresenter> weak = weak_from_this();
  wxTheApp->CallAfter([pending, weak, fn = std::move(fn), fallback] {
    {
      std::lock_guard lk(pending->m);
      if (pending->abandoned) return;
    }
    auto self = weak.lock();
    int r = (self && !self->shut_down_) ? fn() : fallback;
    {
      std::lock_guard lk(pending->m);
      pending->result = r;
    }
    pending->cv.notify_all();
  });
  std::unique_lock lk(pending->m);
  while (!pending->result) {
    pending->cv.wait_for(lk, std::chrono::milliseconds(20));
    if (pending->result) break;
    if (shut_down_) {
      pending->abandoned = true;
      return fallback;
    }
    if (auto state = current_stop_state(); state && state->forced_stop_requested()) {
      // A forced stop must not hang on an unanswered box.
      pending->abandoned = true;
      lk.unlock();
      stop_point();
      return fallback;
    }
  }
  return *pending->result;
}

int WxDlgPresenter::show_box_(void* parent, std::string_view title, std::string_view msg, long style) {
  wxString wx_title = to_wx(title), wx_msg = to_wx(msg);
  return run_on_gui_(
      [this, parent, wx_title, wx_msg, style] {
        wxWindow* owner = static_cast<wxWindow*>(parent);
        if (!owner && wxTheApp) owner = wxTheApp->GetTopWindow();
        wxMessageDialog dlg(owner, wx_msg, wx_title, style);
        ModalRunner runner;
        {
          std::lock_guard lk(runner_mutex_);
          runner = runner_;
        }
        return runner ? runner(dlg) : dlg.ShowModal();
      },
      wxID_CANCEL);
}

void WxDlgPresenter::show_message(void* parent, std::string_view title, std::string_view msg, DlgIcon icon) {
  show_box_(parent, title, msg, wxOK | icon_style(icon));
}

bool WxDlgPresenter::ask_yes_no(void* parent, std::string_view title, std::string_view msg, bool default_yes) {
  if (shut_down_ || !wxTheApp) return default_yes;
  int r = show_box_(parent, title, msg, wxYES_NO | wxICON_QUESTION | (default_yes ? wxYES_DEFAULT : wxNO_DEFAULT));
  if (r == wxID_CANCEL) return default_yes;  // never shown
  return r == wxID_YES;
}

bool WxDlgPresenter::ask_yes_no_cancel(void* parent, std::string_view title, std::string_view msg) {
  if (shut_down_ || !wxTheApp) return false;
  return show_box_(parent, title, msg, wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_INFORMATION) == wxID_YES;
}

void WxDlgPresenter::create_busy_(int token, const std::string& msg) {
  if (shut_down_) return;
  busy_[token] = std::make_unique<wxBusyInfo>(wxString::FromUTF8(msg));
}

void WxDlgPresenter::destroy_busy_(int token) { busy_.erase(token); }

int WxDlgPresenter::show_busy(std::string_view msg) {
  int token = next_token_++;
  if (shut_down_ || !wxTheApp) return token;
  std::string text(msg);
  if (wxThread::IsMain()) {
    create_busy_(token, text);
  } else {
    std::weak_ptr<WxDlgPresenter> weak = weak_from_this();
    wxTheApp->CallAfter([weak, token, text] {
      if (auto self = weak.lock()) self->create_busy_(token, text);
    });
  }
  return token;
}

void WxDlgPresenter::hide_busy(int token) {
  if (!wxTheApp) return;
  if (wxThread::IsMain()) {
    destroy_busy_(token);
  } else {
    std::weak_ptr<WxDlgPresenter> weak = weak_from_this();
    wxTheApp->CallAfter([weak, token] {
      if (auto self = weak.lock()) self->destroy_busy_(token);
    });
  }
}

namespace {
std::mutex g_installed_mutex;
std::shared_ptr<WxDlgPresenter> g_installed;
}  // namespace

std::shared_ptr<WxDlgPresenter> install_wx_dlg_presenter() {
  std::lock_guard lk(g_installed_mutex);
  if (!g_installed) {
    g_installed = std::make_shared<WxDlgPresenter>();
    set_dlg_presenter(g_installed);
  }
  return g_installed;
}

void uninstall_wx_dlg_presenter() {
  std::shared_ptr<WxDlgPresenter> p;
  {
    std::lock_guard lk(g_installed_mutex);
    p = std::move(g_installed);
  }
  if (!p) return;
  p->shut_down();
  set_dlg_presenter(nullptr);
}

}  // namespace ombrix
