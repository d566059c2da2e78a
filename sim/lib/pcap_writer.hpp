#pragma once
// A minimal pcap file of RDM frames without start code (link type 147, the
// first user link type), for checking the simulator's frames with a dissector.

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "sim/lib/sim_codec.hpp"

namespace ombrix::sim {

class PcapWriter {
 public:
  static constexpr std::uint32_t LINKTYPE_USER0 = 147;
  explicit PcapWriter(const std::filesystem::path& file);
  ~PcapWriter();
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;
  bool ok() const { return f_ != nullptr; }
  void write(const Bytes& packet, std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

 private:
  std::FILE* f_ = nullptr;
};

}  // namespace ombrix::sim
