#pragma once
// Art-Net 4 Port-Address: 15 bits, Net (7) : Sub-Net (4) : Universe (4).
// Every universe the tool keeps, selects or shows is a whole Port-Address;
// packets carry it split into a Net byte and a low byte (Sub-Net, Universe).

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace ombrix {

inline constexpr int PORT_ADDRESS_MAX = 0x7FFF;

constexpr int port_address(int net, int sub_net, int universe) {
  return (net & 0x7F) << 8 | (sub_net & 0x0F) << 4 | (universe & 0x0F);
}
// From the Net byte and the low byte (SubUni / Address) of a packet.
constexpr int port_address_of(int net, int low_byte) { return (net & 0x7F) << 8 | (low_byte & 0xFF); }
constexpr int port_net(int pa) { return pa >> 8 & 0x7F; }
constexpr int port_sub_net(int pa) { return pa >> 4 & 0x0F; }
constexpr int port_universe(int pa) { return pa & 0x0F; }
constexpr int port_low_byte(int pa) { return pa & 0xFF; }

// "Net:Sub-Net:Universe", as users read it on nodes' own displays.
inline std::string port_address_text(int pa) {
  return fmt::format("{}:{}:{}", port_net(pa), port_sub_net(pa), port_universe(pa));
}

// "NET:SUB:UNI" (0-127, 0-15, 0-15) or the 15-bit number (0-32767);
// nothing for any other text.
inline std::optional<int> parse_port_address(std::string_view text) {
  auto number = [](std::string_view t, int max) -> std::optional<int> {
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || v < 0 || v > max) return std::nullopt;
    return v;
  };
  auto c1 = text.find(':');
  if (c1 == std::string_view::npos) return number(text, PORT_ADDRESS_MAX);
  auto c2 = text.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  auto net = number(text.substr(0, c1), 0x7F);
  auto sub = number(text.substr(c1 + 1, c2 - c1 - 1), 0x0F);
  auto uni = number(text.substr(c2 + 1), 0x0F);
  if (!net || !sub || !uni) return std::nullopt;
  return port_address(*net, *sub, *uni);
}

}  // namespace ombrix
