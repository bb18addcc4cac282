/*
 * Checks a settings text against one of three rules: a check box, a whole number within bounds, or
 * a positive decimal within a ceiling. Each rule first trims spaces and tabs from both ends, so "
 * 1 " passes where "1\r" does not.
 */
#include "store/setting_rules.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "text/text_helpers.h"

namespace zantiro::store {

namespace {

// Only space and tab count as blanks here, so a CR or LF left in a value makes it fail every rule
// below.
std::string_view blanks_trimmed(std::string_view value) { return text::trim(value, " \t"); }

}  // namespace

std::optional<bool> flag_of(std::string_view value) {
  value = blanks_trimmed(value);
  if (value == "真" || value == "1" || text::equal_ignoring_ascii_case(value, "true")) return true;
  if (value == "假" || value == "0" || text::equal_ignoring_ascii_case(value, "false")) {
    return false;
  }
  return std::nullopt;
}

// Example: whole_number(" 12 ", 0, 4) trims to "12" and parses 12, which is above 4, so it gives
// nullopt. Too many digits make from_chars report an error, and trailing text leaves `end` short;
// both give nullopt. Signs are refused outright, so "-0" fails even when low is 0.
std::optional<int> whole_number(std::string_view value, int low, int high) {
  value = blanks_trimmed(value);
  int number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || value.front() == '-' || value.front() == '+' || ec != std::errc() ||
      end != value.data() + value.size() || number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

bool positive_decimal(std::string_view value, double high) {
  value = blanks_trimmed(value);
  // Checks the shape before any parse: "12.5" passes, while ".5", "5." and "1.2.3" fail. "0" and
  // "0.00" pass the shape but fail the test for a number above 0.
  if (value.empty() || value.front() == '.' || value.back() == '.' ||
      std::count(value.begin(), value.end(), '.') > 1 ||
      !std::all_of(value.begin(), value.end(),
                   [](char c) { return c == '.' || (c >= '0' && c <= '9'); })) {
    return false;
  }
  const double number = text::leading_number(value);
  return number > 0 && number <= high;
}

}  // namespace zantiro::store
