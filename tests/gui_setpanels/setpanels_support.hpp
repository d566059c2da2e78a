#pragma once
// What the setting-panel tests share: a shown main window of the engineering
// edition with a recording presenter, a simulated Mk2 line of eight fixtures
// selected as the interface, fixture-side reads over RDM that bypass the
// panels, and a working folder of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/device.hpp"
#include "tests/support/panel_bench.hpp"
#include "header.hpp"
#include "ui/main/main_frame.hpp"

namespace gui_setpanels {

using namespace ombrix::test::gui;

class SetPanelBench : public PanelBench {
 protected:
  SetPanelBench();
  ~SetPanelBench() override;

  // The test's own folder, also the working folder while it runs (the
  // panels write their files there).
  const std::filesystem::path& folder() const { return folder_; }
  // Starts a line of `count` fixtures (plus `extra` simulator options),
  // rescans and switches to it; waits until it is active.
  void start_line(int count = 8, std::vector<std::string> extra = {});
  const std::vector<std::string>& uids() const { return sim_->uids(); }
  // Runs `fn` with a fixture object of the test's own, off the GUI thread.
  template <class Fn>
  auto on_fixture(const std::string& uid, Fn fn) {
    auto nwk = network();
    return off_gui([nwk, uid, fn] {
      auto parsed = ombrix::parse_uid_text(uid);
      ombrix::Bytes b(parsed->begin(), parsed->end());
      auto d = fixture_side(*nwk, b);
      return fn(*d);
    });
  }
  bool saw_box(const std::string& prefix);
  void save_shot(const std::string& name);

 private:
  std::filesystem::path folder_;
  std::filesystem::path old_cwd_;
  std::unique_ptr<SimWidget> sim_;
  ombrix::BuildType previous_build_{};
};

}  // namespace gui_setpanels
