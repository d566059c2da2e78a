/*
 * Checks that user-entered text or numbers are valid and within optional bounds. On failure each
 * check builds a message from a default or special text plus range and label suffixes, and passes
 * it to the dialog when show_dlg is set and a dialog exists. Both parsers strip surrounding
 * whitespace and one leading plus, then require std::from_chars to consume the whole rest.
 */
#include "OmbrixLib/validation.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace ombrix {
namespace {

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// The range text appears only when both bounds are set. For example, 0 and 10 give " between and
// including 0 to 10".
template <typename T>
std::string range_suffix(const std::optional<T>& min, const std::optional<T>& max) {
  if (!min || !max) return {};
  return fmt::format(" between and including {} to {}", *min, *max);
}

std::string label_suffix(std::string_view lbl) { return lbl.empty() ? std::string() : fmt::format(" for {}", lbl); }

// A non-empty special message replaces the default text, while the suffixes are still added.
std::string base_text(std::string_view special_msg, std::string_view fallback) {
  return std::string(special_msg.empty() ? fallback : special_msg);
}

}  // namespace

Validate::Validate(Dlg* dialog) : dialog_(dialog) {}

// With no dialog, or show_dlg false, the failure is silent and only the return value reports it.
void Validate::show(const std::string& msg, bool show_dlg) {
  if (show_dlg && dialog_) dialog_->error(msg);
}

std::optional<long long> Validate::parse_int(std::string_view text) {
  auto s = trim(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // One plus is removed, so a second one means text like "++5", which is rejected; from_chars
  // itself takes no plus.
  if (s.empty() || s.front() == '+') return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text such as "12abc" or an out-of-range value like "99999999999999999999" gives null.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> Validate::parse_float(std::string_view text) {
  auto s = trim(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Infinity and NaN spellings parse but are rejected, so only finite values pass.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool Validate::valueRange(double value, std::optional<double> min, std::optional<double> max,
                          std::string_view special_msg, bool show_dlg) {
  // NaN fails even without bounds, because every comparison with NaN is false.
  bool ok = !std::isnan(value) && (!min || value >= *min) && (!max || value <= *max);
  if (!ok) show(base_text(special_msg, "Enter numeric value") + range_suffix(min, max), show_dlg);
  return ok;
}

bool Validate::strIntValue(std::string_view value, std::optional<long long> min, std::optional<long long> max,
                           std::string_view lbl, std::string_view special_msg, bool show_dlg) {
  auto v = parse_int(value);
  bool ok = v && (!min || *v >= *min) && (!max || *v <= *max);
  // For example, strIntValue("abc", 0, 10, "Port") shows "Enter integer value between and
  // including 0 to 10 for Port".
  if (!ok) show(base_text(special_msg, "Enter integer value") + range_suffix(min, max) + label_suffix(lbl), show_dlg);
  return ok;
}

bool Validate::strFloatValue(std::string_view value, std::optional<double> min, std::optional<double> max,
                             std::string_view lbl, std::string_view special_msg, bool show_dlg) {
  auto v = parse_float(value);
  bool ok = v && (!min || *v >= *min) && (!max || *v <= *max);
  if (!ok) show(base_text(special_msg, "Enter float value") + range_suffix(min, max) + label_suffix(lbl), show_dlg);
  return ok;
}

bool Validate::nonEmptyStr(std::string_view value, std::string_view lbl, std::string_view special_msg, bool show_dlg) {
  // Whitespace counts as content, so " " passes.
  bool ok = !value.empty();
  if (!ok) show(base_text(special_msg, "Enter non empty string") + label_suffix(lbl), show_dlg);
  return ok;
}

}  // namespace ombrix
