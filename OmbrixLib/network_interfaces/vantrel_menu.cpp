#include "OmbrixLib/network_interfaces/vantrel_menu.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace ombrix {

namespace {
constexpr std::string_view PROMPT_NAME = "Kestrova Vantrel";
constexpr std::string_view PROMPT_ARROW = "->";
constexpr std::string_view END_MARK = "<ENTER>";

std::string menu_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_menu_prompt(std::string_view line) {
  auto name = line.find(PROMPT_NAME);
  return name != std::string_view::npos && line.find(PROMPT_ARROW, name + PROMPT_NAME.size()) != std::string_view::npos;
}

bool is_menu_text(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t'; }

std::vector<std::pair<std::size_t, std::string_view>> menu_lines(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string_view>> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(pos, end - pos);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(pos, line);
    if (end == text.size()) break;
    pos = end + 1;
  }
  return out;
}
}  // namespace

MenuLevel menu_level_of(std::string_view prompt_line) {
  auto l = menu_lower(prompt_line);
  if (l.find("main") != std::string::npos) return MenuLevel::MAIN;
  if (l.find("system info") != std::string::npos) return MenuLevel::SYSTEM_INFO;
  if (l.find("subsystem") != std::string::npos) return MenuLevel::SUBSYSTEM_HEALTH;
  return MenuLevel::UNKNOWN;
}

std::string MenuAnswer::error() const {
  switch (problem) {
    case MenuProblem::None: return "";
    case MenuProblem::NoAnswer: return "No response from Vantrel. Make sure it is in mode 0.";
    case MenuProblem::Garbled: return "The Vantrel answer was garbled (bytes that are not menu text); nothing shown.";
    case MenuProblem::NoPrompt: return "The Vantrel answer has no menu prompt: it is not a menu answer.";
    case MenuProblem::CutShort: return "The Vantrel answer was cut short: its end never came.";
    case MenuProblem::WrongPlace: return "The Vantrel menu is somewhere else than asked for.";
  }
  return "";
}

namespace {
bool is_menu_item(std::string_view line, int* number) {
  // "(3) Mode Status": a number in parentheses, then white space.
  if (line.size() < 4 || line[0] != '(') return false;
  auto close = line.find(')');
  if (close == std::string_view::npos || close < 2 || close + 1 >= line.size() ||
      !std::isspace(static_cast<unsigned char>(line[close + 1])))
    return false;
  if (!std::all_of(line.begin() + 1, line.begin() + static_cast<std::ptrdiff_t>(close),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
      close > 9)
    return false;
  if (number) *number = std::stoi(std::string(line.substr(1, close - 1)));
  return true;
}
}  // namespace

std::string display_text(const MenuAnswer& answer) {
  // The numbered choices are the panel's buttons, and the "<ENTER>" line is
  // the device talking to a terminal: neither is shown. What they leave
  // behind is at most one empty line.
  std::string out;
  bool gap = false;
  for (auto& [_, line] : menu_lines(answer.text)) {
    if (line.find(END_MARK) != std::string_view::npos) continue;
    bool blank = is_menu_item(line, nullptr) || line.find_first_not_of(" \t") == std::string_view::npos;
    if (blank) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '\n';
    gap = false;
    out.append(line);
    out += '\n';
  }
  if (!out.empty()) out.pop_back();
  return out;
}

MenuAnswer parse_menu_answer(std::string_view raw) {
  MenuAnswer a;
  if (raw.empty()) return a;
  if (!std::all_of(raw.begin(), raw.end(), [](char c) { return is_menu_text(static_cast<unsigned char>(c)); })) {
    a.problem = MenuProblem::Garbled;
    return a;
  }
  auto lines = menu_lines(raw);
  std::ptrdiff_t last_prompt = -1;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (is_menu_prompt(lines[i].second)) last_prompt = static_cast<std::ptrdiff_t>(i);
  if (last_prompt < 0) {
    a.problem = MenuProblem::NoPrompt;
    return a;
  }
  a.prompt = std::string(lines[last_prompt].second);
  a.level = menu_level_of(a.prompt);
  a.text = std::string(raw.substr(lines[last_prompt].first));
  // Whole when the "<ENTER>" line came, or when the prompt is the answer's
  // last word: a menu waiting for input with nothing more to say.
  bool ended = true;
  for (std::size_t i = static_cast<std::size_t>(last_prompt) + 1; i < lines.size(); ++i)
    if (lines[i].second.find_first_not_of(" \t") != std::string_view::npos) ended = false;
  std::map<int, std::string> menu;
  for (std::size_t i = static_cast<std::size_t>(last_prompt) + 1; i < lines.size(); ++i) {
    auto line = lines[i].second;
    if (line.find(END_MARK) != std::string_view::npos) ended = true;
    int number = 0;
    if (is_menu_item(line, &number)) menu.emplace(number, std::string(line));
  }
  for (auto& [_, line] : menu) a.menu.push_back(line);
  a.problem = ended ? MenuProblem::None : MenuProblem::CutShort;
  return a;
}

}  // namespace ombrix
