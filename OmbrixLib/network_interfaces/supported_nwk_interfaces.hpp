#pragma once

#include <string_view>

namespace ombrix::SupportedNwkInterfaces {
inline constexpr std::string_view ENTTEC_MK2 = "ENTTEC MK2";
inline constexpr std::string_view ENTTEC_USB_PRO = "ENTTEC PRO";
inline constexpr std::string_view ARTNET = "ARTNET";
inline constexpr std::string_view VANTREL = "VANTREL";
inline constexpr std::string_view DALI = "DALI GATEWAY";
inline constexpr std::string_view NULL_INTERFACE = "NO INTERFACE SELECTED";
}  // namespace ombrix::SupportedNwkInterfaces
