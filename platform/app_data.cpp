#include "platform/app_data.hpp"

#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ombrix::platform {

std::filesystem::path user_app_data_folder() {
  if (const char* a = std::getenv("APPDATA"); a && *a) return a;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".config";
  return {};
}

std::filesystem::path user_state_folder() {
  if (const char* a = std::getenv("LOCALAPPDATA"); a && *a) return a;
  // XDG base directory rules: a relative value is ignored.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x && std::filesystem::path(x).is_absolute()) return x;
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local" / "state";
  return {};
}

std::filesystem::path executable_folder() {
#if defined(_WIN32)
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
#else
  std::error_code ec;
  auto p = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return p.parent_path();
#endif
}

std::filesystem::path resource_folder() {
  auto exe = executable_folder();
#if defined(OMBRIX_DATA_RELDIR)
  // Set by the build from the install layout, so a relocated tree (another
  // prefix, a staging folder) finds its data as well.
  std::error_code ec;
  auto installed = (exe / OMBRIX_DATA_RELDIR).lexically_normal();
  if (std::filesystem::is_directory(installed, ec)) return installed;
#endif
  return exe;
}

}  // namespace ombrix::platform
