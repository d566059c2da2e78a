#pragma once
// Real message boxes and busy windows for Dlg and BusyContext. Boxes are
// always shown on the GUI thread: a worker's request is handed over with
// CallAfter and the worker waits for the answer (it can still be stopped by
// force while it waits). Busy windows from a worker are posted without
// waiting.

#include <wx/dialog.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "OmbrixLib/dlg.hpp"

class wxBusyInfo;

namespace ombrix {

class WxDlgPresenter final : public DlgPresenter, public std::enable_shared_from_this<WxDlgPresenter> {
 public:
  // Shows a built dialog modally and returns its result code. Tests put in
  // one that answers without a person; the default is ShowModal.
  using ModalRunner = std::function<int(wxDialog&)>;

  WxDlgPresenter();
  ~WxDlgPresenter() override;

  void show_message(void* parent, std::string_view title, std::string_view msg, DlgIcon icon) override;
  bool ask_yes_no(void* parent, std::string_view title, std::string_view msg, bool default_yes) override;
  bool ask_yes_no_cancel(void* parent, std::string_view title, std::string_view msg) override;
  int show_busy(std::string_view msg) override;
  void hide_busy(int token) override;

  void set_modal_runner(ModalRunner runner);

  // The GUI is going away: waiting workers get the default answer and
  // nothing new is shown.
  void shut_down();
  bool is_shut_down() const { return shut_down_.load(); }
  // Busy windows shown now (GUI thread).
  size_t busy_count() const { return busy_.size(); }

 private:
  int show_box_(void* parent, std::string_view title, std::string_view msg, long style);
  int run_on_gui_(std::function<int()> fn, int fallback);
  void create_busy_(int token, const std::string& msg);
  void destroy_busy_(int token);

  std::atomic<bool> shut_down_{false};
  std::atomic<int> next_token_{1};
  std::mutex runner_mutex_;
  ModalRunner runner_;
  // Busy windows by token; GUI thread only.
  std::map<int, std::unique_ptr<wxBusyInfo>> busy_;
};

// Installs a WxDlgPresenter as the process's presenter (once) and returns it.
std::shared_ptr<WxDlgPresenter> install_wx_dlg_presenter();
// Before the toolkit shuts down: closes busy windows, answers waiting
// workers with defaults and puts the headless presenter back.
void uninstall_wx_dlg_presenter();

}  // namespace ombrix
