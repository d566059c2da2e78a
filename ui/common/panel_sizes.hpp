#pragma once
// Control sizes and layout gaps shared by the panels and function modules
// (the window sizes and icon sizes are in sizes.hpp). −1 is the toolkit's
// default extent.

#include <wx/gdicmn.h>

#include "ui/common/sizes.hpp"

namespace ombrix {

struct TextCtrlSize {
  static inline const wxSize VERY_SMALL{40, -1};
  static inline const wxSize SMALL{80, -1};
  static inline const wxSize MEDIUM{120, -1};
  static inline const wxSize BIG{180, -1};
  static inline const wxSize LARGE{240, -1};
  static inline const wxSize EXTRA_LARGE{300, -1};
  static inline const wxSize DEFAULT{-1, -1};
};

struct ComboBoxSize {
  static inline const wxSize SMALL{80, -1};
  static inline const wxSize MEDIUM{120, -1};
  static inline const wxSize BIG{160, -1};
  static inline const wxSize LARGE{240, -1};
  static inline const wxSize DEFAULT{-1, -1};
};

struct GridBagSize {
  static constexpr int M1_PN_GBS_SZ_H = 20;
  static constexpr int M1_PN_GBS_SZ_V = 20;
  static constexpr int GBS_BORDER = 25;
};

struct StaticBoxSize {
  static constexpr int STATIC_BOX_BDR = 20;
};

struct GaugeSize {
  static inline const wxSize MEDIUM{300, 25};
};

struct SliderSize {
  static inline const wxSize VERTICAL_MEDIUM{-1, 160};
  static inline const wxSize HORIZONTAL_LARGE{250, -1};
};

struct ListCtrlSize {
  static inline const wxSize H_LARGE{530, -1};
};

struct ButtonSize {
  static inline const wxSize MEDIUM{50, -1};
  static inline const wxSize BIG{180, -1};
};

}  // namespace ombrix
