#pragma once
// ItemRecord: the fields of one item as the data line needs them, mapped from
// a `taobao.item.get` answer. map_item_record cleans the title, codes the
// freight payer (for the run's package layout), approval and warranty for the
// importer, joins the sale-property combinations and applies the price and
// stock options, which it reads from the options source at the moment each
// is used.
//
// Errors: none; a missing element reads as "" and the record is built
// regardless (an answer without a title gives an empty `title`).
// Threads: free functions without state; any thread. The options source
// must be safe to call from that thread.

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
  std::string title;    // after fix_title
  std::string cid;
  std::string seller_cids;
  std::string state;
  std::string city;
  std::string price;  // scaled when the price switch is on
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

// price x percent / 100 written as "%.13g" would (locale-independent). Both
// are read by their leading number (blanks around them skipped); a price that
// is not one counts as 0, while a percent that is not one leaves the price as
// it reads (so a mistyped box never zeroes a shop's prices).
std::string apply_price_factor(std::string_view price, std::string_view percent);

// Whether `text` begins with a decimal number once leading whitespace is
// skipped ("12", " -1.5e2kg", ".5"; not "", "abc", "inf" or "e5").
bool begins_with_number(std::string_view text);

// Log messages (no stamp, each ending "\r\n") for settings that must be
// numbers and are not: today the percent box while the price switch is on.
// The stock box is copied into the package as typed, so it is never reported.
std::vector<std::string> unusable_number_settings(const model::ProcessingOptions& options);

// "seller"/"buyer"/"" coded for the package layout (the two layouts code
// seller and buyer the other way round); anything else unchanged.
std::string code_freight_payer(std::string_view value, model::PackageLayout layout);

}  // namespace zantiro::package
