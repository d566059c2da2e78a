#include "tests/gui_setpanels/setpanels_support.hpp"

#include "OmbrixLib/fixture_keys.hpp"
#include "header.hpp"

namespace gui_setpanels {


SetPanelBench::SetPanelBench()
    : folder_(ombrix::test::wx::make_temp_dir("gui_setpanels")), old_cwd_(std::filesystem::current_path()) {
  // The fixtures' unlock key is found beside the build; the panels then
  // work in a folder of the test's own.
  if (!ombrix::FixtureKeys::pass_phrase_obfuscate())
    ombrix::FixtureKeys::set_pass_phrase_obfuscate(
        ombrix::FixtureKeys::load(std::filesystem::path(OMBRIX_BINARY_DIR) / ombrix::FixtureKeys::FILE_NAME));
  std::filesystem::current_path(folder_);
  // The edition decides which configuration sections exist.
  previous_build_ = ombrix::AppConfig::get_build();
  ombrix::AppConfig::set_build(ombrix::BuildType::ENGINEERING);
  open_window(ombrix::BuildType::ENGINEERING, "OmbrixTool - setting panels under test", true);
}

SetPanelBench::~SetPanelBench() {
  close_window();
  sim_.reset();
  ombrix::AppConfig::set_build(previous_build_);
  std::filesystem::current_path(old_cwd_);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void SetPanelBench::start_line(int count, std::vector<std::string> extra) {
  std::vector<std::string> args{"--fixtures", std::to_string(count)};
  args.insert(args.end(), extra.begin(), extra.end());
  sim_ = std::make_unique<SimWidget>(mk2_port(), args);
  ASSERT_TRUE(sim_->ok());
  ASSERT_EQ(sim_->uids().size(), static_cast<std::size_t>(count));
  select_mk2();
}

bool SetPanelBench::saw_box(const std::string& prefix) {
  for (const auto& b : presenter_->boxes())
    if (b.rfind(prefix, 0) == 0) return true;
  return false;
}

void SetPanelBench::save_shot(const std::string& name) {
  auto out = artifacts_dir() / "gui_panels" / name;
  EXPECT_TRUE(save_screenshot(frame(), out)) << out;
}

}  // namespace gui_setpanels
