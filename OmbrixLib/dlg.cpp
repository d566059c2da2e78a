#include "OmbrixLib/dlg.hpp"

#include <atomic>
#include <mutex>

namespace ombrix {
namespace {

class HeadlessPresenter final : public DlgPresenter {
 public:
  void show_message(void*, std::string_view title, std::string_view msg, DlgIcon) override {
    log::get("Dlg")->debug("[{}] {}", title, msg);
  }
  bool ask_yes_no(void*, std::string_view title, std::string_view msg, bool default_yes) override {
    log::get("Dlg")->debug("[{}] {} -> {}", title, msg, default_yes ? "Yes" : "No");
    return default_yes;
  }
  int show_busy(std::string_view) override { return next_++; }
  void hide_busy(int) override {}

 private:
  std::atomic<int> next_{1};
};

std::mutex g_mutex;
std::shared_ptr<DlgPresenter> g_presenter = std::make_shared<HeadlessPresenter>();

}  // namespace

std::shared_ptr<DlgPresenter> dlg_presenter() {
  std::lock_guard lk(g_mutex);
  return g_presenter;
}

void set_dlg_presenter(std::shared_ptr<DlgPresenter> presenter) {
  std::lock_guard lk(g_mutex);
  g_presenter = presenter ? std::move(presenter) : std::make_shared<HeadlessPresenter>();
}

Dlg::Dlg(void* parent) : parent_(parent), logger_(log::get("Dlg")) {}

void Dlg::showmsgbox(std::string_view title, std::string_view msg, DlgIcon icon) {
  dlg_presenter()->show_message(parent_, title, msg, icon);
}

void Dlg::warning(std::string_view msg) {
  showmsgbox("Warning", msg, DlgIcon::Warning);
  logger_->warn("{}", msg);
}

void Dlg::info(std::string_view msg) {
  showmsgbox("Info", msg, DlgIcon::Information);
  logger_->debug("{}", msg);
}

void Dlg::error(std::string_view msg) {
  showmsgbox("Error", msg, DlgIcon::Error);
  logger_->error("{}", msg);
}

bool Dlg::yesno(std::string_view msg, std::string_view title, bool default_select) {
  return dlg_presenter()->ask_yes_no(parent_, title, msg, default_select);
}

bool Dlg::yes_no_cancel(std::string_view msg, std::string_view title) {
  logger_->debug("{}", msg);
  return dlg_presenter()->ask_yes_no_cancel(parent_, title, msg);
}

BusyContext::BusyContext(std::string_view message)
    : presenter_(dlg_presenter()), token_(presenter_->show_busy(message)) {}
BusyContext::~BusyContext() { presenter_->hide_busy(token_); }

}  // namespace ombrix
