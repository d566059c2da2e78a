#include "OmbrixLib/json_parser.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "OmbrixLib/utils.hpp"

namespace ombrix {

ReadJson::ReadJson(std::filesystem::path path) : path_(std::move(path)) {}

Json ReadJson::read_json_file() const {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) {
    throw JsonFileError(fmt::format("No file found in the provided path '{}'", path_.string()));
  }
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    throw JsonFileError(fmt::format("File opening failed '{}': cannot open for reading", path_.string()));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    throw JsonFileError(fmt::format("File opening failed '{}': read error", path_.string()));
  }
  std::string text = ss.str();
  // A byte-order mark is legal in UTF-8 files written by some editors.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw JsonFileError(fmt::format("Json parsing failed '{}': {}", path_.string(), e.what()));
  }
}

std::string ReadJson::convert_json(const Json& content) {
  // nlohmann::json (not ordered) keeps object members sorted by name.
  nlohmann::json sorted = nlohmann::json::parse(content.dump());
  return sorted.dump(4, ' ', false);
}

void ReadJson::update(const Json& content, bool sort) const {
  std::string text = sort ? convert_json(content) : content.dump(4, ' ', false);
  IOUtils::write_file_atomically(path_, text);
}

std::string dump_json(const Json& content) { return content.dump(4, ' ', true); }

}  // namespace ombrix
