#include "openplatform/item_answer.h"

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
  int count(std::string_view list) const { return document_.ChildCount(base_ + std::string(list)); }
  // The leaves of the k-th (1-based) element of `list`, whatever its name.
  Leaves entry(std::string_view list, int k) const {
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

}  // namespace

ItemAnswer parse_item_answer(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  ItemAnswer answer;
  text::XmlDocument document;
  if (!document.Load(bytes)) {
    answer.error = kNotAnItemAnswer;
    return answer;
  }
  // Any answer with a msg is the platform refusing the call, whatever its root.
  if (std::string message = document.GetText("@1/msg"); !message.empty()) {
    answer.refused = true;
    if (const std::string detail = document.GetText("@1/sub_msg"); !detail.empty()) {
      message += " (" + detail + ")";
    }
    answer.error = std::move(message);
    return answer;
  }
  if (document.RootName() != kItemRoot) {
    answer.error = kNotAnItemAnswer;
    return answer;
  }
  answer.item = read_item(document);
  return answer;
}

}  // namespace zantiro::openplatform
