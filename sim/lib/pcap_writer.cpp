#include "sim/lib/pcap_writer.hpp"

#include <cstring>

namespace ombrix::sim {

namespace {
void put32(std::FILE* f, std::uint32_t v) { std::fwrite(&v, 4, 1, f); }  // host order, told by the magic
void put16(std::FILE* f, std::uint16_t v) { std::fwrite(&v, 2, 1, f); }
}  // namespace

PcapWriter::PcapWriter(const std::filesystem::path& file) {
  f_ = std::fopen(file.string().c_str(), "wb");
  if (!f_) return;
  put32(f_, 0xA1B2C3D4u);
  put16(f_, 2);
  put16(f_, 4);
  put32(f_, 0);
  put32(f_, 0);
  put32(f_, 65535);
  put32(f_, LINKTYPE_USER0);
  std::fflush(f_);
}

PcapWriter::~PcapWriter() {
  if (f_) std::fclose(f_);
}

void PcapWriter::write(const Bytes& packet, std::chrono::system_clock::time_point when) {
  if (!f_) return;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  put32(f_, static_cast<std::uint32_t>(us / 1000000));
  put32(f_, static_cast<std::uint32_t>(us % 1000000));
  put32(f_, static_cast<std::uint32_t>(packet.size()));
  put32(f_, static_cast<std::uint32_t>(packet.size()));
  std::fwrite(packet.data(), 1, packet.size(), f_);
  std::fflush(f_);
}

}  // namespace ombrix::sim
