#include "platform/utf8_path.hpp"

#include <cstring>

namespace ombrix::platform {

std::filesystem::path path_from_utf8(std::string_view text) {
  // char8_t text is UTF-8 on every platform, whatever the locale or code page.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  std::u8string u = path.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  // The mode is ASCII: widening byte by byte is exact.
  std::wstring wmode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wmode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace ombrix::platform
