#pragma once
// The rules a value of the settings file must meet, shared by the file's
// reading (LoadSettings) and by `settings set`, so that a value is read the
// way it can be written. Plain functions; any thread.

#include <optional>
#include <string_view>

namespace zantiro::store {

// A check box: 真, 1 or true is on; 假, 0 or false is off (blanks around,
// true/false in either case); anything else is neither.
std::optional<bool> flag_of(std::string_view value);

// A whole number from `low` to `high` in decimal digits only (blanks around).
std::optional<int> whole_number(std::string_view value, int low, int high);

// Digits with at most one point among them, greater than 0 and at most `high`.
bool positive_decimal(std::string_view value, double high);

// The price percentage an adjusted price may use.
inline constexpr double kMaxPricePercent = 1000;
// The stock quantity every item may be given.
inline constexpr int kMaxStockQuantity = 999999;

}  // namespace zantiro::store
