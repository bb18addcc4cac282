#pragma once
// The generated marketplace: credentials, items and shops, all derived from
// the seed and the sizes in SandboxOptions, so the same flags give the same
// market. Texts are UTF-8; addresses of pictures carry the placeholder
// "@PORT@" until served (with_port). Immutable after construction, so any
// thread may read it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sandbox_options.h"

namespace zantiro::sandbox {

struct Credential {
  std::string key;
  std::string secret;
  bool known = true;  // false: the gateway answers "Invalid app Key"
};

struct Sku {
  std::string sku_id;
  std::string properties;
  std::string quantity;
  std::string price;
  std::string outer_id;
};

struct PropImage {
  std::string properties;
  std::string url;
};

struct Item {
  std::string id;
  std::string title;  // plain text, may hold "&", ".", "?", "*", "|" and characters GBK lacks
  std::string price;
  int shop = 0;  // 1-based
  std::string scid;
  std::string cat_id;
  bool missing = false;

  std::string cid, seller_cids, num, post_fee, express_fee, ems_fee;
  std::string list_time, delist_time, modified, valid_thru;
  std::string state, city, freight_payer, approve_status;
  std::string has_warranty, has_discount, has_invoice, has_showcase, postage_id;
  std::string props, input_pids, input_str, outer_id, property_alias;
  std::vector<Sku> skus;
  std::vector<std::string> item_imgs;
  std::vector<PropImage> prop_imgs;
  std::string desc;  // HTML
};

// The four listing layouts a shop page can have, in the client's trial order.
enum class Layout { plain = 0, wangpu = 1, street = 2, tmall = 3 };

struct Shop {
  int number = 0;  // 1-based; host shopN.localhost
  Layout layout = Layout::plain;
  bool pager_page_info = true;     // else the "ui-page-s-len" pager
  std::vector<std::size_t> items;  // indexes into Market::items(), listing order
  std::vector<std::string> scids;
  std::vector<std::string> cat_ids;
  // Picture addresses every description of this shop shows (--shared-pictures).
  std::vector<std::string> shared_pictures;
};

class Market {
 public:
  explicit Market(const SandboxOptions& options);

  const std::vector<Credential>& credentials() const { return credentials_; }
  const std::vector<Item>& items() const { return items_; }
  const std::vector<Shop>& shops() const { return shops_; }
  // nullptr when no item has that id.
  const Item* find_item(std::string_view id) const;
  // nullptr when there is no shop N.
  const Shop* shop(int number) const;
  // Items of a shop filtered by scid (kind 1) or catId (kind 2); kind 0 is all.
  std::vector<std::size_t> listing(const Shop& shop, int kind, std::string_view param) const;

  static std::string with_port(std::string text, int port);

 private:
  std::vector<Credential> credentials_;
  std::vector<Item> items_;
  std::vector<Shop> shops_;
  std::unordered_map<std::string, std::size_t> by_id_;
};

}  // namespace zantiro::sandbox
