#pragma once
// ItemRecord: the fields of one item as the data line needs them, mapped from
// a `taobao.item.get` answer. map_item_record cleans the title and applies
// the user's text replacements to it, codes the freight payer (for the run's
// package layout), approval and warranty for the importer, joins the
// sale-property combinations and applies the price (factor and rounding) and
// stock options, which it reads from the options source at the moment each
// is used.
//
// Errors: none; a missing element reads as "" and the record is built
// regardless (an answer without a title gives an empty `title`).
// Threads: free functions without state; any thread. The options source
// must be safe to call from that thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/package_layout.h"
#include "model/processing_options.h"
#include "openplatform/item_answer.h"

namespace zantiro::package {

// Every field is UTF-8 text, empty when the answer lacks it.
struct ItemRecord {
  std::string num_iid;  // from the item list row, not the answer
  std::string title;    // after fix_title, then the replacements
  std::string cid;
  std::string seller_cids;
  std::string state;
  std::string city;
  std::string price;  // scaled (and rounded) when the price switch is on
  std::string num;
  std::string valid_thru;
  std::string freight_payer;  // coded: "2"/"1"/"0" or the answer's value
  std::string ems_fee;
  std::string express_fee;
  std::string post_fee;
  std::string list_time;
  std::string props;  // with its closing ";"
  std::string modified;
  std::string approve_status;  // "100", "200" or the answer's value
  std::string has_warranty;    // "1" or "0"
  std::string skuProps;        // "price:quantity:outer_id:properties;" per combination, then ";"
  std::string input_pids;
  std::string input_str;
  std::string outer_id;
  std::string property_alias;  // with ";" appended
  std::string desc;            // set by the description stage
  std::string picture;         // set by the picture stage

  bool operator==(const ItemRecord&) const = default;
};

// Every field but `desc` and `picture` from the item of `answer` (an answer
// that is no item gives a record without title), for a package in `layout`.
ItemRecord map_item_record(const openplatform::ItemAnswer& answer, std::string_view item_id,
                           const model::OptionsSource& options, model::PackageLayout layout);

// The nine title replacements ("&amp;" -> " ", "amp;" -> "", "&apos;" -> "'",
// and "*", "|", "<", ">", ".", "?" -> " "), in that order.
std::string fix_title(std::string_view title);

// Each pair's non-empty `find` replaced everywhere by its `replace`, plain
// text and case-sensitive, the pairs in order (a later pair sees what the
// earlier ones wrote). Pairs with an empty `find` are skipped.
std::string apply_replacements(std::string_view text,
                               const std::array<model::TextReplacement, 3>& replacements);

// price x percent / 100 written as "%.13g" would (locale-independent). Both
// are read by their leading number (blanks around them skipped); a price that
// is not one counts as 0, while a percent that is not one leaves the price as
// it reads (so a mistyped box never zeroes a shop's prices). When `decimals`
// holds a number of places (see price_decimal_places), the scaled price is
// rounded half away from zero to that many places and written with exactly
// that many ("12.50", "13"); the rounding works on the decimal digits "%.13g"
// shows, so 12.345 rounds up although its binary value lies just below.
std::string apply_price_factor(std::string_view price, std::string_view percent,
                               std::string_view decimals = {});

// The places the "保留小数位" box asks for: a whole number 0 to 4 in decimal
// digits, blanks around it allowed; nullopt for anything else ("", "5", "2.0").
std::optional<int> price_decimal_places(std::string_view decimals);

// Whether `text` begins with a decimal number once leading whitespace is
// skipped ("12", " -1.5e2kg", ".5"; not "", "abc", "inf" or "e5").
bool begins_with_number(std::string_view text);

// Log messages (no stamp, each ending "\r\n") for settings that must be
// numbers and are not, while the price switch is on: the percent box, and a
// decimal-places box that is neither empty nor a number of places.
// The stock box is copied into the package as typed, so it is never reported.
std::vector<std::string> unusable_number_settings(const model::ProcessingOptions& options);

// "seller"/"buyer"/"" coded for the package layout (the two layouts code
// seller and buyer the other way round); anything else unchanged.
std::string code_freight_payer(std::string_view value, model::PackageLayout layout);

}  // namespace zantiro::package
