#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <atomic>
#include <future>
#include <thread>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "tests/gui_spine/gui_spine_support.hpp"
#include "ui/common/wx_dlg_presenter.hpp"

using namespace ombrix;
using gui_spine::run_main_loop;

namespace {

// What a box looked like when it was shown.
struct Seen {
  bool on_gui_thread = false;
  bool worker_still_waiting = false;
  bool logged_before_close = false;
  wxString title, message;
  long style = 0;
};

class DlgPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    presenter_ = install_wx_dlg_presenter();
    // Without a main window, deleting a box would count as the last window
    // going and end the loop before the worker has its answer.
    wxTheApp->SetExitOnFrameDelete(false);
  }
  void TearDown() override {
    presenter_->set_modal_runner(nullptr);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->SetExitOnFrameDelete(true);
  }

  // Answers every box with `answer` and records it.
  void answer_with(int answer, std::atomic<bool>* worker_returned = nullptr, const char* log_text = nullptr) {
    presenter_->set_modal_runner([this, answer, worker_returned, log_text](wxDialog& dlg) {
      auto& box = dynamic_cast<wxMessageDialog&>(dlg);
      seen_.on_gui_thread = wxThread::IsMain();
      seen_.worker_still_waiting = worker_returned && !worker_returned->load();
      seen_.logged_before_close = log_text && cap_.contains(log_text);
      seen_.title = box.GetTitle();
      seen_.message = box.GetMessage();
      seen_.style = box.GetMessageDialogStyle();
      ++shown_;
      return answer;
    });
  }

  std::shared_ptr<WxDlgPresenter> presenter_;
  log::ScopedCapture cap_;
  Seen seen_;
  int shown_ = 0;
};

// Runs `fn` on a worker while the main loop runs, and leaves the loop when
// the worker is done.
template <class F>
auto on_worker(F fn) {
  std::promise<decltype(fn())> result;
  auto future = result.get_future();
  std::thread worker([&] {
    try {
      result.set_value(fn());
    } catch (...) {
      result.set_exception(std::current_exception());
    }
    wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
  });
  bool in_time = run_main_loop();
  worker.join();
  EXPECT_TRUE(in_time) << "the worker's box was not answered";
  return future.get();
}

}  // namespace

// A yes/no question from a worker is shown on the GUI thread while the worker
// waits, with the question icon and No as default unless Yes is asked for.
TEST_F(DlgPresenterTest, WorkerQuestionIsAskedOnGuiThread) {
  struct Case {
    int answer;
    bool default_yes;
    bool expected;
  };
  for (const Case& c : {Case{wxID_YES, false, true}, Case{wxID_NO, true, false}}) {
    std::atomic<bool> returned{false};
    answer_with(c.answer, &returned);
    bool got = on_worker([&] {
      bool r = Dlg().yesno("Overwrite the file?", "Confirm", c.default_yes);
      returned = true;
      return r;
    });
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(seen_.on_gui_thread);
    EXPECT_TRUE(seen_.worker_still_waiting);
    EXPECT_EQ(seen_.title, "Confirm");
    EXPECT_EQ(seen_.message, "Overwrite the file?");
    EXPECT_TRUE(seen_.style & wxYES_NO);
    EXPECT_TRUE(seen_.style & wxICON_QUESTION);
    EXPECT_EQ(bool(seen_.style & wxNO_DEFAULT), !c.default_yes);
  }
}

// Warning, info and error boxes carry their title and icon, and the message
// reaches the log only after the box was closed.
TEST_F(DlgPresenterTest, BoxesFromWorkerLogAfterClose) {
  struct Case {
    void (Dlg::*call)(std::string_view);
    const char* title;
    long icon;
    spdlog::level::level_enum level;
  };
  const Case cases[] = {
      {&Dlg::warning, "Warning", wxICON_WARNING, spdlog::level::warn},
      {&Dlg::info, "Info", wxICON_INFORMATION, spdlog::level::debug},
      {&Dlg::error, "Error", wxICON_ERROR, spdlog::level::err},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string text = std::string("box text for ") + c.title;
    answer_with(wxID_OK, nullptr, text.c_str());
    on_worker([&] {
      (Dlg().*c.call)(text);
      return 0;
    });
    EXPECT_TRUE(seen_.on_gui_thread);
    EXPECT_FALSE(seen_.logged_before_close);
    EXPECT_EQ(seen_.title, c.title);
    EXPECT_TRUE(seen_.style & c.icon);
    bool logged = false;
    for (const auto& r : cap_.sink().records()) logged |= r.message == text && r.level == c.level;
    EXPECT_TRUE(logged);
  }
}

// A worker stopped by force while its box is still unanswered unwinds, and
// the box it no longer waits for is never shown.
TEST_F(DlgPresenterTest, ForcedStopWhileWaitingUnwindsWorker) {
  answer_with(wxID_YES);
  auto state = std::make_shared<StopState>();
  std::atomic<bool> unwound{false};
  std::thread worker([&] {
    StopScope scope(state);
    try {
      Dlg().yesno("Never answered");
    } catch (const ForcedStop&) {
      unwound = true;
    }
  });
  // The GUI thread is busy elsewhere (not running the loop) when the stop comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  state->request_forced_stop();
  worker.join();
  EXPECT_TRUE(unwound);
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(shown_, 0);
}

// A busy window asked for by a worker is posted to the GUI thread without
// waiting, and removed again when the worker's scope ends.
TEST_F(DlgPresenterTest, BusyWindowFromWorkerIsPosted) {
  std::promise<void> shown_request, release;
  auto release_future = release.get_future();
  std::thread worker([&] {
    BusyContext busy("Working on it...");
    shown_request.set_value();
    release_future.wait();
  });
  shown_request.get_future().wait();
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(presenter_->busy_count(), 1u);
  release.set_value();
  worker.join();
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(presenter_->busy_count(), 0u);
}

// On the GUI thread a busy window shows and goes with its scope directly.
TEST_F(DlgPresenterTest, BusyWindowOnGuiThreadFollowsScope) {
  {
    BusyContext busy("Searching for all connected interfaces. Please wait...");
    EXPECT_EQ(presenter_->busy_count(), 1u);
  }
  EXPECT_EQ(presenter_->busy_count(), 0u);
}
