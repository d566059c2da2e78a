#pragma once
// The Vantrel device's text menu as the tool reads it. Every answer of the
// menu carries a prompt line naming where the menu now is ("Kestrova Vantrel
// Main Menu ->"), then what the device has to say, and ends with its
// "<ENTER>" line. An answer without the prompt, or without that last line,
// was garbled or cut short on its way and must not be shown as the device's
// state.

#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

enum class MenuLevel { UNKNOWN = -1, MAIN = 0, SYSTEM_INFO = 1, SUBSYSTEM_HEALTH = 2 };

enum class MenuProblem {
  None,
  NoAnswer,    // nothing came within the read time-out
  Garbled,     // bytes no menu text contains
  NoPrompt,    // text, but no prompt line in it
  CutShort,    // the prompt came, the end of the answer did not
  WrongPlace,  // a whole answer, but from another menu than asked for
};

struct MenuAnswer {
  MenuProblem problem = MenuProblem::NoAnswer;
  MenuLevel level = MenuLevel::UNKNOWN;  // from the prompt line (UNKNOWN without one)
  std::string prompt;                    // the last prompt line
  std::string text;                      // the prompt line and everything after it
  std::vector<std::string> menu;         // "(n) name" lines, unrepeated, by number
  bool ok() const { return problem == MenuProblem::None; }
  // What to tell the user when !ok(); empty otherwise.
  std::string error() const;
};

// The answer's text for people: line ends as "\n", without the "<ENTER>"
// line, no empty lines at either end.
std::string display_text(const MenuAnswer& answer);

// Reads one raw answer of the menu.
MenuAnswer parse_menu_answer(std::string_view raw);

// The level a prompt line names; UNKNOWN when it names none.
MenuLevel menu_level_of(std::string_view prompt_line);

}  // namespace ombrix
