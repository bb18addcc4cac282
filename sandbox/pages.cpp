#include "pages.h"

#include <algorithm>
#include <vector>

#include "sandbox_text.h"

namespace zantiro::sandbox {

namespace {

// Gives the label shown in a listing page title; a value outside the enum falls through to an
// empty label.
const char* layout_name(Layout layout) {
  switch (layout) {
    case Layout::plain: return "普通";
    case Layout::wangpu: return "旺铺";
    case Layout::street: return "店铺街";
    case Layout::tmall: return "新天猫";
  }
  return "";
}

// The declared charset is gbk, which is why every public page function runs its finished text
// through to_gbk.
std::string head(std::string_view title) {
  return "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gbk\">\r\n<title>" +
         std::string(title) + "</title>\r\n</head>\r\n<body>\r\n";
}

// with_tail adds a from=shop parameter whose ampersand is written as &amp; because the link lands
// in an href attribute.
std::string item_link(const std::string& self, const std::string& id, bool with_tail) {
  return "http://" + self + "/item.htm?id=" + id + (with_tail ? "&amp;from=shop" : "");
}

// One grid cell. `plain_link` drops the query tail after the id, `no_price`
// leaves the price out: both are cases the crawl has to live with.
std::string grid_cell(Layout layout, const Item& it, const std::string& self, bool plain_link,
                      bool no_price) {
  // Titles may contain & and other markup characters, so the title is escaped once here and reused
  // in both text and attributes.
  const std::string name = xml_escape(it.title);
  const std::string picture = "http://taobao-img.localhost:" + self.substr(self.find(':') + 1) +
                              "/img/list/" + it.id + "_s.jpg";
  std::string c;
  switch (layout) {
    // In the plain layout the picture link never has the tail, and the name link has it unless
    // plain_link is set.
    case Layout::plain:
      c += "<div class=\"item\">\r\n<div class=\"pic\"><a href=\"" + item_link(self, it.id, false) +
           "\"><img src=\"" + picture + "\"></a></div>\n";
      c += "<div class=\"desc\"><a target=\"_blank\" href=\"" + item_link(self, it.id, !plain_link) +
           "\" class=\"permalink\" style=\"\">\n" + name + "\n          </a></div>\n";
      if (!no_price) c += "<div class=\"price\"><s>&yen;</s><strong>" + it.price + "</strong>\n</div>\n";
      c += "</div>\n";
      break;
    // In the wangpu layout neither link has a tail, and a cell without a price shows a sold-out
    // label in the price slot.
    case Layout::wangpu:
      c += "<dl class=\"item\">\r\n<dt class=\"photo\"><a href=\"" + item_link(self, it.id, false) +
           "\" target=\"_blank\"><img src=\"" + picture + "\"></a></dt>\r\n";
      c += "<dd class=\"detail\"><a class=\"item-name\" href=\"" + item_link(self, it.id, false) +
           "\" target=\"_blank\">" + name + "</a>\r\n";
      if (no_price) {
        c += "<div class=\"attribute\"><span class=\"sold-out\">已下架</span></div>\r\n";
      } else {
        c += "<div class=\"attribute\"><div class=\"cprice-area\"><span class=\"symbol\">&yen;</span>"
             "<span class=\"c-price\">" + it.price + "</span></div></div>\r\n";
      }
      c += "</dd>\r\n</dl>\r\n";
      break;
    // In the street layout the name appears only in the title attribute, and the price carries a
    // trailing currency word.
    case Layout::street:
      c += "<li class=\"item\">\r\n<a title=\"" + name + "\"  href=\"" + item_link(self, it.id, false) +
           "\" target=\"_blank\"><img src=\"" + picture + "\"></a>\r\n";
      if (!no_price) c += "<p class=\"price\"><strong>" + it.price + " 元</strong></p>\r\n";
      c += "</li>\r\n";
      break;
    // In the tmall layout the cell carries the id as data-id and the id's last three digits in
    // data-spm, and the name link keeps the tail unless plain_link is set.
    case Layout::tmall:
      c += "<dl class=\"item\" data-id=\"" + it.id + "\">\r\n<dt class=\"photo\"><a href=\"" +
           item_link(self, it.id, false) + "\" target=\"_blank\"><img src=\"" + picture + "\"></a></dt>\r\n";
      c += "<dd class=\"detail\"><a class=\"item-name\" data-spm=\"d" + it.id.substr(it.id.size() - 3) +
           "\" href=\"" + item_link(self, it.id, !plain_link) + "\" target=\"_blank\">" + name + "</a>\r\n";
      if (!no_price)
        c += "<div class=\"cprice-area\"><span class=\"c-price\">" + it.price + "</span></div>\r\n";
      c += "</dd>\r\n</dl>\r\n";
      break;
  }
  return c;
}

}  // namespace

// Ceiling division: 25 items at 10 per page give 3 pages, 20 give 2, and 0 give 0; a page size of
// zero or less also gives 0.
int page_count(std::size_t items, int page_size) {
  if (page_size <= 0) return 0;
  return static_cast<int>((items + static_cast<std::size_t>(page_size) - 1) /
                          static_cast<std::size_t>(page_size));
}

std::string item_page(const Market& market, std::string_view id, int port) {
  const std::string self = "127.0.0.1:" + std::to_string(port);
  const Item* item = market.find_item(id);
  // Unknown ids and items marked missing both get the same notice page.
  if (item == nullptr || item->missing) {
    return to_gbk(head("淘宝网 - 淘！我喜欢") +
                  "<div class=\"error-notice\">很抱歉，您查看的宝贝不存在，可能已下架或者被转移。</div>\r\n"
                  "</body>\r\n</html>\r\n");
  }
  const Shop* shop = market.shop(item->shop);
  // A shop with the tmall layout gets the tmall title suffix; every other shop gets the Taobao
  // one.
  const bool mall = shop != nullptr && shop->layout == Layout::tmall;
  const std::string name = xml_escape(item->title);
  std::string html = head(name + (mall ? "-tmall.com天猫" : "-淘宝网"));
  html += "<div id=\"J_Title\"><h3 class=\"tb-main-title\" data-title=\"" + name + "\">" + name +
          "</h3></div>\r\n";
  html += "<div class=\"tb-price\"><em class=\"tb-rmb\">&yen;</em><em class=\"tb-rmb-num\">" +
          item->price + "</em></div>\r\n";
  // front() needs a non-empty list, and the Market gives every item one to five pictures.
  html += "<img id=\"J_ImgBooth\" src=\"" + Market::with_port(item->item_imgs.front(), port) + "\">\r\n";
  html += "<script>\r\n";
  // A stray zero byte, as some real pages carry: readers must not stop at it.
  if (std::stoull(item->id) % 3 == 0) html += std::string("// \0 \r\n", 7);
  // Seller and shop ids are fixed offsets plus the shop number: shop 2 gives 880002 and 100002.
  html += "var g_config = {\r\n  appId:1,\r\n  itemId:\"" + item->id + "\",\r\n  sellerId:\"" +
          std::to_string(880000 + item->shop) + "\",\r\n  shopId:\"" +
          std::to_string(100000 + item->shop) + "\",\r\n  shopUrl:\"http://shop" +
          std::to_string(item->shop) + ".localhost:" + std::to_string(port) + "/\"\r\n};\r\n";
  html += "</script>\r\n</body>\r\n</html>\r\n";
  (void)self;
  return to_gbk(html);
}

std::string listing_page(const Market& market, const Shop& shop, const ListingQuery& query,
                         int page_size, int port) {
  const std::string self = "127.0.0.1:" + std::to_string(port);
  const auto all = market.listing(shop, query.kind, query.param);
  const int pages = page_count(all.size(), page_size);
  const std::string shop_name = "样品店" + std::to_string(shop.number);

  std::string html = head(shop_name + " - " + layout_name(shop.layout) + " - 淘宝网");
  html += "<div class=\"shop-head\"><a href=\"http://shop" + std::to_string(shop.number) +
          ".localhost:" + std::to_string(port) + "/\">" + shop_name + "</a></div>\r\n";
  html += "<div class=\"search-result\">共搜索到<span>" + std::to_string(all.size()) +
          "</span>个符合条件的商品。</div>\r\n";
  html += "<div class=\"filter\">排序：<a class=\"sort\">综合</a><a class=\"sort\">销量</a>"
          "<a class=\"sort\">价格</a></div>\r\n";
  html += shop.layout == Layout::street ? "<ul class=\"shop-list\">\r\n" : "<div class=\"item-grid\">\r\n";

  std::vector<std::size_t> shown;
  // A page outside 1..pages shows an empty grid but still gets the result count and the pager; an
  // empty shop shows 1/0.
  if (query.page >= 1 && query.page <= pages) {
    const std::size_t first = static_cast<std::size_t>(query.page - 1) * static_cast<std::size_t>(page_size);
    // The street layout repeats the previous page's last item first.
    if (shop.layout == Layout::street && query.page > 1) shown.push_back(all[first - 1]);
    for (std::size_t k = first; k < all.size() && k < first + static_cast<std::size_t>(page_size); ++k)
      shown.push_back(all[k]);
  }
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const Item& it = market.items()[shown[k]];
    // plain_link depends on the position in the whole listing rather than on the page, so
    // positions 4, 9, 14 and so on lose the link tail, and an item repeated on a street page looks
    // the same on both pages.
    const std::size_t position = static_cast<std::size_t>(std::find(all.begin(), all.end(), shown[k]) - all.begin());
    const bool plain_link = position % 5 == 4;
    // In the wangpu layout the last cell of every page has no price.
    const bool no_price = shop.layout == Layout::wangpu && k + 1 == shown.size();
    html += grid_cell(shop.layout, it, self, plain_link, no_price);
  }
  html += shop.layout == Layout::street ? "</ul>\r\n" : "</div>\r\n";

  const std::string pager = std::to_string(query.page) + "/" + std::to_string(pages);
  html += "<div class=\"pagination\">";
  // pager_page_info chooses between the two pager forms; both show page/total, for example 2/3.
  html += shop.pager_page_info ? "<span class=\"page-info\">" + pager + "</span>"
                               : "<b class=\"ui-page-s-len\">" + pager + "</b>";
  html += " 共" + std::to_string(pages) + "页，到第<input type=\"text\" value=\"" +
          std::to_string(query.page) + "\">页 <button>确定</button></div>\r\n";
  html += "</body>\r\n</html>\r\n";
  return to_gbk(html);
}

std::string shop_home_page(const Shop& shop, int port) {
  const std::string host = "shop" + std::to_string(shop.number) + ".localhost:" + std::to_string(port);
  std::string html = head("样品店" + std::to_string(shop.number) + " - 首页 - 淘宝网");
  // Links to all items, then one search link per scid (with an empty parameter before scid) and
  // one category-N.htm link per catId, all on the shop's own host.
  html += "<ul class=\"cats\">\r\n<li><a href=\"http://" + host + "/search.htm?search=y\">所有宝贝</a></li>\r\n";
  for (const auto& scid : shop.scids) {
    html += "<li><a href=\"http://" + host + "/search.htm?&scid=" + scid +
            "&viewType=grid\">分类 " + scid + "</a></li>\r\n";
  }
  for (const auto& cat : shop.cat_ids) {
    html += "<li><a href=\"http://" + host + "/category-" + cat + ".htm\">类目 " + cat + "</a></li>\r\n";
  }
  html += "</ul>\r\n</body>\r\n</html>\r\n";
  return to_gbk(html);
}

std::string news_page() {
  return to_gbk(head("Zantiro 新闻") +
                "<h1>最新消息</h1>\r\n<p>沙盒市场运行中：所有数据均为生成的示例数据。</p>\r\n"
                "</body>\r\n</html>\r\n");
}

std::string help_page() {
  return to_gbk(head("Zantiro 帮助") +
                "<h1>使用帮助</h1>\r\n<ol>\r\n<li>选择采集模式（单品、列表或店铺）。</li>\r\n"
                "<li>输入地址并点击“添加到列表”。</li>\r\n<li>点击开始，生成淘宝助理数据包。</li>\r\n</ol>\r\n"
                "</body>\r\n</html>\r\n");
}

}  // namespace zantiro::sandbox
