#pragma once

#include <filesystem>

namespace ombrix::platform {

// The per-user application-data folder: APPDATA where it is set (Windows),
// otherwise XDG_CONFIG_HOME, otherwise ~/.config. The caller appends its own
// folder. Empty when none of the three variables is set: a shared folder in
// its place would let another user plant files the program trusts.
std::filesystem::path user_app_data_folder();

// The per-user folder for state that outlives a run but is no setting (log
// files): LOCALAPPDATA on Windows, otherwise XDG_STATE_HOME, otherwise
// ~/.local/state; empty when none of them is set. The caller appends its own
// folder.
std::filesystem::path user_state_folder();

// The folder of the running executable, links resolved.
std::filesystem::path executable_folder();

// The folder of the shipped data files (configs.json, fixture_keys.json,
// pictures): in an installed tree the data folder found from the executable
// (bin/../share/ombrixtool), otherwise the executable's own folder (a build
// tree, a Windows install that keeps everything together).
std::filesystem::path resource_folder();

}  // namespace ombrix::platform
