/*
 * Renders the sandbox's listing and item pages and reads them back as a crawling client would.
 * crawl cuts the item grid out of the page between the sort bar and the go-to field. It then tries
 * four templates in order, and the first that matches names the layout and supplies the rows.
 * ListingPages builds a 40-item, 4-shop market with pages of 3. expected() predicts each page's
 * rows from the market and each layout's quirks, and the tests compare the two. The item-page
 * tests check the id and title markers, including pages for missing items.
 */
#include "pages.h"

// GCC 12 reports false "maybe uninitialized" warnings inside <regex> when
// building with sanitizers and optimisation.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "market.h"
#include "sandbox_options.h"
#include "sandbox_text.h"

namespace zantiro::sandbox {
namespace {

// Port handed to every page builder; the page text is only checked against itself, so any value
// works.
constexpr int kPort = 8080;

// The crawl's four templates as the client reads them (Perl syntax, "."
// matching line breaks, case ignored); std::regex gets "." as [\s\S].
struct Template {
  // Layout name as compared against crawl's result.
  const char* name;
  // Pattern for one item link; its capture groups differ by template and crawl reads them by
  // index.
  const char* item;
  // Pattern for one price, paired with the item of the same index.
  const char* price;
};
// Order matters twice. crawl stops at the first template with any match, and index t matches the
// Layout enum order the tests rely on. The second template requires href right after
// class="item-name", so a page of the fourth layout, with attributes in between, does not match it
// first.
const Template kTemplates[] = {
    {"普通", R"re(<a target="_blank" href="(.*?)" class="permalink" style="">\n(.*?)\n\s*</a>)re",
     R"re(&yen;</s><strong>(.*?)</strong>\n)re"},
    {"旺铺", R"re(<a class="item-name" href=".*?id=(.*?)" target="_blank">(.*?)</a>)re",
     R"re(<span class="c-price">(.*?)</span>)re"},
    {"店铺街", R"re(<a title="(.*?)"  href=".*?id=(.*?)" target="_blank">)re", R"re(<strong>(.*?) 元</strong>)re"},
    {"新天猫", R"re(<a class="item-name" .*? href=".*?id=(.*?)" target="_blank">(.*?)</a>)re",
     R"re(<span class="c-price">(.*?)</span>)re"},
};

// ECMAScript's "." does not cross line breaks, so each unescaped "." becomes [\s\S]; for example
// ".*?" turns into "[\s\S]*?". The pattern is then converted to GBK so it matches the page's raw
// bytes.
std::regex compile(const std::string& perl) {
  std::string ecma;
  for (std::size_t i = 0; i < perl.size(); ++i) {
    if (perl[i] == '.' && (i == 0 || perl[i - 1] != '\\')) {
      ecma += R"re([\s\S])re";
    } else {
      ecma += perl[i];
    }
  }
  return std::regex(to_gbk(ecma), std::regex::ECMAScript | std::regex::icase);
}

// Returns the capture groups 1..n of each match in order, dropping the whole-match group 0; the
// pattern is recompiled on every call.
std::vector<std::vector<std::string>> all_matches(const std::string& text, const std::string& pattern) {
  std::vector<std::vector<std::string>> out;
  const std::regex re = compile(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    std::vector<std::string> groups;
    for (std::size_t g = 1; g < it->size(); ++g) groups.push_back((*it)[g].str());
    out.push_back(groups);
  }
  return out;
}

// Text after the first start up to the next end, for example "7" from "a id=7&b" with "id=" and
// "&". A missing start or end also gives "", so absence looks the same as an empty value.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  const auto a = text.find(start);
  if (a == std::string::npos) return {};
  const auto b = text.find(end, a + start.size());
  if (b == std::string::npos) return {};
  return text.substr(a + start.size(), b - a - start.size());
}

// Row fields compare as a whole, so name, price and id must all agree.
struct Row {
  std::string name, price, id;
  bool operator==(const Row&) const = default;
};

// Result of one crawl; rows may be empty even when layout is set.
struct Crawled {
  std::string layout;  // template that matched first, "" when none
  std::vector<Row> rows;
};

// What the client makes of one listing page (GBK bytes).
Crawled crawl(const std::string& page) {
  // Empty result (layout "" and no rows) when the page has no go-to field.
  Crawled out;
  std::string grid = page;
  const std::string sort = to_gbk("排序"), go_to = to_gbk("到第");
  // Without a sort bar the search starts at the top of the page.
  if (const auto s = grid.find(sort); s != std::string::npos) grid = grid.substr(s + sort.size());
  const auto g = grid.find(go_to);
  if (g == std::string::npos) return out;
  // Everything from the go-to field on is cut off, so matches below the grid are never seen.
  grid.resize(g);
  // The first template with any item match wins, and the function returns then even if every row
  // gets dropped.
  for (std::size_t t = 0; t < 4; ++t) {
    const auto items = all_matches(grid, kTemplates[t].item);
    if (items.empty()) continue;
    // Prices are matched separately and paired by position. A missing price therefore only yields
    // "" when it is the last one; a gap earlier would shift later prices onto the wrong items.
    const auto prices = all_matches(grid, kTemplates[t].price);
    out.layout = kTemplates[t].name;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string id, name;
      if (t == 0) {
        // The first template captures the whole href, so a link with no "&" after "id=" yields an
        // empty id and the row is dropped.
        id = between(items[i][0], "id=", "&");
        name = items[i][1];
      } else if (t == 2) {
        // The third template captures the title before the id.
        id = items[i][1];
        name = items[i][0];
      } else if (t == 3) {
        const auto amp = items[i][0].find('&');
        // The fourth template captures from "id=" on; without a "&" the id is empty and the row is
        // dropped.
        id = amp == std::string::npos ? "" : items[i][0].substr(0, amp);
        name = items[i][1];
      } else {
        id = items[i][0];
        name = items[i][1];
      }
      // Rows without an id are skipped; this is how links without a tail disappear from the plain
      // and mall layouts.
      if (id.empty()) continue;
      // Only the name goes back from GBK; an unmatched price becomes "".
      out.rows.push_back({from_gbk(name), i < prices.size() ? prices[i][0] : "", id});
    }
    return out;
  }
  return out;
}

// 40 items over 4 shops gives 10 items per shop; at 3 per page that is 4 pages each.
class ListingPages : public ::testing::Test {
 protected:
  // market_ is built in the initializer from make_options, so every test sees the same market.
  ListingPages() : market_(make_options()) {}
  static SandboxOptions make_options() {
    SandboxOptions o;
    o.items = 40;
    o.shops = 4;
    o.page_size = 3;
    return o;
  }
  // The rows a page must yield, from the market and the layout's quirks.
  std::vector<Row> expected(const Shop& shop, const std::vector<std::size_t>& all, int page) const {
    std::vector<std::size_t> shown;
    // Index of the first item on a page: page 2 starts at 3.
    const std::size_t first = static_cast<std::size_t>(page - 1) * 3;
    // The street layout repeats the previous page's last item at the top, so page 2 shows all[2]
    // and then all[3..5].
    if (shop.layout == Layout::street && page > 1) shown.push_back(all[first - 1]);
    for (std::size_t k = first; k < all.size() && k < first + 3; ++k) shown.push_back(all[k]);
    std::vector<Row> rows;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const Item& it = market_.items()[shown[k]];
      // The item's position in the whole listing, not on the page, decides its quirk.
      const auto position = static_cast<std::size_t>(std::find(all.begin(), all.end(), shown[k]) - all.begin());
      // Positions 4, 9, 14 and so on carry a link without "&".
      const bool link_without_tail = position % 5 == 4;
      // Only the plain and mall layouts read the id up to "&", so only they lose such items.
      if ((shop.layout == Layout::plain || shop.layout == Layout::tmall) && link_without_tail) continue;
      // The wangpu layout prints no price for its last shown item.
      const bool priceless = shop.layout == Layout::wangpu && k + 1 == shown.size();
      // Titles are expected XML-escaped, since crawl only converts the bytes back from GBK and
      // does not unescape entities.
      rows.push_back({xml_escape(it.title), priceless ? "" : it.price, it.id});
    }
    return rows;
  }
  Market market_;
};

TEST_F(ListingPages, EveryLayoutYieldsItsItemsThroughTheCrawlPatterns) {
  // Indexed by the Layout value, in the same order as kTemplates.
  const char* names[] = {"普通", "旺铺", "店铺街", "新天猫"};
  for (const Shop& shop : market_.shops()) {
    const auto all = market_.listing(shop, 0, "");
    const int pages = page_count(all.size(), 3);
    // Each shop's full listing of 10 items at 3 per page gives 4 pages.
    ASSERT_EQ(pages, 4);
    for (int page = 1; page <= pages; ++page) {
      SCOPED_TRACE("shop " + std::to_string(shop.number) + " page " + std::to_string(page));
      // The request is {kind, parameter, page}; kind 0 with "" is the shop's full listing.
      const std::string html = listing_page(market_, shop, {0, "", page}, 3, kPort);
      const Crawled got = crawl(html);
      EXPECT_EQ(got.layout, names[static_cast<int>(shop.layout)]);
      EXPECT_EQ(got.rows, expected(shop, all, page));
    }
  }
}

TEST_F(ListingPages, EdgeCasesOfTheLayoutsAreServed) {
  // Shop 1 (plain) and shop 4 (mall) hide an item behind a link without "&",
  // shop 2 leaves a price out, shop 3 repeats an item across pages.
  const auto& shops = market_.shops();
  // Page 2 shows positions 3 to 5; position 4 has no tail, so the plain and mall shops yield 2
  // rows there.
  const auto page2 = [&](int s) { return crawl(listing_page(market_, shops[s], {0, "", 2}, 3, kPort)); };
  EXPECT_EQ(page2(0).rows.size(), 2u);
  EXPECT_EQ(page2(3).rows.size(), 2u);
  EXPECT_EQ(page2(1).rows.back().price, "");
  const auto street1 = crawl(listing_page(market_, shops[2], {0, "", 1}, 3, kPort));
  // The street shop opens page 2 with page 1's last item.
  EXPECT_EQ(page2(2).rows.front(), street1.rows.back());
}

TEST_F(ListingPages, SearchPageCarriesCountPagerSortBarAndGoToField) {
  for (const Shop& shop : market_.shops()) {
    // A default request, which the checks show to be page 1 of the full listing.
    const std::string html = from_gbk(listing_page(market_, shop, {}, 3, kPort));
    // The count is the shop's 10 items, not the 3 on the page.
    EXPECT_EQ(between(html, "共搜索到<span>", "</span>个符合条件的商品。"), "10");
    // Shops use one of two pager markups, chosen by pager_page_info; either must read "1/4".
    const std::string pager = shop.pager_page_info ? between(html, "<span class=\"page-info\">", "</span>")
                                                   : between(html, "<b class=\"ui-page-s-len\">", "</b>");
    EXPECT_EQ(pager, "1/4") << shop.number;
    // Count, then sort bar, then item links, then go-to field: the order crawl depends on to cut
    // out the grid.
    EXPECT_LT(html.find("共搜索到"), html.find("排序"));
    EXPECT_LT(html.find("排序"), html.find("item.htm?id="));
    EXPECT_LT(html.rfind("item.htm?id="), html.find("到第"));
  }
  EXPECT_TRUE(market_.shops()[0].pager_page_info);
  EXPECT_FALSE(market_.shops()[1].pager_page_info);
}

TEST_F(ListingPages, CategoryPagesListOnlyTheirCategory) {
  const Shop& shop = market_.shops()[1];
  for (int kind : {1, 2}) {
    // Kind 1 filters by the shop's first scid, kind 2 by its second cat_id; each listed item must
    // carry that value.
    const std::string param = kind == 1 ? shop.scids[0] : shop.cat_ids[1];
    const auto all = market_.listing(shop, kind, param);
    ASSERT_FALSE(all.empty());
    for (std::size_t index : all) {
      EXPECT_EQ(kind == 1 ? market_.items()[index].scid : market_.items()[index].cat_id, param);
    }
    const std::string html = listing_page(market_, shop, {kind, param, 1}, 3, kPort);
    EXPECT_EQ(crawl(html).rows, expected(shop, all, 1));
    // The count on a category page is the filtered size, not the shop's total.
    EXPECT_EQ(between(from_gbk(html), "共搜索到<span>", "</span>"), std::to_string(all.size()));
  }
}

TEST_F(ListingPages, PageBeyondTheLastHasNoRows) {
  // Page 9 is past the shop's 4 pages.
  const std::string html = listing_page(market_, market_.shops()[0], {0, "", 9}, 3, kPort);
  EXPECT_TRUE(crawl(html).rows.empty());
  // The go-to field is still present, so the empty result comes from an empty grid, not from a
  // failed cut.
  EXPECT_NE(html.find(to_gbk("到第")), std::string::npos);
}

TEST(ItemPage, CarriesIdAndTitleMarkers) {
  SandboxOptions o;
  o.items = 12;
  // No missing items, so every page must carry its id.
  o.missing_items = {};
  const Market market(o);
  int zero_bytes = 0;
  for (const Item& it : market.items()) {
    const std::string page = item_page(market, it.id, kPort);
    EXPECT_EQ(between(page, "itemId:\"", "\","), it.id);
    const std::string title = from_gbk(between(page, "<title>", "</title>"));
    const bool mall = market.shop(it.shop)->layout == Layout::tmall;
    // The title suffix depends on whether the item's shop uses the mall layout.
    EXPECT_EQ(title, xml_escape(it.title) + (mall ? "-tmall.com天猫" : "-淘宝网"));
    if (page.find('\0') != std::string::npos) ++zero_bytes;
  }
  // Across the 12 item pages, at least one must contain a zero byte.
  EXPECT_GT(zero_bytes, 0);
}

TEST(ItemPage, MissingItemHasTitleButNoId) {
  SandboxOptions o;
  o.items = 3;
  // The probe market only supplies an id. The second market, built from the same options plus that
  // id, is assumed to produce the same items.
  const Market probe(o);
  o.missing_items = {probe.items()[1].id};
  const Market market(o);
  // An unknown id such as "1" must be served the same way as a listed but missing one: a title but
  // no itemId.
  for (const std::string& id : {market.items()[1].id, std::string("1")}) {
    const std::string page = item_page(market, id, kPort);
    EXPECT_EQ(page.find("itemId:"), std::string::npos);
    EXPECT_FALSE(between(page, "<title>", "</title>").empty());
  }
}

}  // namespace
}  // namespace zantiro::sandbox
