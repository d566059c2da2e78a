#pragma once
// Keys shared with the fixtures' firmware. They are settings, not part of the
// program: a build for another customer or a rotated key needs no rebuild, and
// the value never sits in the source. The file "fixture_keys.json" is looked up
// in this order, first found wins:
//   1. the file named by the environment variable OMBRIX_FIXTURE_KEYS (when
//      set, that file and no other);
//   2. "OmbrixTool/fixture_keys.json" in the per-user application-data folder;
//   3. in the program's resource folder (the shipped copy);
//   4. the current working folder.
// Content: {"pass_phrase_obfuscate": "<32 hex digits>"}.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

using PassPhraseTable = std::array<std::uint8_t, 16>;

class FixtureKeys {
 public:
  static constexpr const char* FILE_NAME = "fixture_keys.json";
  static constexpr const char* ENV_VAR = "OMBRIX_FIXTURE_KEYS";

  // The table XOR-ed over a fixture's CPU ID for the factory unlock. Read from
  // the first file found on first use and kept; empty (with one ERROR line
  // naming the places searched) when no file holds a valid table.
  static std::optional<PassPhraseTable> pass_phrase_obfuscate();

  // Replaces the kept table (empty: look the files up again on next use).
  static void set_pass_phrase_obfuscate(std::optional<PassPhraseTable> table);

  // Reads one file; empty with `error` set when it is missing or malformed.
  static std::optional<PassPhraseTable> load(const std::filesystem::path& file, std::string* error = nullptr);

  // The places searched, in order.
  static std::vector<std::filesystem::path> search_paths();
};

}  // namespace ombrix
