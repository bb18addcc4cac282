/*
 * Builds the text fields of one item's data line from an open-platform item answer.
 * map_item_record copies most fields unchanged. It sends the title through fix_title and
 * apply_replacements, the main price and each combination's price through apply_price_factor, and
 * the freight payer, approval and warranty through fixed codings. apply_price_factor uses
 * begins_with_number to decide whether the percent applies, and price_decimal_places to decide
 * whether round_to_places rounds. unusable_number_settings runs the same two checks to report
 * settings those functions would leave unused.
 */
#include "package/item_record.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "openplatform/item_answer.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace zantiro::package {

std::string fix_title(std::string_view title) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kFixes{{
      {"&amp;", " "},
      {"amp;", ""},
      {"&apos;", "'"},
      {"*", " "},
      {"|", " "},
      {"<", " "},
      {">", " "},
      {".", " "},
      {"?", " "},
  }};
  std::string fixed(title);
  // Each pair runs over the output of the one before, so "&amp;" has to come before "amp;": the
  // other way round, "&amp;" would end as "&" instead of a blank.
  for (const auto& [find, replacement] : kFixes)
    fixed = text::replace_all(fixed, find, replacement);
  return fixed;
}

namespace {

// Rounds on the 13 significant digits "%.13g" would show, not on the binary
// value: 12.345 is stored as 12.34499999…, and a seller who reads 12.345
// expects 12.35.
std::string round_to_places(double value, int places) {
  std::array<char, 64> buffer{};
  // Scientific format with 12 digits after the point gives the 13 significant digits of "%.13g",
  // e.g. 12.345 becomes "1.234500000000e+01", digits "1234500000000", exponent 1.
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                     std::chars_format::scientific, 12);
  std::string_view shown(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  bool negative = shown.front() == '-';
  if (negative) shown.remove_prefix(1);
  const std::size_t e = shown.find('e');
  std::string digits;
  for (char c : shown.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  std::string_view exponent_text = shown.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // digits = d.ddd… x 10^exponent, split at the decimal point.
  const long whole_length = static_cast<long>(exponent) + 1;
  std::string whole;
  std::string fraction;
  // A value below 1 (0.05: exponent -2, whole_length -1) gets whole "0" and -whole_length zeros
  // before the digits ("05000…"). A value with more whole places than digits, such as 1e20, is
  // padded with zeros and has no fraction.
  if (whole_length <= 0) {
    whole = "0";
    fraction = std::string(static_cast<std::size_t>(-whole_length), '0') + digits;
  } else if (static_cast<std::size_t>(whole_length) >= digits.size()) {
    whole = digits + std::string(static_cast<std::size_t>(whole_length) - digits.size(), '0');
  } else {
    whole = digits.substr(0, static_cast<std::size_t>(whole_length));
    fraction = digits.substr(static_cast<std::size_t>(whole_length));
  }
  const auto kept = static_cast<std::size_t>(places);
  // Only the first dropped digit decides, on the magnitude. 12.345 splits into "12" and
  // "34500000000", and its third fraction digit '5' rounds up. A fraction shorter than the places
  // is padded with zeros.
  const bool round_up = fraction.size() > kept && fraction[kept] >= '5';
  fraction.resize(kept, '0');
  std::string number = whole + fraction;
  // The carry runs back through any 9s: 9.996 to 2 places gives "999", which becomes "000" with i
  // at 0, so a '1' goes in front ("1000", read as "10.00"). 0.996 gives "099", which becomes
  // "100", read as "1.00".
  if (round_up) {
    std::size_t i = number.size();
    while (i > 0 && number[i - 1] == '9') number[--i] = '0';
    if (i == 0) {
      number.insert(number.begin(), '1');
    } else {
      ++number[i - 1];
    }
  }
  // The last `kept` characters are the fraction again. The leading "0" written for values below 1
  // is stripped from the whole part, which stays "0" when nothing else is left.
  whole = number.substr(0, number.size() - kept);
  fraction = number.substr(whole.size());
  const std::size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  if (number.find_first_not_of('0') == std::string::npos) negative = false;  // no "-0.00"
  std::string out = negative ? "-" + whole : whole;
  if (kept > 0) out += "." + fraction;
  return out;
}

}  // namespace

std::string apply_replacements(std::string_view text,
                               const std::array<model::TextReplacement, 3>& replacements) {
  std::string replaced(text);
  for (const model::TextReplacement& pair : replacements) {
    if (!pair.find.empty()) replaced = text::replace_all(replaced, pair.find, pair.replace);
  }
  return replaced;
}

std::string apply_price_factor(std::string_view price, std::string_view percent,
                               std::string_view decimals) {
  // The price is only trimmed here, and the decimals box is not read.
  if (!begins_with_number(percent)) return std::string(text::trim(price));
  // Example: price "100" and percent "85" give 85, written "85.00" with decimals "2" and "85"
  // without valid places.
  const double scaled = text::leading_number(price) * text::leading_number(percent) / 100.0;
  if (const std::optional<int> places = price_decimal_places(decimals);
      places && std::isfinite(scaled)) {
    return round_to_places(scaled, *places);
  }
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), scaled,
                                    std::chars_format::general, 13);
  return std::string(buffer.data(), result.ptr);
}

std::optional<int> price_decimal_places(std::string_view decimals) {
  decimals = text::trim(decimals);
  int places = 0;
  const char* end = decimals.data() + decimals.size();
  const auto [stop, error] = std::from_chars(decimals.data(), end, places);
  // The first-character test rejects a sign ("+2", "-1"), `stop != end` rejects trailing text
  // ("2.0"), and a number too large for int fails with an error. Emptiness is tested first, so
  // front() is never read on empty text.
  if (decimals.empty() || decimals.front() < '0' || decimals.front() > '9' ||
      error != std::errc() || stop != end || places > 4) {
    return std::nullopt;
  }
  return places;
}

bool begins_with_number(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  // After the blanks (space, or tab through carriage return), at most one sign and then one point
  // may come before the first digit. So "-.5" counts, but "." and "+-1" do not.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  if (pos < text.size() && text[pos] == '.') ++pos;
  return pos < text.size() && is_digit(text[pos]);
}

std::vector<std::string> unusable_number_settings(const model::ProcessingOptions& options) {
  std::vector<std::string> messages;
  if (options.adjust_price && !begins_with_number(options.price_percent)) {
    messages.push_back("价格调整百分比不是数字：" + options.price_percent + "，价格保持不变！\r\n");
  }
  // An empty decimals box is not reported, since it only means the scaled price is not rounded.
  if (options.adjust_price && !text::trim(options.price_decimals).empty() &&
      !price_decimal_places(options.price_decimals)) {
    messages.push_back("保留小数位不是0到4的整数：" + options.price_decimals +
                       "，价格不取整！\r\n");
  }
  return messages;
}

std::string code_freight_payer(std::string_view value, model::PackageLayout layout) {
  const bool layout4 = layout == model::PackageLayout::v4;
  if (value == "seller") return layout4 ? "2" : "1";
  if (value == "buyer") return layout4 ? "1" : "2";
  if (value.empty()) return "0";
  return std::string(value);
}

ItemRecord map_item_record(const openplatform::ItemAnswer& answer, std::string_view item_id,
                           const model::OptionsSource& options, model::PackageLayout layout) {
  const openplatform::ItemFields& item = answer.item;
  ItemRecord record;
  record.num_iid = std::string(item_id);
  // The options are read once for the title and the main price. Each combination below reads them
  // again, so a setting changed during the item can reach the combinations but not the title.
  const model::ProcessingOptions now = options.current();
  record.title = apply_replacements(fix_title(item.title), now.replacements);
  record.cid = item.cid;
  record.seller_cids = item.seller_cids;
  record.state = item.state;
  record.city = item.city;
  record.price = item.price;
  if (now.adjust_price) {
    record.price = apply_price_factor(record.price, now.price_percent, now.price_decimals);
  }
  record.num = item.num;
  record.valid_thru = item.valid_thru;
  record.freight_payer = code_freight_payer(item.freight_payer, layout);
  record.ems_fee = item.ems_fee;
  record.express_fee = item.express_fee;
  record.post_fee = item.post_fee;
  record.list_time = item.list_time;

  record.props = item.props;
  if (record.props.rfind(';') != 0) record.props += ';';

  record.modified = item.modified;

  record.approve_status = item.approve_status;
  if (record.approve_status.empty()) {
    record.approve_status = "100";
  } else if (record.approve_status == "onsale") {
    record.approve_status = "200";
  }

  // Only the exact text "true" codes as "1"; "True", "" and anything else give "0".
  record.has_warranty = item.has_warranty == "true" ? "1" : "0";

  // Built back to front, each combination put in front, so the text lists
  // them in document order.
  std::string sku_props;
  // Combinations A then B give "B;" first and then "A;B;". The ";" after the loop makes "A;B;;",
  // and an item without combinations gets ";".
  for (auto sku = item.skus.rbegin(); sku != item.skus.rend(); ++sku) {
    const model::ProcessingOptions at_sku = options.current();
    std::string price = sku->price;
    if (at_sku.adjust_price) {
      price = apply_price_factor(price, at_sku.price_percent, at_sku.price_decimals);
    }
    // With uniform stock on, every combination gets the stock box as typed, whatever its quantity
    // in the answer.
    const std::string& quantity = at_sku.uniform_stock ? at_sku.stock_quantity : sku->quantity;
    sku_props =
        price + ":" + quantity + ":" + sku->outer_id + ":" + sku->properties + ";" + sku_props;
    sku_props = std::string(text::trim_wide_blanks(sku_props));
  }
  record.skuProps = sku_props + ";";

  record.input_pids = item.input_pids;
  record.input_str = item.input_str;
  record.outer_id = item.outer_id;
  // The ";" is appended even to an empty alias, giving ";".
  record.property_alias = item.property_alias + ";";
  return record;
}

}  // namespace zantiro::package
