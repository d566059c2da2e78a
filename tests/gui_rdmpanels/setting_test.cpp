// The Settings panel's upload and download, driven through its real
// controls: an upload applies all its sections or none, and a refused one
// names the section and the key and leaves configs.json byte for byte as it
// was; a download writes the chosen sections to Default_Templates.json.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "tests/gui_rdmpanels/rdmpanels_support.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/settings/setting.hpp"

using namespace ombrix;
using namespace gui_rdmpanels;
using namespace std::chrono_literals;

namespace {

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SettingTest : public RdmBench {
 protected:
  SettingTest() : RdmBench({"--fixtures", "1"}) { dir_ = ombrix::test::wx::make_temp_dir("settings_upload"); }

  SettingPane* open() {
    const int id = MENU_ITEM_INFO::get().ID_SETTING;
    open_panel(id);
    return panel<SettingPane>(id);
  }
  // The user ticks the upload box, chooses `content` as the file and presses Done.
  void upload(SettingPane* p, const std::string& content) {
    const auto file = dir_ / ("upload_" + std::to_string(++n_) + ".json");
    std::ofstream(file) << content;
    auto& t = p->templates();
    if (!t.upload_box()->GetValue()) {
      t.upload_box()->SetValue(true);
      click(t.upload_box(), wxEVT_CHECKBOX);
    }
    t.set_dialog_runner([file](wxFileDialog&) { return std::optional<std::string>(file.string()); });
    click(t.file_button(), wxEVT_BUTTON);
    EXPECT_EQ(t.path_field()->GetValue().utf8_string(), file.string());
    ASSERT_TRUE(t.done_button()->IsEnabled());
    click(t.done_button(), wxEVT_BUTTON);
    settle(30ms);
  }
  ConfigReader& store() { return OmbrixBackend::instance().config_reader(); }

  std::filesystem::path dir_;
  int n_ = 0;
};

}  // namespace

TEST_F(SettingTest, RefusedUploadsNameTheProblemAndChangeNothing) {
  auto* p = open();
  ASSERT_NE(p, nullptr);
  const auto config_file = store().user_config_path();
  const std::string before = file_text(config_file);
  const int level_before = store().get_dmx_default_lvl();
  ASSERT_FALSE(before.empty());

  struct Case {
    const char* content;
    std::vector<std::string> named;  // what the refusal names
  };
  const Case cases[] = {
      {"{ this is not json", {"is not JSON"}},
      {"[1, 2, 3]", {"does not hold configuration sections"}},
      {R"({"no_such_section": {"a": 1}})", {"no_such_section"}},
      // The first member alone would be applied; the second is invalid, so
      // neither is.
      {R"({"dmxutility": {"default_dmx_level": 77, "debug_mode": false},
           "dmx_utility": {"default_dmx_level": "high"}})",
       {"dmx_utility", "default_dmx_level"}},
  };
  for (const auto& c : cases) {
    const size_t boxes = presenter_->boxes().size();
    upload(p, c.content);
    ASSERT_EQ(presenter_->boxes().size(), boxes + 1) << c.content;
    const std::string box = presenter_->boxes().back();
    EXPECT_EQ(box.rfind("Error: ", 0), 0u) << box;
    for (const auto& word : c.named) EXPECT_NE(box.find(word), std::string::npos) << box;
    EXPECT_EQ(file_text(config_file), before) << "the stored configuration changed for " << c.content;
    EXPECT_EQ(store().get_dmx_default_lvl(), level_before);
  }
  EXPECT_TRUE(store().validate_all_app_config());
}

TEST_F(SettingTest, UploadOfTheOlderLayoutIsConvertedAndStored) {
  auto* p = open();
  ASSERT_NE(p, nullptr);
  const int level_before = store().get_dmx_default_lvl();
  const int wanted = level_before == 77 ? 78 : 77;
  const size_t boxes = presenter_->boxes().size();
  upload(p, R"({"dmxutility": {"default_dmx_level": )" + std::to_string(wanted) + R"(, "debug_mode": false}})");
  EXPECT_EQ(presenter_->boxes().size(), boxes) << presenter_->boxes().back();
  EXPECT_EQ(store().get_dmx_default_lvl(), wanted);
  const auto stored = Json::parse(file_text(store().user_config_path()));
  EXPECT_EQ(stored["dmx_utility"]["default_dmx_level"], wanted);
  EXPECT_FALSE(stored.contains("dmxutility"));
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "settings_panel.png");
}

TEST_F(SettingTest, DownloadOfAllWritesEverySection) {
  auto* p = open();
  ASSERT_NE(p, nullptr);
  auto& t = p->templates();
  ASSERT_NE(t.download_box(), nullptr) << "the engineering edition offers the download";
  t.upload_box()->SetValue(true);
  click(t.upload_box(), wxEVT_CHECKBOX);
  t.download_box()->SetValue(true);
  click(t.download_box(), wxEVT_CHECKBOX);
  EXPECT_FALSE(t.upload_box()->GetValue()) << "the two boxes exclude each other";
  EXPECT_FALSE(t.file_button()->IsEnabled());
  auto* all = t.download_choices()->check_boxes().at(0);
  all->SetValue(true);
  click(all, wxEVT_CHECKBOX);
  const auto out = store().testjig_config_path().parent_path() / ConfigTemplatesCtrl::DOWNLOAD_TEMPLATE_FILENAME;
  std::error_code ec;
  std::filesystem::remove(out, ec);
  click(t.done_button(), wxEVT_BUTTON);
  ASSERT_TRUE(std::filesystem::exists(out));
  const auto written = Json::parse(file_text(out));
  const auto wanted = store().get_configs(t.download_choices()->get_all_selected_option());
  ASSERT_TRUE(wanted.has_value());
  EXPECT_EQ(written, *wanted);
  EXPECT_TRUE(written.contains("dmx_utility"));
  std::filesystem::remove(out, ec);
}
