#include "package/item_record.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace zantiro::package {
namespace {

constexpr std::string_view kItem = "item_get_response/item/";
constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";

void replace_all(std::string& text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return;
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, start)) {
    out.append(text, start, at - start);
    out.append(replacement);
    start = at + find.size();
  }
  if (start == 0) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// Trims ASCII and full-width spaces from both ends.
void trim_blanks(std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  for (;;) {
    if (begin < end && text[begin] == ' ') {
      ++begin;
    } else if (end - begin >= kFullWidthSpace.size() &&
               std::string_view(text).substr(begin, kFullWidthSpace.size()) == kFullWidthSpace) {
      begin += kFullWidthSpace.size();
    } else {
      break;
    }
  }
  for (;;) {
    if (end > begin && text[end - 1] == ' ') {
      --end;
    } else if (end - begin >= kFullWidthSpace.size() &&
               std::string_view(text).substr(end - kFullWidthSpace.size(),
                                             kFullWidthSpace.size()) == kFullWidthSpace) {
      end -= kFullWidthSpace.size();
    } else {
      break;
    }
  }
  text = text.substr(begin, end - begin);
}

// The number a user or the answer wrote; anything that is not one is 0.
double number_or_zero(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0.0;
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return 0.0;
  }
  return value;
}

std::string item_text(const support::XmlDocument& answer, std::string_view field) {
  std::string path(kItem);
  path += field;
  return answer.GetText(path);
}

}  // namespace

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
  for (const auto& [find, replacement] : kFixes) replace_all(fixed, find, replacement);
  return fixed;
}

std::string apply_price_factor(std::string_view price, std::string_view percent) {
  const double scaled = number_or_zero(price) * number_or_zero(percent) / 100.0;
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), scaled,
                                    std::chars_format::general, 13);
  return std::string(buffer.data(), result.ptr);
}

std::string code_freight_payer(std::string_view value, bool layout4_checked) {
  if (value == "seller") return layout4_checked ? "2" : "1";
  if (value == "buyer") return layout4_checked ? "1" : "2";
  if (value.empty()) return "0";
  return std::string(value);
}

ItemRecord map_item_record(const support::XmlDocument& answer, std::string_view item_id,
                           const support::OptionsSource& options) {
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
    const support::ProcessingOptions now = options.current();
    std::string price = answer.GetText(base + "price");
    if (now.adjust_price) price = apply_price_factor(price, now.price_percent);
    std::string quantity = answer.GetText(base + "quantity");
    if (now.uniform_stock) quantity = now.stock_quantity;
    sku_props = price + ":" + quantity + ":" + answer.GetText(base + "outer_id") + ":" +
                answer.GetText(base + "properties") + ";" + sku_props;
    trim_blanks(sku_props);
  }
  record.skuProps = sku_props + ";";

  record.input_pids = item_text(answer, "input_pids");
  record.input_str = item_text(answer, "input_str");
  record.outer_id = item_text(answer, "outer_id");
  record.property_alias = item_text(answer, "property_alias") + ";";
  return record;
}

}  // namespace zantiro::package
