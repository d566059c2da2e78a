#include "OmbrixLib/fixture_keys.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "OmbrixLib/logging_config.hpp"
#include "platform/app_data.hpp"

namespace ombrix {
namespace fs = std::filesystem;

namespace {

std::mutex& keys_mutex() {
  static std::mutex m;
  return m;
}

// Tri-state: not looked up yet, looked up and found, looked up and missing.
struct Kept {
  bool looked_up = false;
  std::optional<PassPhraseTable> table;
};

Kept& kept() {
  static Kept k;
  return k;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::vector<fs::path> FixtureKeys::search_paths() {
  std::vector<fs::path> paths;
  if (const char* env = std::getenv(ENV_VAR); env && *env) paths.emplace_back(env);
  try {
    // Without a per-user folder the other places still count.
    if (auto user = platform::user_app_data_folder(); !user.empty()) paths.push_back(user / "OmbrixTool" / FILE_NAME);
  } catch (const std::exception&) {
  }
  try {
    paths.push_back(platform::resource_folder() / FILE_NAME);
  } catch (const std::exception&) {
  }
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec) paths.push_back(cwd / FILE_NAME);
  return paths;
}

std::optional<PassPhraseTable> FixtureKeys::load(const fs::path& file, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<PassPhraseTable> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot be read");
  auto j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return fail("is not a JSON object");
  auto it = j.find("pass_phrase_obfuscate");
  if (it == j.end() || !it->is_string()) return fail("has no text \"pass_phrase_obfuscate\"");
  std::string hex;
  for (char c : it->get<std::string>())
    if (!std::isspace(static_cast<unsigned char>(c))) hex += c;
  if (hex.size() != 2 * PassPhraseTable{}.size()) return fail("\"pass_phrase_obfuscate\" needs 32 hex digits");
  PassPhraseTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail("\"pass_phrase_obfuscate\" holds a non-hex digit");
    t[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return t;
}

std::optional<PassPhraseTable> FixtureKeys::pass_phrase_obfuscate() {
  std::lock_guard lock(keys_mutex());
  auto& k = kept();
  if (k.looked_up) return k.table;
  k.looked_up = true;
  auto logger = log::get("FixtureKeys");
  const char* env = std::getenv(ENV_VAR);
  const bool named = env && *env;
  std::string searched;
  for (const auto& p : search_paths()) {
    std::error_code ec;
    // A file named on purpose must be the one used: falling back to another
    // would unlock with a key nobody chose.
    if (!fs::exists(p, ec) && !(named && p == fs::path(env))) {
      searched += (searched.empty() ? "" : ", ") + p.string();
      continue;
    }
    std::string why;
    k.table = load(p, &why);
    if (k.table) {
      logger->debug("Fixture keys read from {}", p.string());
      return k.table;
    }
    // A file that is there but wrong is a deployment fault to fix, not a
    // reason to quietly take another file's key.
    logger->error("Fixture keys file {} {}", p.string(), why);
    return std::nullopt;
  }
  logger->error("No fixture keys file found (searched: {})", searched);
  return std::nullopt;
}

void FixtureKeys::set_pass_phrase_obfuscate(std::optional<PassPhraseTable> table) {
  std::lock_guard lock(keys_mutex());
  kept().table = table;
  kept().looked_up = table.has_value();
}

}  // namespace ombrix
