#pragma once

#include <filesystem>

namespace ombrix::platform {

// The per-user application-data folder: APPDATA where it is set (Windows),
// otherwise XDG_CONFIG_HOME, otherwise ~/.config. The caller appends its own
// folder. Empty when none of the three variables is set: a shared folder in
// its place would let another user plant files the program trusts.
std::filesystem::path user_app_data_folder();

// The folder of the running executable, links resolved.
std::filesystem::path executable_folder();

}  // namespace ombrix::platform
