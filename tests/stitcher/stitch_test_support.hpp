#pragma once
// What the stitcher tests share: a private folder, files in and out, images
// with a recognisable content, a reference CRC written from the algorithm's
// definition, a fixed clock, and the outside programs the results are
// checked with.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "platform/process.hpp"

namespace stitch_test {

namespace fs = std::filesystem;
using ombrix::Bytes;

class Folder {
 public:
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "ombrix_stitch_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The names in the folder, hidden ones included.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.insert(e.path().filename().string());
    return out;
  }

 private:
  fs::path path_;
};

inline void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

inline Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `size` bytes that differ from their neighbours and from erased flash
// almost everywhere: a misplaced or lost byte shows.
inline Bytes pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// CRC-16/XMODEM from its definition: polynomial 0x1021, register starting
// at 0, bits most significant first, no final XOR.
inline std::uint16_t reference_crc(const std::uint8_t* data, std::size_t size) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// 14 Nov 2023 22:13:20 UTC, a Tuesday.
inline std::chrono::system_clock::time_point fixed_time() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
}
inline const char* FIXED_STAMP = "Tue, 14 Nov 2023 22:13:20 -0000";

inline std::uint32_t le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

inline bool all_erased(const Bytes& b, std::size_t from, std::size_t to_inclusive) {
  return std::all_of(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to_inclusive) + 1,
                     [](std::uint8_t v) { return v == 0xFF; });
}

inline bool have_tool(const std::string& name, const std::string& arg = "--version") {
  auto r = ombrix::platform::run_process({name, arg});
  return r.started && r.exit_code == 0;
}

// Runs a program and gives its output; fails the test when it does not end well.
inline std::string tool_output(const std::vector<std::string>& argv) {
  auto r = ombrix::platform::run_process(argv, {.timeout = std::chrono::seconds(60), .merge_stderr = true});
  EXPECT_TRUE(r.started && r.exit_code == 0) << argv.front() << " failed: " << r.error << r.output;
  return r.output;
}

}  // namespace stitch_test
