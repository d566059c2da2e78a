#pragma once
// Window sizes and the brand colour shared by the main window and the panels.

#include <wx/colour.h>
#include <wx/gdicmn.h>

namespace ombrix {

struct MainPanelSize {
  static inline const wxSize MAIN_PANEL{1152, 952};
  static inline const wxSize DEFAULT_APP_RESOLUTION{1289, 960};
  static constexpr int MIN_PROPORTIONAL_PANEL_FRAME_WIDTH = 1664;
};

struct IconSize {
  static inline const wxSize VERY_SMALL{20, 20};
  static inline const wxSize SMALL{24, 24};
  static inline const wxSize MEDIUM{32, 32};
  static inline const wxSize LARGE{48, 48};
  static inline const wxSize EXTRA_LARGE{64, 64};
};

// The maker's orange; panels use it as their highlight colour.
inline const wxColour OMBRIX_ORANGE{246, 139, 51, wxALPHA_OPAQUE};

}  // namespace ombrix
