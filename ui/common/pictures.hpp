#pragma once
// The program's pictures (icons, splash, interface photos). They are drawn
// in code the first time they are asked for and kept for the life of the
// process, so no image files have to travel with the executable.

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <string_view>
#include <vector>

namespace ombrix {

struct PictureInfo {
  std::string_view name;
  int width;
  int height;
};

// Every picture with its native size, e.g. {"splash_screen_new", 2835, 525}.
const std::vector<PictureInfo>& all_pictures();

// Native size of a picture; throws std::out_of_range for an unknown name.
wxSize picture_size(std::string_view name);

// The picture at its native size (GUI thread; needs the toolkit running).
// Throws std::out_of_range for an unknown name.
const wxImage& picture_image(std::string_view name);
// The same, painted afresh and not kept: for a picture shown once per run
// (the splash is 6 MB decoded).
wxImage picture_image_uncached(std::string_view name);
wxBitmap picture_bitmap(std::string_view name);

// The picture scaled to exactly `size` with high-quality resampling; the
// aspect ratio is not kept.
wxBitmap get_scaled_bitmap(std::string_view name, const wxSize& size);

// The window icon, made from "ombrix_icon".
wxIcon app_icon();

}  // namespace ombrix
