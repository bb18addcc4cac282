#include "package/item_record.h"

#include <array>
#include <charconv>
#include <utility>

#include "text/text_helpers.h"
#include "text/text_search.h"

namespace zantiro::package {
namespace {

constexpr std::string_view kItem = "item_get_response/item/";

std::string item_text(const text::XmlDocument& answer, std::string_view field) {
  std::string path(kItem);
  path += field;
  return answer_leaf(answer, path);
}

}  // namespace

// The platform's test environment serves its answers indented, so a leaf
// value arrives wrapped in line breaks and blanks that are no part of it.
std::string answer_leaf(const text::XmlDocument& answer, const std::string& path) {
  return std::string(text::trim(answer.GetText(path)));
}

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
  for (const auto& [find, replacement] : kFixes)
    fixed = text::replace_all(fixed, find, replacement);
  return fixed;
}

std::string apply_price_factor(std::string_view price, std::string_view percent) {
  if (!begins_with_number(percent)) return std::string(text::trim(price));
  const double scaled = text::leading_number(price) * text::leading_number(percent) / 100.0;
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), scaled,
                                    std::chars_format::general, 13);
  return std::string(buffer.data(), result.ptr);
}

bool begins_with_number(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  if (pos < text.size() && text[pos] == '.') ++pos;
  return pos < text.size() && is_digit(text[pos]);
}

std::vector<std::string> unusable_number_settings(const model::ProcessingOptions& options) {
  std::vector<std::string> messages;
  if (options.adjust_price && !begins_with_number(options.price_percent)) {
    messages.push_back("价格调整百分比不是数字：" + options.price_percent + "，价格保持不变！\r\n");
  }
  return messages;
}

std::string code_freight_payer(std::string_view value, bool layout4_checked) {
  if (value == "seller") return layout4_checked ? "2" : "1";
  if (value == "buyer") return layout4_checked ? "1" : "2";
  if (value.empty()) return "0";
  return std::string(value);
}

ItemRecord map_item_record(const text::XmlDocument& answer, std::string_view item_id,
                           const model::OptionsSource& options) {
  ItemRecord record;
  record.num_iid = std::string(item_id);
  record.title = fix_title(item_text(answer, "title"));
  record.cid = item_text(answer, "cid");
  record.seller_cids = item_text(answer, "seller_cids");
  record.state = item_text(answer, "location/state");
  record.city = item_text(answer, "location/city");
  record.price = item_text(answer, "price");
  if (const auto now = options.current(); now.adjust_price) {
    record.price = apply_price_factor(record.price, now.price_percent);
  }
  record.num = item_text(answer, "num");
  record.valid_thru = item_text(answer, "valid_thru");
  record.freight_payer =
      code_freight_payer(item_text(answer, "freight_payer"), options.current().layout4_checked);
  record.ems_fee = item_text(answer, "ems_fee");
  record.express_fee = item_text(answer, "express_fee");
  record.post_fee = item_text(answer, "post_fee");
  record.list_time = item_text(answer, "list_time");

  record.props = item_text(answer, "props");
  if (record.props.rfind(';') != 0) record.props += ';';

  record.modified = item_text(answer, "modified");

  record.approve_status = item_text(answer, "approve_status");
  if (record.approve_status.empty()) {
    record.approve_status = "100";
  } else if (record.approve_status == "onsale") {
    record.approve_status = "200";
  }

  record.has_warranty = item_text(answer, "has_warranty") == "true" ? "1" : "0";

  // Built back to front, each combination put in front, so the text lists
  // them in document order.
  const std::string skus = std::string(kItem) + "skus";
  const int count = answer.ChildCount(skus);
  std::string sku_props;
  for (int k = count; k >= 1; --k) {
    const std::string base = skus + "/@" + std::to_string(k) + "/";
    const model::ProcessingOptions now = options.current();
    std::string price = answer_leaf(answer, base + "price");
    if (now.adjust_price) price = apply_price_factor(price, now.price_percent);
    std::string quantity = answer_leaf(answer, base + "quantity");
    if (now.uniform_stock) quantity = now.stock_quantity;
    sku_props = price + ":" + quantity + ":" + answer_leaf(answer, base + "outer_id") + ":" +
                answer_leaf(answer, base + "properties") + ";" + sku_props;
    sku_props = std::string(text::trim_wide_blanks(sku_props));
  }
  record.skuProps = sku_props + ";";

  record.input_pids = item_text(answer, "input_pids");
  record.input_str = item_text(answer, "input_str");
  record.outer_id = item_text(answer, "outer_id");
  record.property_alias = item_text(answer, "property_alias") + ";";
  return record;
}

}  // namespace zantiro::package
