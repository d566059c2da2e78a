#pragma once
// A presenter for tests: every box the library shows is recorded as
// "title: text" and every question as "question title: text", so a test
// checks what the user was told. Boxes come from worker threads too.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixLib/dlg.hpp"

namespace ombrix::test {

class BoxRecorder : public DlgPresenter {
 public:
  void show_message(void*, std::string_view title, std::string_view msg, DlgIcon) override {
    add(std::string(title) + ": " + std::string(msg));
  }
  bool ask_yes_no(void*, std::string_view title, std::string_view msg, bool default_yes) override {
    add("question " + std::string(title) + ": " + std::string(msg));
    std::lock_guard lk(m_);
    return answer_.value_or(default_yes);
  }
  // A busy window opens where long work begins: one whose text starts with
  // the held prefix keeps its worker there until release_busy(), so a test
  // can act while that work is under way.
  int show_busy(std::string_view msg) override {
    std::unique_lock lk(m_);
    if (hold_ && msg.substr(0, hold_->size()) == *hold_) {
      held_ = true;
      cv_.notify_all();
      cv_.wait(lk, [this] { return !hold_; });
    }
    return 1;
  }
  void hide_busy(int) override {}

  void hold_busy(std::string prefix) {
    std::lock_guard lk(m_);
    hold_ = std::move(prefix);
    held_ = false;
  }
  // A worker waits in the held busy window.
  bool busy_held() {
    std::lock_guard lk(m_);
    return held_ && hold_;
  }
  void release_busy() {
    {
      std::lock_guard lk(m_);
      hold_.reset();
    }
    cv_.notify_all();
  }

  // How questions are answered from now on; by default, with their default.
  void answer(bool yes) {
    std::lock_guard lk(m_);
    answer_ = yes;
  }
  std::vector<std::string> boxes() {
    std::lock_guard lk(m_);
    return boxes_;
  }
  void forget() {
    std::lock_guard lk(m_);
    boxes_.clear();
  }

 private:
  void add(std::string box) {
    std::lock_guard lk(m_);
    boxes_.push_back(std::move(box));
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> boxes_;
  std::optional<bool> answer_;
  std::optional<std::string> hold_;
  bool held_ = false;
};

}  // namespace ombrix::test
