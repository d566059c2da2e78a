#include "ui/main/main_pane.hpp"

#include <wx/app.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "backend/ombrix_backend.hpp"
#include "platform/memory.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/menu_items.hpp"

namespace ombrix {

struct MainPane::SwitchState {
  explicit SwitchState(MainPane* p) : pane(p), logger(log::get("MainPane")) {}

  std::mutex switch_lock;  // one switch at a time, in arrival order
  mutable std::mutex m;    // guards the four fields below
  std::optional<int> current_panel_id;
  OmbrixPanel* panel = nullptr;
  std::optional<OmbrixThread> switch_thread;
  // Every switch worker not yet seen ended: the pane waits for them all
  // before its panels go, since each holds panels it is about to use.
  std::vector<OmbrixThread> switch_threads;

  MainPane* pane;  // GUI thread only; null once the pane is gone
  std::atomic<bool> alive{true};
  log::Logger logger;

  OmbrixPanel* current() const {
    std::lock_guard lk(m);
    return panel;
  }
};

// The switch worker's window operations run on the GUI thread, and the worker
// waits for each, because their order matters. The wait is a stop point, so
// the exit routine can still stop a worker whose GUI thread has gone quiet.
// False when the pane is gone.
bool MainPane::run_on_gui_and_wait_(const std::shared_ptr<SwitchState>& s, PaneCall fn) {
  if (wxThread::IsMain()) {
    if (!s->pane) return false;
    fn(*s->pane);
    return true;
  }
  struct Call {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
  };
  auto call = std::make_shared<Call>();
  if (!wxTheApp || !s->alive) return false;
  wxTheApp->CallAfter([s, call, fn = std::move(fn)] {
    bool ran = false;
    // Whatever happens inside, the worker must hear that the call is over.
    struct Done {
      Call& c;
      bool& ran;
      ~Done() {
        {
          std::lock_guard lk(c.m);
          c.done = true;
          c.ran = ran;
        }
        c.cv.notify_all();
      }
    } done{*call, ran};
    if (s->pane) {
      fn(*s->pane);
      ran = true;
    }
  });
  std::unique_lock lk(call->m);
  while (!call->done) {
    if (!s->alive) return false;
    process_clock().wait_until(lk, call->cv, process_clock().now() + std::chrono::milliseconds(20),
                               [&] { return call->done; });
    if (!call->done) {
      lk.unlock();
      stop_point();
      lk.lock();
    }
  }
  return call->ran;
}

void MainPane::post_to_gui_(const std::shared_ptr<SwitchState>& s, PaneCall fn) {
  if (!wxTheApp || !s->alive) return;
  wxTheApp->CallAfter([s, fn = std::move(fn)] {
    if (s->pane) fn(*s->pane);
  });
}

MainPane::MainPane(wxWindow* parent, BuildType build_type, bool build_dev)
    : wxPanel(parent, wxID_ANY),
      logger_(log::get("MainPane")),
      build_type_(build_type),
      sizer_(new wxBoxSizer(wxVERTICAL)),
      state_(std::make_shared<SwitchState>(this)) {
  backend_panel_ = new WxBackendPanel(this);
  sizer_->Add(backend_panel_, 0, wxEXPAND | wxTOP | wxBOTTOM, 6);
  SetSizer(sizer_);
  OmbrixBackend::instance().set_backend_panel(backend_panel_);
  trim_timer_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { platform::release_free_memory(); });

  panel_map_ = default_panel_mapping();

  if (build_dev) switch_to_panel(MENU_ITEM_INFO::get().ID_APP_FIXLIST);
}

MainPane::~MainPane() {
  // The panels are destroyed right after this body, and a switch worker
  // (closing one, or queued to show one) holds them: every worker ends
  // first. Waits for the GUI thread give up once the pane is marked gone,
  // and the forced stop ends a close that waits in a box.
  state_->alive = false;
  std::vector<OmbrixThread> workers;
  {
    std::lock_guard lk(state_->m);
    workers = state_->switch_threads;
  }
  for (auto& w : workers) w.stop_state()->request_forced_stop();
  for (auto& w : workers) w.join();
  state_->pane = nullptr;
  std::lock_guard lk(state_->m);
  state_->panel = nullptr;  // the panels go with the pane
  state_->current_panel_id.reset();
  state_->switch_threads.clear();
}

void MainPane::register_panel(int id, PanelMapping mapping) { panel_map_[id] = std::move(mapping); }

std::optional<int> MainPane::current_panel_id() const {
  std::lock_guard lk(state_->m);
  return state_->current_panel_id;
}

OmbrixPanel* MainPane::current_panel() const { return state_->current(); }

std::optional<OmbrixThread> MainPane::last_switch_thread() const {
  std::lock_guard lk(state_->m);
  return state_->switch_thread;
}

OmbrixPanel* MainPane::cached_panel(int id) const {
  auto it = panel_cache_.find(id);
  return it == panel_cache_.end() ? nullptr : it->second;
}

void MainPane::switch_panel(wxCommandEvent& event) { switch_to_panel(event.GetId()); }

void MainPane::switch_to_panel(int id) {
  if (current_panel_id() == id) return;  // the panel is shown (or on its way)

  auto entry = panel_map_.find(id);
  if (entry == panel_map_.end()) {
    logger_->error("No panel mapping found for event ID {}", id);
    return;
  }

  OmbrixPanel* next = cached_panel(id);
  if (!next) {
    try {
      next = entry->second.create(this);
    } catch (const std::exception& e) {
      // A panel whose settings are missing is not shown; the next choice of
      // its item tries again.
      logger_->error("Unable to build {}: {}", entry->second.class_name, e.what());
      Dlg(this).error(e.what());
      return;
    }
    // Not in the layout until it is opened; hidden, it covers nothing.
    next->Hide();
    panel_cache_[id] = next;
  }

  OmbrixThread worker([state = state_, id, next] { run_switch_(state, id, next); });
  std::lock_guard lk(state_->m);
  std::erase_if(state_->switch_threads, [](const OmbrixThread& t) { return !t.is_alive(); });
  state_->switch_threads.push_back(worker);
  state_->switch_thread = worker;
  worker.start();
}

void MainPane::run_switch_(const std::shared_ptr<SwitchState>& s, int id, OmbrixPanel* next) {
  std::lock_guard switching(s->switch_lock);
  if (!s->alive) return;  // queued behind a switch that outlasted the window

  if (OmbrixPanel* current = s->current()) {
    if (!run_on_gui_and_wait_(s, [current](MainPane&) { current->Disable(); })) return;
    bool closed = false;
    try {
      closed = current->close(true);
    } catch (...) {
      // The worker ends here (a failed close or a forced stop); the panel
      // must not stay greyed out.
      post_to_gui_(s, [current](MainPane&) { current->Enable(); });
      throw;
    }
    if (!closed) {
      run_on_gui_and_wait_(s, [current](MainPane&) { current->Enable(); });
      s->logger->error("Unable to close current panel");
      return;
    }
    bool pane_alive = run_on_gui_and_wait_(s, [current](MainPane& pane) {
      current->Hide();
      current->Enable();
      pane.sizer_->Detach(current);
    });
    if (!pane_alive) return;
    std::lock_guard lk(s->m);
    s->panel = nullptr;
  }

  {
    std::lock_guard lk(s->m);
    s->panel = next;
    s->current_panel_id = id;
  }
  s->logger->info("Switching panel to {}", next->title());
  post_to_gui_(s, [](MainPane& pane) { pane.open_current_panel_(); });
}

bool MainPane::open_current_panel_() {
  OmbrixPanel* panel = current_panel();
  if (!panel) return false;  // a later switch is between its close and its open
  if (!panel->open()) {
    logger_->error("Unable to open panel");
    std::lock_guard lk(state_->m);
    state_->current_panel_id.reset();
    return false;
  }
  // Two switches to the same panel both end here; it goes in once.
  if (!sizer_->GetItem(panel)) sizer_->Add(panel, 1, wxEXPAND);
  panel->SendSizeEvent();
  panel->Show();
  panel->Layout();
  Layout();
  trim_timer_.StartOnce(2000);
  return true;
}

}  // namespace ombrix
