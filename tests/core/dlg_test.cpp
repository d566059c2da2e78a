#include "OmbrixLib/dlg.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ombrix;

namespace {

// What happened to a presenter, kept apart from it so that it can still be
// read once the presenter is gone.
struct Record {
  std::mutex m;
  std::condition_variable cv;
  bool in_call = false;
  bool answer_given = false;
  bool destroyed = false;
  bool destroyed_during_call = false;
  std::vector<std::string> events;

  void note(const std::string& e) {
    std::lock_guard lk(m);
    events.push_back(e);
  }
};

// A presenter whose question is answered only when the test says so: the
// person at the screen is slow.
class SlowPresenter final : public DlgPresenter {
 public:
  explicit SlowPresenter(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  ~SlowPresenter() override {
    std::lock_guard lk(record_->m);
    record_->destroyed = true;
    record_->destroyed_during_call = record_->in_call;
  }

  void show_message(void*, std::string_view, std::string_view, DlgIcon) override {}
  bool ask_yes_no(void*, std::string_view, std::string_view, bool) override {
    auto record = record_;  // the wait below must not need this object
    std::unique_lock lk(record->m);
    record->in_call = true;
    record->cv.notify_all();
    record->cv.wait(lk, [&] { return record->answer_given; });
    record->in_call = false;
    return true;
  }
  int show_busy(std::string_view msg) override {
    record_->note("busy " + std::string(msg));
    return 7;
  }
  void hide_busy(int token) override { record_->note("busy end " + std::to_string(token)); }

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace

// A worker waiting for an answer keeps the presenter it asked alive: the GUI
// dropping that presenter meanwhile (as it does when the window goes) frees
// it only after the worker's call has returned with the answer.
TEST(DlgPresenter, DroppedWhileWorkerWaitsForAnswer) {
  auto record = std::make_shared<Record>();
  set_dlg_presenter(std::make_shared<SlowPresenter>(record));
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = Dlg().yesno("Erase the fixture's firmware?") ? 1 : 0; });
  {
    std::unique_lock lk(record->m);
    ASSERT_TRUE(record->cv.wait_for(lk, std::chrono::seconds(5), [&] { return record->in_call; }));
  }

  set_dlg_presenter(nullptr);
  {
    std::lock_guard lk(record->m);
    EXPECT_FALSE(record->destroyed) << "the presenter went while a worker waited in it";
    record->answer_given = true;
  }
  record->cv.notify_all();
  worker.join();

  EXPECT_EQ(answer, 1);
  std::lock_guard lk(record->m);
  EXPECT_TRUE(record->destroyed);
  EXPECT_FALSE(record->destroyed_during_call);
}

// A busy window goes away through the presenter that showed it, even when
// another presenter took over while it was shown.
TEST(DlgPresenter, BusyWindowEndsWhereItWasShown) {
  auto shown_on = std::make_shared<Record>();
  auto later = std::make_shared<Record>();
  set_dlg_presenter(std::make_shared<SlowPresenter>(shown_on));
  {
    BusyContext busy("Waiting for operation to finish...");
    set_dlg_presenter(std::make_shared<SlowPresenter>(later));
  }
  set_dlg_presenter(nullptr);
  EXPECT_EQ(shown_on->events, (std::vector<std::string>{"busy Waiting for operation to finish...", "busy end 7"}));
  EXPECT_TRUE(later->events.empty());
  EXPECT_TRUE(shown_on->destroyed);
}
