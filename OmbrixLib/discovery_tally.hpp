#pragma once
// How many fixtures a discovery found, set against what the previous
// discovery on the same line found. On a line that loses answers a
// discovery can come back short without any error; only the comparison
// shows a technician that 2 of 12 is not the whole line.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ombrix {

struct DiscoveryTally {
  int found = 0;
  std::optional<int> previous;  // the previous discovery on this line, when there was one
  bool fewer() const { return previous && found < *previous; }
  // "12 fixtures found", with the previous count when it differs.
  std::string text() const;
};

// The counts per line, kept in a small JSON file so that the next run of the
// program (or of the command line) compares against them too.
class DiscoveryHistory {
 public:
  // No file: the counts live as long as the object.
  explicit DiscoveryHistory(std::filesystem::path file = {});
  // The program's own: "discovery_counts.json" in the per-user state folder.
  static DiscoveryHistory& instance();

  // Records `found` for `line` and returns it with the line's previous count.
  DiscoveryTally record(const std::string& line, int found);

 private:
  void load_locked();
  void save_locked();

  std::mutex mutex_;
  std::filesystem::path file_;
  std::map<std::string, int> counts_;
  bool loaded_ = false;
  // A file that could not be read is not rewritten: its content may still be wanted.
  bool file_unusable_ = false;
};

}  // namespace ombrix
