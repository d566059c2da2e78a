#pragma once
// Discovery traffic written as readable steps ("UNMUTE", "DUB lo-hi",
// "MUTE uid"), so that the scripted line and the simulated widget can be held
// to the same request sequences.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/pids/pids.hpp"

namespace ombrix::test {

inline const uint64_t ROOT_LO = uint64_t{MFR_OMBRIX_ID} << 32;
inline const uint64_t ROOT_HI = ROOT_LO | 0xFFFFFFFFull;
inline const uint64_t MID = ROOT_LO + 0x7FFFFFFFull;

inline std::string dub(uint64_t lo, uint64_t hi) { return fmt::format("DUB {:012x}-{:012x}", lo, hi); }
inline std::string root() { return dub(ROOT_LO, ROOT_HI); }
inline std::string mute(const Bytes& uid) { return "MUTE " + uid_str(uid); }

inline std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<std::string> times(int n, const std::string& s) { return std::vector<std::string>(n, s); }

// One RDM request frame (start code first) as a step.
inline std::string discovery_step(const Bytes& b) {
  using P = PidLoader;
  Bytes dest(b.begin() + 3, b.begin() + 9);
  bool to_all = dest == Bytes(6, 0xFF);
  uint16_t pid = static_cast<uint16_t>(b.at(21) << 8 | b.at(22));
  switch (pid) {
    case P::E120_DISC_UN_MUTE:
      return to_all ? "UNMUTE" : "UNMUTE " + uid_str(dest);
    case P::E120_DISC_MUTE:
      return to_all ? "MUTE ALL" : mute(dest);
    case P::E120_DISC_UNIQUE_BRANCH: {
      ByteView pd(b.data() + 24, b.at(23));
      return dub(uid_to_address(pd.first(6)), uid_to_address(pd.subspan(6, 6)));
    }
    default:
      return fmt::format("PID {:04x}", pid);
  }
}

inline std::vector<std::string> discovery_steps(const std::vector<Bytes>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) out.push_back(discovery_step(f));
  return out;
}

inline int count_of(const std::vector<std::string>& steps, const std::string& s) {
  int n = 0;
  for (const auto& x : steps) n += x == s;
  return n;
}

inline int probes_in(const std::vector<std::string>& steps) {
  int n = 0;
  for (const auto& x : steps) n += x.rfind("DUB ", 0) == 0;
  return n;
}

}  // namespace ombrix::test
