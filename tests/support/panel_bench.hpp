#pragma once
// The shown main window the panel suites drive: a frame of one edition with
// a presenter that records the boxes, switching the backend to a declared
// interface, and opening a panel from its menu entry (the last two also as
// functions, for a bench with a presenter of its own). A suite's bench derives
// from it and opens the window where its own set-up needs it (after a
// working folder or the edition is set); a bench that owns a simulator or a
// folder closes the window first in its own destructor, so the interface is
// let go before its port disappears.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "header.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_pane.hpp"

namespace ombrix::test::gui {

// Rescans the interface kinds asked for and switches the backend to the last
// listed entry that `wanted` accepts; waits until it is active.
inline void select_interface(bool enttec, bool vantrel, const std::function<bool(const Network&)>& wanted) {
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(enttec, false, vantrel, false);
  const auto& list = backend.network_list();
  std::size_t index = list.size();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].network && wanted(*list[i].network)) index = i;
  ASSERT_LT(index, list.size()) << "the declared interface is listed";
  auto chosen = list[index].network;
  backend.set_network(static_cast<int>(index));
  ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() == chosen; }));
}

inline void select_mk2() {
  select_interface(true, false, [](const Network& n) { return n.get_interface_type() == "DMX USB PRO MK2"; });
}

// Chooses a menu entry of `frame` and waits until its panel is shown.
inline void open_panel(MainFrame* frame, int id) {
  ASSERT_TRUE(frame->ProcessCommand(id));
  auto* pane = frame->main_pane();
  ASSERT_TRUE(pump_all_until([&] {
    auto* p = pane->current_panel();
    return p && p == pane->cached_panel(id) && p->IsShown();
  })) << "panel " << id << " did not open";
  settle(std::chrono::milliseconds(100));
}

class PanelBench : public ::testing::Test {
 protected:
  ~PanelBench() override { close_window(); }

  // Shows the main window; boxes that ask get `answer` unless a test says
  // otherwise.
  void open_window(BuildType edition, const std::string& title, bool answer, wxSize size = wxSize(1600, 1000)) {
    auto* f = new MainFrame(title, edition, false);
    frame_ = f;
    window_open_ = true;
    presenter_->answer(answer);
    set_dlg_presenter(presenter_);
    wxTheApp->SetTopWindow(f);
    f->SetSize(0, 0, size.GetWidth(), size.GetHeight());
    f->Show();
    settle(std::chrono::milliseconds(200));
  }

  // Destroys the window and drops the interface; once only.
  void close_window() {
    if (!window_open_) return;
    window_open_ = false;
    if (frame_) frame_->Destroy();
    settle(std::chrono::milliseconds(100));
    auto& backend = OmbrixBackend::instance();
    backend.update_network_list(false, false, false, false);
    backend.set_network(0);
    pump_all_until([&] { return !backend.switching(); });
    set_dlg_presenter(nullptr);
  }

  MainFrame* frame() const { return frame_.get(); }

  void select_interface(bool enttec, bool vantrel, const std::function<bool(const Network&)>& wanted) {
    gui::select_interface(enttec, vantrel, wanted);
  }
  void select_mk2() { gui::select_mk2(); }
  void open_panel(int id) { gui::open_panel(frame(), id); }
  template <class Panel>
  Panel* panel(int id) {
    return dynamic_cast<Panel*>(frame()->main_pane()->cached_panel(id));
  }
  wxWindow* current_panel() { return frame()->main_pane()->current_panel(); }
  std::shared_ptr<Network> network() { return OmbrixBackend::instance().network(); }

  std::shared_ptr<BoxRecorder> presenter_ = std::make_shared<BoxRecorder>();

 private:
  wxWeakRef<MainFrame> frame_;
  bool window_open_ = false;
};

}  // namespace ombrix::test::gui
