#pragma once
// Input checks of the panels. A failed check shows its fixed text through
// the dialog's error box (also logged at ERROR); without a dialog nothing is
// shown. Every check returns true when the input is valid.

#include <optional>
#include <string>
#include <string_view>

#include "OmbrixLib/dlg.hpp"

namespace ombrix {

class Validate {
 public:
  // `dialog` may be null: checks then only answer.
  explicit Validate(Dlg* dialog = nullptr);

  // value >= min (when given) and value <= max (when given).
  // "Enter numeric value" (or special_msg) + range suffix.
  bool valueRange(double value, std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt,
                  std::string_view special_msg = {}, bool show_dlg = true);

  // A decimal whole number, optionally signed, white space around allowed.
  // "Enter integer value" (or special_msg) + range suffix + label suffix.
  bool strIntValue(std::string_view value, std::optional<long long> min = std::nullopt,
                   std::optional<long long> max = std::nullopt, std::string_view lbl = {},
                   std::string_view special_msg = {}, bool show_dlg = true);

  // A finite decimal number. "Enter float value" (or special_msg) + range
  // suffix + label suffix.
  bool strFloatValue(std::string_view value, std::optional<double> min = std::nullopt,
                     std::optional<double> max = std::nullopt, std::string_view lbl = {},
                     std::string_view special_msg = {}, bool show_dlg = true);

  // At least one character. "Enter non empty string" (or special_msg) + label suffix.
  bool nonEmptyStr(std::string_view value, std::string_view lbl = {}, std::string_view special_msg = {},
                   bool show_dlg = true);

  // Parsers the checks use; also handy for callers that need the value.
  static std::optional<long long> parse_int(std::string_view text);
  static std::optional<double> parse_float(std::string_view text);

 private:
  void show(const std::string& msg, bool show_dlg);
  Dlg* dialog_;
};

}  // namespace ombrix
