#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/splash.h>

#include <filesystem>
#include <string>

#include "app.hpp"
#include "ui/common/pictures.hpp"

using namespace ombrix;

namespace {
struct SplashCase {
  const char* what;
  wxSize picture, display, expected;
};
}  // namespace

// The splash is bound by the display width for a wide picture and by the
// display height otherwise, then shown at 70 % (whole pixels).
TEST(Splash, SizeRule) {
  const SplashCase cases[] = {
      {"full HD display", {2835, 525}, {1920, 1080}, {1344, 248}},
      {"narrower display", {2835, 525}, {1280, 1024}, {896, 165}},
      {"display wider than the picture", {2835, 525}, {3840, 2160}, {1984, 367}},
      {"taller than wide, bound by display height", {500, 1000}, {1920, 800}, {280, 560}},
      {"taller than wide, picture fits", {500, 1000}, {1920, 1200}, {350, 700}},
      {"square counts as not wide", {600, 600}, {1920, 500}, {350, 350}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compute_splash_size(c.picture, c.display), c.expected);
  }
}

// The splash really shown uses the rule on the current display.
TEST(Splash, ShownAtComputedSize) {
  wxSize display = wxDisplay(0u).GetGeometry().GetSize();
  wxSize expected = compute_splash_size(picture_size("splash_screen_new"), display);
  wxSplashScreen* splash = show_splash_screen();
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->GetSplashWindow()->GetBitmap().GetSize(), expected);
  splash->Destroy();
  wxTheApp->ProcessIdle();  // windows are deleted in idle time
}

// Every picture is drawn at its listed size and is not blank. Copies go to
// the build folder for a look (test artifacts, not part of the program).
TEST(Pictures, DrawnAtListedSizes) {
  const std::filesystem::path out = std::filesystem::path(OMBRIX_BINARY_DIR) / "gui_spine_pictures";
  std::filesystem::create_directories(out);
  EXPECT_EQ(picture_size("splash_screen_new"), wxSize(2835, 525));
  EXPECT_EQ(picture_size("ombrix_icon"), wxSize(48, 48));
  EXPECT_EQ(all_pictures().size(), 16u);
  for (const auto& p : all_pictures()) {
    SCOPED_TRACE(std::string(p.name));
    const wxImage& img = picture_image(p.name);
    ASSERT_TRUE(img.IsOk());
    EXPECT_EQ(img.GetSize(), wxSize(p.width, p.height));
    ASSERT_TRUE(img.HasAlpha());
    size_t opaque = 0, n = static_cast<size_t>(p.width) * p.height;
    for (size_t i = 0; i < n; ++i) opaque += img.GetAlpha()[i] > 200;
    EXPECT_GT(opaque, n / 20) << "too little drawn";
    img.SaveFile((out / (std::string(p.name) + ".png")).string(), wxBITMAP_TYPE_PNG);
  }
  EXPECT_THROW(picture_size("no_such_picture"), std::out_of_range);
}

// Scaling gives exactly the asked size, aspect not kept.
TEST(Pictures, ScaledBitmapHasExactSize) {
  EXPECT_EQ(get_scaled_bitmap("enttec_pro_mk2", wxSize(100, 30)).GetSize(), wxSize(100, 30));
  EXPECT_TRUE(app_icon().IsOk());
}
