#pragma once
// Message boxes and busy windows usable from any thread. The library speaks
// to a presenter; the GUI installs one that shows real boxes on the GUI
// thread (a worker waits until its box is closed). Without a GUI the boxes
// only reach the log and yes/no questions take their default.

#include <memory>
#include <string>
#include <string_view>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

enum class DlgIcon { Information, Warning, Error, Question };

class DlgPresenter {
 public:
  virtual ~DlgPresenter() = default;
  // Modal box with OK. `parent` is an opaque GUI window handle (may be null).
  virtual void show_message(void* parent, std::string_view title, std::string_view msg, DlgIcon icon) = 0;
  // Modal Yes/No box; true only for Yes.
  virtual bool ask_yes_no(void* parent, std::string_view title, std::string_view msg, bool default_yes) = 0;
  // Modal Yes/No/Cancel box with Cancel the default; true only for Yes.
  // Presenters without such a box ask Yes/No with No the default.
  virtual bool ask_yes_no_cancel(void* parent, std::string_view title, std::string_view msg) {
    return ask_yes_no(parent, title, msg, false);
  }
  // Busy window shown from show_busy until hide_busy with the same token.
  virtual int show_busy(std::string_view msg) = 0;
  virtual void hide_busy(int token) = 0;
};

// The presenter in use; a headless one until the GUI installs its own. A
// caller holds it for as long as its call runs: a worker may wait in a box
// while the GUI replaces or drops the presenter, and the one it waits in
// must stay alive until the call returns.
std::shared_ptr<DlgPresenter> dlg_presenter();
void set_dlg_presenter(std::shared_ptr<DlgPresenter> presenter);

class Dlg {
 public:
  explicit Dlg(void* parent = nullptr);
  void showmsgbox(std::string_view title, std::string_view msg, DlgIcon icon = DlgIcon::Information);
  void warning(std::string_view msg);  // "Warning" box, then msg at WARNING
  void info(std::string_view msg);     // "Info" box, then msg at DEBUG
  void error(std::string_view msg);    // "Error" box, then msg at ERROR
  bool yesno(std::string_view msg, std::string_view title = "Info", bool default_select = false);
  // Yes, No and Cancel (the default); only Yes is true. The question is
  // logged at DEBUG.
  bool yes_no_cancel(std::string_view msg, std::string_view title = "");
  void* parent() const { return parent_; }

 private:
  void* parent_;
  log::Logger logger_;
};

// Shows a busy window for the life of the scope.
class BusyContext {
 public:
  explicit BusyContext(std::string_view message);
  ~BusyContext();
  BusyContext(const BusyContext&) = delete;
  BusyContext& operator=(const BusyContext&) = delete;

 private:
  // The window goes where it was shown, even if the presenter changed.
  std::shared_ptr<DlgPresenter> presenter_;
  int token_;
};

}  // namespace ombrix
