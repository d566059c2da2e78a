#pragma once
// A presenter for tests: every box the library shows is recorded as
// "title: text" and every question as "question title: text", so a test
// checks what the user was told. Boxes come from worker threads too.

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
  int show_busy(std::string_view) override { return 1; }
  void hide_busy(int) override {}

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
  std::vector<std::string> boxes_;
  std::optional<bool> answer_;
};

}  // namespace ombrix::test
