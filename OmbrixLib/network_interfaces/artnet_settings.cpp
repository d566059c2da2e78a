/*
 * Lays environment variables over configured Art-Net settings, then fills empty addresses from the
 * computer's adapters. Both steps return changed copies and leave the original untouched, and
 * callers apply with_environment before resolved.
 */
#include "OmbrixLib/network_interfaces/artnet_settings.hpp"

#include <asio/ip/address_v4.hpp>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

namespace {

// An unset or empty variable keeps the fallback, so an empty variable cannot clear a configured
// address.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

double rdm_wait_from_env(double fallback) {
  const char* v = std::getenv(ArtNetSettings::RDM_WAIT_ENV);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const double seconds = std::strtod(v, &end);
  // A non-null *end rejects trailing text or a value with no digits. Example: "0.05s" and "abc"
  // fall back, "0.05" is taken, and "3" falls back because it is out of range.
  if (*end != '\0' || !ArtNetSettings::valid_rdm_wait(seconds)) {
    log::get("ArtNetSettings")
        ->warn("{}='{}' is not a wait from {} to {} seconds; waiting {} s for RDM answers", ArtNetSettings::RDM_WAIT_ENV,
               v, ArtNetSettings::MIN_RDM_WAIT_S, ArtNetSettings::MAX_RDM_WAIT_S, fallback);
    return fallback;
  }
  return seconds;
}

}  // namespace

ArtNetSettings ArtNetSettings::with_environment() const {
  ArtNetSettings s = *this;
  s.bind_address = env_or(BIND_ENV, bind_address);
  s.poll_address = env_or(POLL_ENV, poll_address);
  s.rdm_wait_s = rdm_wait_from_env(rdm_wait_s);
  return s;
}

ArtNetSettings ArtNetSettings::resolved(const AdapterSource& adapters) const {
  ArtNetSettings s = *this;
  s.problem.clear();
  // With both addresses set, the adapters are not queried and problem stays empty.
  if (!s.bind_address.empty() && !s.poll_address.empty()) return s;
  const auto usable = platform::artnet_adapters(adapters());
  if (s.bind_address.empty()) {
    if (usable.empty()) {
      s.problem = NO_ADAPTER;
      return s;
    }
    s.bind_address = usable.front().address;
  }
  if (s.poll_address.empty()) {
    // The poll address is filled only from the adapter holding the bind address. An explicit bind
    // address on no usable adapter leaves the poll address empty and sets problem.
    auto held = std::find_if(usable.begin(), usable.end(), [&](const auto& a) { return a.address == s.bind_address; });
    if (held != usable.end())
      s.poll_address = held->broadcast;
    else
      s.problem = fmt::format(
          "No network adapter of this computer has the address {} on a connected network: choose an adapter in "
          "Network Configuration.",
          s.bind_address);
  }
  return s;
}

bool is_ipv4_address(const std::string& text) {
  asio::error_code ec;
  (void)asio::ip::make_address_v4(text, ec);
  return !ec;
}

}  // namespace ombrix
