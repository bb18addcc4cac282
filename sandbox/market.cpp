/*
 * Builds the whole market in one constructor pass from SandboxOptions: credentials first, then
 * shops, then items. Each item is dealt round-robin to a shop and given its categories, SKUs,
 * picture addresses and description HTML. Every random choice comes from a Draw seeded by the
 * option seed plus a name such as "shop3" or "item12", so each shop and item has a stream of its
 * own. Afterwards lookups go through by_id_ and the shops' index lists, and with_port fills the
 * @PORT@ placeholder when text is served.
 */
#include "market.h"

#include <array>
#include <cstdio>

#include "sandbox_text.h"

namespace zantiro::sandbox {

namespace {

// Deterministic draws from one seed and a name of what is drawn.
class Draw {
 public:
  // The state starts as hash_text of seed and name, so a Draw rebuilt with the same pair repeats
  // its sequence, and one item's extra draws never shift another item's values.
  Draw(std::uint64_t seed, std::string_view what) : state_(hash_text(seed, what)) {}
  // Each call passes the state through mix64 and returns the new state, so the order of calls on
  // one Draw decides which value each field gets.
  std::uint64_t next() { return state_ = mix64(state_); }
  // Reduces a draw modulo n, giving 0 to n-1; an n of 0 returns 0 without advancing the state.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Splits cents into yuan and two decimals: 12345 gives "123.45", and 500 gives "5.00".
std::string money(std::uint64_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu.%02llu", static_cast<unsigned long long>(cents / 100),
                static_cast<unsigned long long>(cents % 100));
  return buf;
}

// Zero-pads to two digits for dates and clock times: 7 gives "07".
std::string two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

constexpr std::array<const char*, 8> kAdjectives = {"新款", "韩版", "加厚", "纯棉",
                                                    "修身", "复古", "简约", "时尚"};
constexpr std::array<const char*, 8> kProducts = {"连衣裙", "衬衫", "毛衣", "牛仔裤",
                                                  "运动鞋", "背包", "围巾", "外套"};
constexpr std::array<std::array<const char*, 2>, 5> kPlaces = {
    {{"浙江", "杭州"}, {"广东", "广州"}, {"上海", "上海"}, {"江苏", "苏州"}, {"福建", "泉州"}}};
constexpr std::array<std::array<const char*, 2>, 3> kColours = {
    {{"28320", "白色"}, {"28326", "红色"}, {"28341", "黑色"}}};
constexpr std::array<const char*, 3> kSizes = {"28314", "28315", "28316"};
constexpr std::array<const char*, 4> kBrands = {"佐安", "木森", "青禾", "Zantex"};

// The two draws here follow the id draw and come before the price draw, so moving them changes
// every later field of the item. The closing " Z" plus 1000 + i (index 3 gives "Z1003") makes
// titles differ by index.
std::string make_title(std::size_t i, Draw& d, bool beyond_gbk) {
  std::string title =
      std::string(kAdjectives[d.below(kAdjectives.size())]) + kProducts[d.below(kProducts.size())];
  // An emoji (U+1F600) and a rare ideograph (U+20000): neither has a GBK code.
  if (beyond_gbk) title += "\xF0\x9F\x98\x80\xF0\xA0\x80\x80";
  // A few titles carry the characters the client has to clean up.
  switch (i % 9) {
    // Of any nine consecutive indexes, four get extra characters (remainders 2, 4, 5 and 7) and
    // five keep the bare title.
    case 2:
      title += " 春&秋";
      break;
    case 4:
      title += " V2.0";
      break;
    case 5:
      title += " 包邮?";
      break;
    case 7:
      title += " *特价*|热卖";
      break;
    default:
      break;
  }
  title += " " + std::string("Z") + std::to_string(1000 + i);
  return title;
}

// Which optional pictures appear follows i: index 0 gets _1, _bg, _2, the non-ASCII-named picture
// and _3, while index 1 gets only _bg2 beyond the fixed three. Addresses keep @PORT@, the title
// goes in unescaped, and the shop's shared pictures close every description of that shop.
std::string make_desc(const Item& item, std::size_t i, const Shop& shop) {
  const std::string taobao = "http://taobao-img.localhost:@PORT@/img/desc/";
  const std::string other = "http://pics.localhost:@PORT@/img/desc/";
  std::string html = "<p><img src=\"" + taobao + item.id + "_1.jpg\" align=\"absmiddle\"></p>";
  html += "<table width=\"750\" background=\"" + taobao + item.id + "_bg.gif\"><tr><td>";
  html += item.title + "，品质保证,&nbsp;欢迎选购</td></tr></table>";
  html += "<P><IMG style=\"width:750px\" src=\"" + taobao + item.id + "_2.png?w=750&h=500\"></P>";
  if (i % 3 == 0) html += "<p><img src=\"" + taobao + "细节图" + item.id + ".jpg\"></p>";
  if (i % 2 == 0) html += "<p><img src=\"" + other + item.id + "_3.jpg\"></p>";
  if (i % 4 == 1) html += "<div background=\"" + other + item.id + "_bg2.png\">尺码表</div>";
  for (const auto& shared : shop.shared_pictures) html += "<p><img src=\"" + shared + "\"></p>";
  return html;
}

}  // namespace

Market::Market(const SandboxOptions& o) {
  Draw cred(o.seed, "credentials");
  // Fixed pairs are used as given; the first invalid_credentials of them are marked unknown, so
  // with a count of 1 only the first pair is unknown.
  for (std::size_t k = 0; k < o.fixed_credentials.size(); ++k) {
    credentials_.push_back({o.fixed_credentials[k].first, o.fixed_credentials[k].second,
                            static_cast<int>(k) >= o.invalid_credentials});
  }
  // Generated only when no fixed pairs exist: keys run from 21000000 to 29999998 and secrets are
  // 32 lowercase hex digits, with the same first-n-unknown rule.
  for (int k = 0; o.fixed_credentials.empty() && k < o.credentials; ++k) {
    Credential c;
    c.key = std::to_string(21000000 + cred.below(8999999));
    static constexpr char kHex[] = "0123456789abcdef";
    for (int j = 0; j < 32; ++j) c.secret.push_back(kHex[cred.below(16)]);
    c.known = k >= o.invalid_credentials;
    credentials_.push_back(std::move(c));
  }

  const int shop_count = o.shops;
  for (int s = 1; s <= shop_count; ++s) {
    Draw d(o.seed, "shop" + std::to_string(s));
    Shop shop;
    shop.number = s;
    // Layouts cycle with the number (shop 1 plain, 2 wangpu, 3 street, 4 tmall, 5 plain again),
    // and odd-numbered shops use the page-info pager.
    shop.layout = static_cast<Layout>((s - 1) % 4);
    shop.pager_page_info = s % 2 == 1;
    for (int c = 0; c < 3; ++c) shop.scids.push_back(std::to_string(700000000 + d.below(99999999)));
    for (int c = 0; c < 2; ++c) shop.cat_ids.push_back(std::to_string(50000000 + d.below(9999999)));
    for (int k = 1; k <= o.shared_pictures; ++k) {
      const char* host = k % 2 == 1 ? "taobao-img.localhost" : "pics.localhost";
      const char* ext = k % 3 == 1 ? ".jpg" : k % 3 == 2 ? ".png" : ".gif";
      shop.shared_pictures.push_back(std::string("http://") + host + ":@PORT@/img/shop/" +
                                     std::to_string(s) + "_" + std::to_string(k) + ext);
    }
    shops_.push_back(std::move(shop));
  }

  // Item i adds i * 1009 plus a draw below 1000, and since that draw never reaches 1009 the ids
  // strictly increase with i and never collide: seed 7, i 2 and draw 5 give 520007002023.
  const std::uint64_t id_base = 520000000000ULL + (o.seed % 1000) * 1000000ULL;
  for (int n = 0; n < o.items; ++n) {
    const auto i = static_cast<std::size_t>(n);
    Draw d(o.seed, "item" + std::to_string(n));
    Item it;
    it.id = std::to_string(id_base + i * 1009 + d.below(1000));
    it.title = make_title(i, d, rate_hit(o.seed, "emoji-title", it.id, o.emoji_titles));
    // Draws 500 to 50499 and cuts the result to a multiple of ten. Items with i % 5 == 0 list a
    // price rounded down to whole yuan: 12345 becomes 12340, listed as 123.00 for those items and
    // 123.40 for others.
    const std::uint64_t cents = (500 + d.below(50000)) / 10 * 10;
    it.price = money(i % 5 == 0 ? cents / 100 * 100 : cents);
    // Items are dealt round-robin: with 3 shops, item 7 goes to shop 2 in round 2 and takes
    // scids[2] and cat_ids[0]; each shop.items list therefore stays in ascending index order.
    it.shop = shop_count > 0 ? static_cast<int>(i % static_cast<std::size_t>(shop_count)) + 1 : 0;
    Shop& shop = shops_[static_cast<std::size_t>(it.shop - 1)];
    const std::size_t round = i / static_cast<std::size_t>(shop_count);
    it.scid = shop.scids[round % shop.scids.size()];
    it.cat_id = shop.cat_ids[round % shop.cat_ids.size()];
    shop.items.push_back(i);
    // A missing item is still stored and still appears in listings; only its flag changes.
    it.missing =
        o.missing_items.count(it.id) > 0 || rate_hit(o.seed, "missing", it.id, o.missing_rate);

    it.cid = std::to_string(50010000 + d.below(9000));
    it.seller_cids = "," + it.scid + ",";
    it.num = std::to_string(1 + d.below(500));
    it.post_fee = money(500 + d.below(10) * 100);
    it.express_fee = money(1000 + d.below(10) * 100);
    it.ems_fee = money(2000 + d.below(10) * 100);
    // Listing and delisting exactly seven days apart share one drawn clock time with the modified
    // stamp, which falls on a December day from 1 to 9.
    const int day = 1 + static_cast<int>(d.below(20));
    const std::string clock = two(static_cast<int>(d.below(24))) + ":" +
                              two(static_cast<int>(d.below(60))) + ":" +
                              two(static_cast<int>(d.below(60)));
    it.list_time = "2026-11-" + two(day) + " " + clock;
    it.delist_time = "2026-11-" + two(day + 7) + " " + clock;
    it.modified = "2026-12-" + two(1 + static_cast<int>(d.below(9))) + " " + clock;
    it.valid_thru = d.below(2) == 0 ? "7" : "14";
    const auto& place = kPlaces[d.below(kPlaces.size())];
    it.state = place[0];
    it.city = place[1];
    it.freight_payer = d.below(3) == 0 ? "buyer" : "seller";
    it.approve_status = i % 7 == 6 ? "instock" : "onsale";
    it.has_warranty = d.below(2) == 0 ? "true" : "false";
    it.has_discount = d.below(2) == 0 ? "true" : "false";
    it.has_invoice = d.below(2) == 0 ? "true" : "false";
    it.has_showcase = d.below(2) == 0 ? "true" : "false";
    it.postage_id = "0";
    it.input_pids = "20000";
    it.input_str = kBrands[d.below(kBrands.size())];
    // The outer id is "ZT-" plus the id's last six digits, for example ZT-002023; each SKU adds
    // its colour and size numbers, as in ZT-002023-12.
    it.outer_id = "ZT-" + it.id.substr(it.id.size() - 6);

    // Sale properties: colours x sizes for most items, none for every fourth.
    std::string props = "20000:3275069";
    // Items with i % 4 == 3 keep only the base property pair and get no SKUs, no colour pictures
    // and no alias.
    if (i % 4 != 3) {
      // Takes the first one to three colours and the first one to three sizes, so an item has from
      // 1 to 9 SKUs.
      const std::size_t colours = 1 + d.below(kColours.size());
      const std::size_t sizes = 1 + d.below(kSizes.size());
      for (std::size_t c = 0; c < colours; ++c) props += ";1627207:" + std::string(kColours[c][0]);
      for (std::size_t z = 0; z < sizes; ++z) props += ";20509:" + std::string(kSizes[z]);
      for (std::size_t c = 0; c < colours; ++c) {
        for (std::size_t z = 0; z < sizes; ++z) {
          Sku sku;
          // SKU ids come from hashing the seed and item id rather than from d, so they take no
          // draws from the item's stream; c * 7 + z keeps the cells apart.
          sku.sku_id = std::to_string(3000000000ULL +
                                      mix64(hash_text(o.seed, it.id) + c * 7 + z) % 999999999);
          sku.properties = "1627207:" + std::string(kColours[c][0]) + ";20509:" + kSizes[z];
          sku.quantity = std::to_string(d.below(50));
          // Each size step adds 5.00 to the unrounded cents, not to the whole-yuan price that
          // every fifth item lists.
          sku.price = money(cents + z * 500);
          sku.outer_id = it.outer_id + "-" + std::to_string(c + 1) + std::to_string(z + 1);
          it.skus.push_back(std::move(sku));
        }
        it.prop_imgs.push_back({"1627207:" + std::string(kColours[c][0]),
                                "http://taobao-img.localhost:@PORT@/img/prop/" + it.id + "_" +
                                    kColours[c][0] + (c % 2 == 0 ? ".jpg" : ".png")});
      }
      it.property_alias = "1627207:" + std::string(kColours[0][0]) + ":米" + kColours[0][1];
    }
    it.props = props;

    // One to five main pictures; for odd i, picture 2 is on the pics host. This guarantees that
    // item_imgs is never empty.
    const std::size_t pictures = 1 + d.below(5);
    for (std::size_t p = 1; p <= pictures; ++p) {
      const char* host = (p == 2 && i % 2 == 1) ? "pics.localhost" : "taobao-img.localhost";
      const char* ext = p % 3 == 0 ? ".gif" : p % 3 == 1 ? ".jpg" : ".png";
      it.item_imgs.push_back(std::string("http://") + host + ":@PORT@/img/main/" + it.id + "_" +
                             std::to_string(p) + ext);
    }
    // Runs after id and title are set, because the description embeds both.
    it.desc = make_desc(it, i, shop);
    // Stores the index the item will have once pushed; this happens before the move takes it.id.
    by_id_.emplace(it.id, items_.size());
    items_.push_back(std::move(it));
  }
}

const Item* Market::find_item(std::string_view id) const {
  const auto it = by_id_.find(std::string(id));
  return it == by_id_.end() ? nullptr : &items_[it->second];
}

// Numbers are 1-based: 0, negative numbers and numbers above the shop count give nullptr.
const Shop* Market::shop(int number) const {
  if (number < 1 || number > static_cast<int>(shops_.size())) return nullptr;
  return &shops_[static_cast<std::size_t>(number - 1)];
}

// Keeps the shop's listing order. Kind 1 matches scid, kind 2 matches cat_id, and any other kind
// keeps every item, missing ones included.
std::vector<std::size_t> Market::listing(const Shop& shop, int kind, std::string_view param) const {
  std::vector<std::size_t> out;
  for (std::size_t index : shop.items) {
    const Item& it = items_[index];
    if ((kind == 1 && it.scid != param) || (kind == 2 && it.cat_id != param)) continue;
    out.push_back(index);
  }
  return out;
}

// Each search resumes past the inserted digits, so the port text is never rescanned:
// "a@PORT@b@PORT@" with 8080 gives "a8080b8080".
std::string Market::with_port(std::string text, int port) {
  const std::string token = "@PORT@";
  const std::string value = std::to_string(port);
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
  return text;
}

}  // namespace zantiro::sandbox
