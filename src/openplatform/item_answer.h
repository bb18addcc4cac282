#pragma once
// ItemAnswer: one `taobao.item.get` answer read once, so the mapping and the
// package stages take plain fields and never walk the XML themselves.
//
// The bytes end at their first zero byte, as a text would. Every item value
// is taken without the blanks, tabs, CR and LF around it (the platform's test
// environment serves its answers indented); so are the parts of a refusal
// (code, msg, sub_code, sub_msg), whose words are otherwise kept as they came.
//
// Errors: never throws. `error` says why the bytes give no item: the
// platform's refusal, or "not an item answer" for bytes that do not load or
// whose root is neither an item answer nor a refusal. A missing element reads
// as "" and a missing list as empty; an item answer without a title is still
// ok() (the caller decides what an item needs). Threads: a plain value; any
// thread.

#include <string>
#include <string_view>
#include <vector>

namespace zantiro::openplatform {

// One sale-property combination ("sku"), values as the answer gives them.
struct ItemSku {
  std::string price;
  std::string quantity;
  std::string outer_id;
  std::string properties;

  bool operator==(const ItemSku&) const = default;
};

// One sale-property picture: the property pair it shows and its address.
struct PropertyPicture {
  std::string properties;
  std::string url;

  bool operator==(const PropertyPicture&) const = default;
};

// The values of "item_get_response/item" that the package uses.
struct ItemFields {
  std::string title;  // raw: entities and marks are the mapping's business
  std::string cid;
  std::string seller_cids;
  std::string state;  // location/state
  std::string city;   // location/city
  std::string price;
  std::string num;
  std::string valid_thru;
  std::string freight_payer;
  std::string ems_fee;
  std::string express_fee;
  std::string post_fee;
  std::string list_time;
  std::string props;
  std::string modified;
  std::string approve_status;
  std::string has_warranty;
  std::string input_pids;
  std::string input_str;
  std::string outer_id;
  std::string property_alias;
  std::string desc;
  std::vector<ItemSku> skus;                       // document order
  std::vector<std::string> main_pictures;          // item_imgs: each one's url
  std::vector<PropertyPicture> property_pictures;  // prop_imgs

  bool operator==(const ItemFields&) const = default;
};

// The platform's code for a call refused because the credential is throttled.
inline constexpr int kThrottledCode = 7;
// The sub-code of code 7 when the credential's calls for the day are used up.
inline constexpr std::string_view kDailyQuotaSubCode = "accesscontrol.limited-by-app-access-count";

struct ItemAnswer {
  // "" for an item answer; the refusal's msg (with " (sub_msg)" when the
  // platform says more); or kNotAnItemAnswer.
  std::string error;
  // The platform refused the call (the answer carries a msg): another
  // credential may do better.
  bool refused = false;
  // The refusal's parts; 0 and "" when the answer is no refusal or lacks
  // them (a code that is not a number reads as 0).
  int code = 0;
  std::string sub_code;
  std::string sub_msg;
  ItemFields item;  // filled for an item answer, empty otherwise

  bool ok() const { return error.empty(); }
  // A refusal because the credential is throttled, for a while or for the day.
  bool throttled() const { return refused && code == kThrottledCode; }
  bool daily_quota_used_up() const { return throttled() && sub_code == kDailyQuotaSubCode; }
};

inline constexpr std::string_view kNotAnItemAnswer = "not an item answer";

// The seconds N of a message that ends in "This ban will last for N more
// seconds" (a final "." or blanks allowed); 0 when it does not, INT_MAX when
// N does not fit an int.
int ban_seconds_in(std::string_view message);

// Reads an answer's bytes (UTF-8 or GBK, as declared; compact or indented).
ItemAnswer parse_item_answer(std::string_view bytes);

}  // namespace zantiro::openplatform
