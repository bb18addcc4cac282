/*
 * Parses the platform's answer to an item request. parse_item_answer loads the XML and first looks
 * for a msg under the root, which marks a refusal with its code and sub-code. Otherwise the root
 * must be item_get_response, and read_item copies each named, trimmed leaf of its item element
 * plus the sku and picture lists. Leaves carries a base path, so list entries are read by the same
 * field names. ban_seconds_in pulls the ban length out of a refusal message.
 */
#include "openplatform/item_answer.h"

#include <charconv>
#include <limits>
#include <utility>

#include "text/text_helpers.h"
#include "text/xml_document.h"

namespace zantiro::openplatform {
namespace {

constexpr std::string_view kItemRoot = "item_get_response";

// Reads the leaves of one element, each without the layout around it.
class Leaves {
 public:
  Leaves(const text::XmlDocument& document, std::string base)
      : document_(document), base_(std::move(base)) {}

  std::string operator()(std::string_view field) const {
    return std::string(text::trim(document_.GetText(base_ + std::string(field))));
  }
  int count(std::string_view list) const {
    return document_.ChildCount(base_ + std::string(list)).value_or(0);
  }
  // The leaves of the k-th (1-based) element of `list`, whatever its name.
  Leaves entry(std::string_view list, int k) const {
    // The path ends in "/" so a field name can be appended directly, giving for example
    // "item_get_response/item/skus/@2/price".
    return Leaves(document_, base_ + std::string(list) + "/@" + std::to_string(k) + "/");
  }

 private:
  const text::XmlDocument& document_;
  std::string base_;
};

ItemFields read_item(const text::XmlDocument& document) {
  const Leaves leaf(document, std::string(kItemRoot) + "/item/");
  ItemFields item;
  item.title = leaf("title");
  item.cid = leaf("cid");
  item.seller_cids = leaf("seller_cids");
  item.state = leaf("location/state");
  item.city = leaf("location/city");
  item.price = leaf("price");
  item.num = leaf("num");
  item.valid_thru = leaf("valid_thru");
  item.freight_payer = leaf("freight_payer");
  item.ems_fee = leaf("ems_fee");
  item.express_fee = leaf("express_fee");
  item.post_fee = leaf("post_fee");
  item.list_time = leaf("list_time");
  item.props = leaf("props");
  item.modified = leaf("modified");
  item.approve_status = leaf("approve_status");
  item.has_warranty = leaf("has_warranty");
  item.input_pids = leaf("input_pids");
  item.input_str = leaf("input_str");
  item.outer_id = leaf("outer_id");
  item.property_alias = leaf("property_alias");
  item.desc = leaf("desc");

  // Entries are read 1..count in document order; a count that cannot be read is zero and adds
  // nothing.
  for (int k = 1, n = leaf.count("skus"); k <= n; ++k) {
    const Leaves sku = leaf.entry("skus", k);
    item.skus.push_back({sku("price"), sku("quantity"), sku("outer_id"), sku("properties")});
  }
  for (int k = 1, n = leaf.count("item_imgs"); k <= n; ++k) {
    item.main_pictures.push_back(leaf.entry("item_imgs", k)("url"));
  }
  for (int k = 1, n = leaf.count("prop_imgs"); k <= n; ++k) {
    const Leaves picture = leaf.entry("prop_imgs", k);
    item.property_pictures.push_back({picture("properties"), picture("url")});
  }
  return item;
}

std::string trimmed_text(const text::XmlDocument& document, const std::string& path) {
  return std::string(text::trim(document.GetText(path)));
}

// Whole decimal number, nothing else; `fallback` when the text is no such number.
int whole_number(std::string_view digits, int fallback) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An out-of-range number saturates to the largest int rather than the fallback. from_chars
  // accepts a leading minus, but surrounding blanks or a plus sign give the fallback.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
  if (error != std::errc() || end != digits.data() + digits.size()) return fallback;
  return value;
}

}  // namespace

int ban_seconds_in(std::string_view message) {
  static constexpr std::string_view kBefore = "This ban will last for ";
  static constexpr std::string_view kAfter = " more seconds";
  message = text::trim(message);
  // One trailing period is allowed, so "This ban will last for 30 more seconds." yields 30.
  if (message.ends_with('.')) message.remove_suffix(1);
  if (!message.ends_with(kAfter)) return 0;
  message.remove_suffix(kAfter.size());
  // rfind takes the last occurrence, so earlier text may repeat the phrase.
  const std::size_t at = message.rfind(kBefore);
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = message.substr(at + kBefore.size());
  // Only plain digits pass, so the minus that whole_number would accept cannot make a negative
  // ban.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return whole_number(digits, 0);
}

ItemAnswer parse_item_answer(std::string_view bytes) {
  // Everything from the first NUL byte on is ignored; with no NUL, find gives npos and the whole
  // text stays.
  bytes = bytes.substr(0, bytes.find('\0'));
  ItemAnswer answer;
  text::XmlDocument document;
  if (!document.Load(bytes)) {
    answer.error = kNotAnItemAnswer;
    return answer;
  }
  // Any answer with a msg is the platform refusing the call, whatever its root.
  if (std::string message = trimmed_text(document, "@1/msg"); !message.empty()) {
    answer.refused = true;
    // A code that is not a plain number reads as 0.
    answer.code = whole_number(trimmed_text(document, "@1/code"), 0);
    answer.sub_code = trimmed_text(document, "@1/sub_code");
    answer.sub_msg = trimmed_text(document, "@1/sub_msg");
    // For example, msg "A" with sub_msg "B" gives the error "A (B)".
    if (!answer.sub_msg.empty()) message += " (" + answer.sub_msg + ")";
    answer.error = std::move(message);
    return answer;
  }
  // Any other root without a msg is not an item answer.
  if (document.RootName() != kItemRoot) {
    answer.error = kNotAnItemAnswer;
    return answer;
  }
  answer.item = read_item(document);
  return answer;
}

}  // namespace zantiro::openplatform
