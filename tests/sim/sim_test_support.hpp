#pragma once
// Helpers of the simulator tests: a controller that builds requests with
// independent code and reads the answers.

#include <chrono>

#include "OmbrixLib/pids/pids.hpp"
#include "sim/lib/sim_codec.hpp"
#include "sim/lib/sim_line.hpp"

namespace ombrix::sim::test {

inline const Uid CONTROLLER{0x45, 0x4E, 0x12, 0x34, 0x56, 0x78};

inline Bytes request(const Uid& dest, std::uint8_t cc, std::uint16_t pid, Bytes pd = {}, std::uint8_t tn = 1,
                     std::uint16_t sub_device = 0) {
  RdmFrame f;
  f.dest = dest;
  f.src = CONTROLLER;
  f.tn = tn;
  f.port_or_type = 1;
  f.sub_device = sub_device;
  f.cc = cc;
  f.pid = pid;
  f.pd = std::move(pd);
  return build_rdm(f);
}

inline Bytes dub(std::uint64_t lo, std::uint64_t hi) {
  Bytes pd;
  auto a = uid_from_u64(lo), b = uid_from_u64(hi);
  pd.insert(pd.end(), a.begin(), a.end());
  pd.insert(pd.end(), b.begin(), b.end());
  return request(ALL_DEVICES, PidLoader::E120_DISCOVERY_COMMAND, PidLoader::E120_DISC_UNIQUE_BRANCH, pd);
}

inline std::uint64_t mfr_low() { return std::uint64_t{PidLoader::MFR_OMBRIX_ID} << 32; }
inline std::uint64_t mfr_high() { return mfr_low() | 0xFFFFFFFFu; }

// A fixed starting time; tests move it forward by hand.
inline TimePoint t0() { return TimePoint{} + std::chrono::hours(1000); }
inline TimePoint at(double s) {
  return t0() + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s));
}

}  // namespace ombrix::sim::test
