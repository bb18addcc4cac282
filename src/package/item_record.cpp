#include "package/item_record.h"

#include <array>
#include <charconv>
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
  record.title = fix_title(item.title);
  record.cid = item.cid;
  record.seller_cids = item.seller_cids;
  record.state = item.state;
  record.city = item.city;
  record.price = item.price;
  if (const auto now = options.current(); now.adjust_price) {
    record.price = apply_price_factor(record.price, now.price_percent);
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

  record.has_warranty = item.has_warranty == "true" ? "1" : "0";

  // Built back to front, each combination put in front, so the text lists
  // them in document order.
  std::string sku_props;
  for (auto sku = item.skus.rbegin(); sku != item.skus.rend(); ++sku) {
    const model::ProcessingOptions now = options.current();
    std::string price = sku->price;
    if (now.adjust_price) price = apply_price_factor(price, now.price_percent);
    const std::string& quantity = now.uniform_stock ? now.stock_quantity : sku->quantity;
    sku_props =
        price + ":" + quantity + ":" + sku->outer_id + ":" + sku->properties + ";" + sku_props;
    sku_props = std::string(text::trim_wide_blanks(sku_props));
  }
  record.skuProps = sku_props + ";";

  record.input_pids = item.input_pids;
  record.input_str = item.input_str;
  record.outer_id = item.outer_id;
  record.property_alias = item.property_alias + ";";
  return record;
}

}  // namespace zantiro::package
