#pragma once
// JSON files of the tool. Objects keep their members in file order (the
// configuration is shown to the user in that order), so the whole tool uses
// the order-preserving JSON type.

#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix {

using Json = nlohmann::ordered_json;

// A JSON file that could not be read; the text says which step failed.
class JsonFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ReadJson {
 public:
  explicit ReadJson(std::filesystem::path path);

  // The parsed content (UTF-8). Throws JsonFileError:
  //   "No file found in the provided path '{path}'"
  //   "File opening failed '{path}': {cause}"
  //   "Json parsing failed '{path}': {cause}"
  Json read_json_file() const;

  // Writes the content back (4-space indentation), members sorted by name
  // unless `sort` is false. The old file stays intact until the new one is
  // complete. Throws std::runtime_error when it cannot be written.
  void update(const Json& content, bool sort = true) const;

  // The text form update() writes with sorting.
  static std::string convert_json(const Json& content);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Text form of configuration files: 4-space indentation, members in the
// given order, characters outside ASCII escaped.
std::string dump_json(const Json& content);

}  // namespace ombrix
