// The add command and the listing crawl against the sandbox marketplace:
// every listing layout and both pager forms, each mode's address rules and
// log lines, the page addresses of each list kind, and the crawl's threads.

#include "acquire/item_list_acquisition.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_sink.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "net/http_requester.h"
#include "store/item_list_file.h"
#include "text/text_search.h"

namespace zantiro::acquire {
namespace {

using namespace std::chrono_literals;
using model::ItemRow;
using testing::RecordingSink;
using testing::SandboxProcess;
using testing::scaled;
using testing::TempDir;

constexpr int kShops = 4;
constexpr int kPageSize = 5;  // 15 items a shop: three pages; one scid: one page

// The message of a log line, without its stamp ("2026年1月2日3时" ...).
std::string message_of(const std::string& line) {
  // The first double blank marks where the message starts, and it is kept because every expected
  // line begins with those two blanks. If the double blank is missing, the test fails and the
  // whole line is returned.
  const auto start = line.find("  ");
  EXPECT_NE(start, std::string::npos) << line;
  EXPECT_NE(line.find("年"), std::string::npos) << line;
  return start == std::string::npos ? line : line.substr(start);
}

// The sink's lines with their stamps removed, in the order they were recorded.
std::vector<std::string> messages(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& line : sink.lines()) out.push_back(message_of(line));
  return out;
}

// rfind with a start position of 0 can only match at the front, so this counts the lines that
// start with prefix.
int count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Crawl threads add rows in no fixed order. Sorting both sides by id, name and price lets whole
// lists be compared, and duplicates are kept, so repeated rows still count.
std::vector<ItemRow> sorted(std::vector<ItemRow> rows) {
  std::sort(rows.begin(), rows.end(), [](const ItemRow& a, const ItemRow& b) {
    return std::tie(a.id, a.name, a.price) < std::tie(b.id, b.name, b.price);
  });
  return rows;
}

// The item rows a crawl of shop `shop` should give, from the market list (the
// sandbox writes every item in market order: item I is in shop (I mod 4) + 1)
// and the sandbox's documented layout rules.
std::vector<ItemRow> shop_rows(const std::vector<ItemRow>& market, int page_size,
                               const std::string& item_host, int shop) {
  std::vector<ItemRow> items;
  // Takes every fourth market item, starting at index shop - 1; shop 2 gets indices 1, 5, 9 and so
  // on.
  for (std::size_t i = static_cast<std::size_t>(shop - 1); i < market.size(); i += kShops) {
    items.push_back(market[i]);
  }
  // Each shop has its own layout: shop 1 has layout 0 and shop 4 has layout 3.
  const int layout = (shop - 1) % 4;
  const auto size = static_cast<std::size_t>(page_size);
  std::vector<ItemRow> rows;
  // Pages round up: 15 items at 5 a page give 3 pages.
  const std::size_t pages = (items.size() + size - 1) / size;
  for (std::size_t p = 0; p < pages; ++p) {
    std::vector<std::size_t> shown;
    // Layout 2 shows, at the top of each page after the first, the last item of the page before.
    // For example, page 2 shows position 4, then 5 to 9. That repeat is expected as a second row,
    // so shop 3 gives 17 rows.
    if (layout == 2 && p > 0) shown.push_back(p * size - 1);
    for (std::size_t k = p * size; k < items.size() && k < (p + 1) * size; ++k) {
      shown.push_back(k);
    }
    for (std::size_t s = 0; s < shown.size(); ++s) {
      const std::size_t position = shown[s];
      // Layouts 0 and 3 hide positions 4, 9 and 14, so shops 1 and 4 give 12 rows each. The test
      // is on the item's position in the shop, not its place on the page.
      if ((layout == 0 || layout == 3) && position % 5 == 4) continue;
      const ItemRow& item = items[position];
      const std::string& id = item.id;
      // In layout 1, the last entry shown on each page has no price, so shop 2 gives three rows
      // with an empty price.
      const std::string price = layout == 1 && s + 1 == shown.size() ? "" : item.price;
      // The expected row is built from the item's own name and id; its address is built from the
      // item host the crawl is given.
      rows.push_back({item.name, price, "http://" + item_host + "/item.htm?id=" + id, id});
    }
  }
  return rows;
}

class AcquisitionTest : public ::testing::Test {
 protected:
  // One sandbox serves every test in the suite, including the parameterised subclasses. The item
  // list it writes is read back as market_, in market order.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>("zantiro-acquire");
    sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{
        "--items", "60", "--shops", std::to_string(kShops), "--page-size",
        std::to_string(kPageSize), "--write-list", (*dir_ / "all.txt").string()});
    const auto list = store::import_item_list(*dir_ / "all.txt");
    ASSERT_TRUE(list.ok()) << list.error;
    market_ = list.rows;
  }
  static void TearDownTestSuite() {
    // The sandbox is stopped before the folder holding its list file is removed.
    sandbox_.reset();
    dir_.reset();
  }

  static int port() { return sandbox_->port(); }
  // Shops are subdomains of localhost on the sandbox's port, e.g. "shop3.localhost:PORT".
  static std::string shop_host(int shop) {
    return "shop" + std::to_string(shop) + ".localhost:" + std::to_string(port());
  }
  // The mall host is only reached through its address; the case ShopOnMallItemHost uses it.
  static model::Endpoints endpoints() {
    model::Endpoints e;
    e.item_host = sandbox_->host();
    e.mall_host = "mall.localhost:" + std::to_string(port());
    return e;
  }
  static std::vector<ItemRow> expected_shop_rows(int shop) {
    return shop_rows(market_, kPageSize, sandbox_->host(), shop);
  }
  // The first scid and catId links of a shop's home page.
  static std::string shop_link_value(int shop, const std::string& before,
                                     const std::string& after) {
    // Fetches the shop's home page as text, and returns the text between the first before and the
    // next after. For example, "&scid=" and "&" give the scid of the first such link.
    const std::string home = text::body_to_text(net::http_get("http://" + shop_host(shop) + "/"));
    return text::text_between(home, before, after);
  }

  // These are shared by every test in the suite, and they live from SetUpTestSuite to
  // TearDownTestSuite.
  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<SandboxProcess> sandbox_;
  static std::vector<ItemRow> market_;
};

std::unique_ptr<TempDir> AcquisitionTest::dir_;
std::unique_ptr<SandboxProcess> AcquisitionTest::sandbox_;
std::vector<ItemRow> AcquisitionTest::market_;

// Replaces "{P}" with the port, then each key of more; "{P}" is always replaced first.
std::string with_port(std::string text, int port,
                      const std::map<std::string, std::string>& more = {}) {
  text = text::replace_all(text, "{P}", std::to_string(port));
  for (const auto& [from, to] : more) text = text::replace_all(text, from, to);
  return text;
}

// --- every layout and pager form: a whole shop -------------------------------

class ShopCrawl : public AcquisitionTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShopCrawl, GivesEveryRecognisedItemOfTheShop) {
  const int shop = GetParam();
  RecordingSink sink;
  ItemListAcquisition acquisition(sink, endpoints());
  // The crawl starts counting from 7 existing rows, so row_count ends at 7 plus the rows found.
  acquisition.add_to_list(model::CollectMode::shop, 7, "http://" + shop_host(shop) + "/");
  acquisition.wait();

  const auto expected = expected_shop_rows(shop);
  EXPECT_EQ(sorted(sink.rows()), sorted(expected));
  EXPECT_EQ(acquisition.row_count(), 7 + static_cast<int>(expected.size()));
  EXPECT_EQ(sink.crawls_finished(), 1);

  const auto lines = messages(sink);
  ASSERT_GE(lines.size(), 2u);
  // The first two lines come before any thread works: the item count, then the page range.
  EXPECT_EQ(lines[0], "  共搜索到：15 个商品\r\n");
  EXPECT_EQ(lines[1], "  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！\r\n");
  // A reading line carries a thread prefix before this text, so only its end is compared. Exactly
  // one per page means no page is read twice.
  for (int page = 1; page <= 3; ++page) {
    const std::string reading = "  正在读取宝贝列表 第：  " + std::to_string(page) + " /3 页\r\n";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.size() > reading.size() &&
                                     l.compare(l.size() - reading.size(), reading.size(),
                                               reading) == 0;
                            }),
              1)
        << reading;
  }
  // For three pages, this expects six thread-prefixed lines.
  EXPECT_EQ(count_starting(lines, "  线程："), 6);
  // How many threads write a completion line depends on timing, so only the range is checked.
  const int done = count_starting(lines, "  宝贝下载完成 【共提取了：  ");
  EXPECT_GE(done, 1);
  EXPECT_LE(done, 3);
  // The thread that appends last reads the final count for its completion line.
  const std::string final_line =
      "  宝贝下载完成 【共提取了：  " + std::to_string(7 + expected.size()) + "  个宝贝】\r\n";
  EXPECT_NE(std::find(lines.begin(), lines.end(), final_line), lines.end());
}

// Odd shops show the "page-info" pager, even ones "ui-page-s-len".
std::string layout_name(const ::testing::TestParamInfo<int>& info) {
  // Parameters 1 to 4 index these names, and at() throws for any other value.
  const std::vector<std::string> names = {"PlainPageInfo", "WangpuPageLength", "StreetPageInfo",
                                          "TmallPageLength"};
  return names.at(static_cast<std::size_t>(info.param - 1));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShopCrawl, ::testing::Values(1, 2, 3, 4), layout_name);

TEST_F(AcquisitionTest, ThreadLinesNameThreadsOneToFive) {
  RecordingSink sink;
  ItemListAcquisition acquisition(sink, endpoints());
  acquisition.add_to_list(model::CollectMode::shop, 0, "http://" + shop_host(2) + "/");
  acquisition.wait();
  for (const auto& line : messages(sink)) {
    if (line.rfind("  线程：", 0) != 0) continue;
    // The prefix's size is in bytes, so this reads the byte just after the multi-byte prefix,
    // which must be the thread digit.
    const char n = line[std::string("  线程：").size()];
    EXPECT_TRUE(n >= '1' && n <= '5') << line;
  }
}

// --- address recognition -------------------------------------------------------

struct RecognitionCase {
  // By default a case expects no crawl, list kind 0, an empty list parameter and an unchecked shop
  // host.
  RecognitionCase(const char* case_name, model::CollectMode case_mode, std::string typed,
                  std::vector<std::string> lines, bool crawl = false, int kind = 0,
                  std::string param = "", std::string host = "")
      : name(case_name),
        mode(case_mode),
        address(std::move(typed)),
        first_lines(std::move(lines)),
        crawls(crawl),
        list_kind(kind),
        list_param(std::move(param)),
        shop_host(std::move(host)) {}

  const char* name;
  model::CollectMode mode;
  // The placeholders are filled in by with_port inside the test.
  std::string address;                   // {P} port, {SCID} {CAT} of shop 1
  std::vector<std::string> first_lines;  // the exact lines, or the first ones of a crawl
  bool crawls;
  // In these cases, 0 is for a shop, 1 for an scid list, 2 for a catId or category page, and 3 for
  // a search address.
  int list_kind;
  std::string list_param;
  std::string shop_host;  // "" = not checked
};

void PrintTo(const RecognitionCase& c, std::ostream* os) { *os << c.name; }

class AddressRecognition : public AcquisitionTest,
                           public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(AddressRecognition, LogsAndTarget) {
  const auto& c = GetParam();
  // The real scid and category id are read from shop 1's home page, since the sandbox chooses
  // them.
  const std::map<std::string, std::string> values = {
      {"{SCID}", shop_link_value(1, "&scid=", "&")},
      {"{CAT}", shop_link_value(1, "category-", ".htm")}};
  // Without these, the placeholders would be replaced with "" and the cases would test the wrong
  // addresses.
  ASSERT_FALSE(values.at("{SCID}").empty());
  ASSERT_FALSE(values.at("{CAT}").empty());

  RecordingSink sink;
  ItemListAcquisition acquisition(sink, endpoints());
  acquisition.add_to_list(c.mode, 0, with_port(c.address, port(), values));
  acquisition.wait();

  const auto lines = messages(sink);
  std::vector<std::string> first_lines;
  for (const auto& line : c.first_lines) first_lines.push_back(with_port(line, port(), values));
  // A crawl's later lines come from threads in timing order, so only its opening lines are
  // compared. A case that does not crawl must log exactly its lines and give no rows.
  if (c.crawls) {
    ASSERT_GE(lines.size(), first_lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                       lines.begin() + static_cast<long>(first_lines.size())),
              first_lines);
    EXPECT_FALSE(sink.rows().empty());
    EXPECT_EQ(sink.crawls_finished(), 1);
  } else {
    EXPECT_EQ(lines, first_lines);
    EXPECT_TRUE(sink.rows().empty());
    EXPECT_EQ(sink.crawls_finished(), 0);
  }
  // The crawl state is checked even when nothing was crawled. For an unreachable host, it still
  // holds the list kind and host that were recognised.
  const ListingCrawl state = acquisition.crawl_state();
  EXPECT_EQ(state.list_kind, c.list_kind);
  EXPECT_EQ(state.list_param, with_port(c.list_param, port(), values));
  if (!c.shop_host.empty()) {
    EXPECT_EQ(state.shop_host, with_port(c.shop_host, port()));
  }
}

const std::string kItemLine = "  地址输入不正确，未识别到宝贝！\r\n";
const std::string kShopLine = "  店铺地址输入不正确，未识别到宝贝！\r\n";
const std::string kCategoryLine = "  分类地址输入不正确，未识别到宝贝！\r\n";
const std::string kNoPagesLine = "  该分类未识别到宝贝！\r\n";
const std::string kEmptyCountLine = "  共搜索到： 个商品\r\n";
// The line that shows the address read when it is not the one typed.
std::string used_line(const std::string& address) { return "  使用地址：" + address + "\r\n"; }
// Builds the exact line logged when a host cannot be reached; the host keeps the port as typed.
std::string unreachable_line(const std::string& host) {
  return "  无法连接服务器：" + host + " 原因：连接失败\r\n";
}

std::vector<RecognitionCase> recognition_cases() {
  using M = model::CollectMode;
  const std::string shop1 = "shop1.localhost:{P}";
  // What the cases show: blanks alone or no mode log nothing. A single item needs an id in the
  // page or in the address. A shop must be on a shop host, not the item host. An scid counts only
  // between "&scid=" and a following "&", and a catId only when an "&" follows it. Otherwise the
  // kind is set but the parameter stays empty and the category line is logged. A catId beats an
  // scid, and a search address is kept whole, with its blanks trimmed.
  return {
      {"SpacesOnlyDoNothing", M::shop, "   ", {}},
      {"NoModeDoesNothing", M::none, "http://shop1.localhost:{P}/", {}},
      {"ItemPageWithoutItemId", M::single_item, "http://127.0.0.1:{P}/news.htm", {kItemLine}},
      {"ItemPageAndAddressWithoutId",
       M::single_item,
       "http://127.0.0.1:{P}/item.htm?item_id=1",
       {kItemLine}},
      {"ItemUnreachable",
       M::single_item,
       "http://127.0.0.1:1/item.htm?id=1",
       {unreachable_line("127.0.0.1:1")}},
      {"ShopWithoutSlashAfterHost",
       M::shop,
       "http://shop1.localhost:{P}",
       {used_line("http://shop1.localhost:{P}/"), "  共搜索到：15 个商品\r\n"},
       true,
       0,
       "",
       shop1},
      {"ShopWithoutScheme",
       M::shop,
       "shop1.localhost:{P}",
       {used_line("http://shop1.localhost:{P}/"), "  共搜索到：15 个商品\r\n"},
       true,
       0,
       "",
       shop1},
      {"ShopHttpsWithoutSlash",
       M::shop,
       " https://shop1.localhost:{P}?spm=a1z10.1 ",
       {used_line("http://shop1.localhost:{P}/?spm=a1z10.1"), "  共搜索到：15 个商品\r\n"},
       true,
       0,
       "",
       shop1},
      {"ShopOnMarketplaceItemHost", M::shop, "http://127.0.0.1:{P}/item.htm?id=5", {kShopLine}},
      {"ShopOnMallItemHost",
       M::shop,
       "https://mall.localhost:{P}/item.htm?id=5",
       {used_line("http://mall.localhost:{P}/item.htm?id=5"), kShopLine}},
      {"ShopOfAnotherScheme", M::shop, "ftp://shop1.localhost:{P}/", {kShopLine}},
      {"ShopServerUnreachable",
       M::shop,
       "http://shop1.localhost:1/",
       {unreachable_line("shop1.localhost:1")},
       false,
       0,
       "",
       "shop1.localhost:1"},
      {"ShopGood",
       M::shop,
       "  http://shop1.localhost:{P}/index.htm ",
       {"  共搜索到：15 个商品\r\n"},
       true,
       0,
       "",
       shop1},
      {"ShopHttpsTakenAsHttp",
       M::shop,
       "https://shop1.localhost:{P}/",
       {used_line("http://shop1.localhost:{P}/"), "  共搜索到：15 个商品\r\n"},
       true,
       0,
       "",
       shop1},
      {"ShopUpperCaseScheme",
       M::shop,
       "HTTP://shop1.localhost:{P}/",
       {"  共搜索到：15 个商品\r\n"},
       true,
       0,
       "",
       shop1},
      {"ListScidFirstParameter",
       M::category_list,
       "http://shop1.localhost:{P}/search.htm?scid={SCID}&a=1",
       {kCategoryLine},
       false,
       1,
       ""},
      {"ListScidLastParameter",
       M::category_list,
       "http://shop1.localhost:{P}/search.htm?search=y&scid={SCID}",
       {kCategoryLine},
       false,
       1,
       ""},
      {"ListCatIdWithoutAmpBeatsScid",
       M::category_list,
       "http://shop1.localhost:{P}/search.htm?search=y&scid={SCID}&catId={CAT}",
       {kCategoryLine},
       false,
       2,
       ""},
      {"ListWithoutMarker",
       M::category_list,
       "http://shop1.localhost:{P}/search.htm?search=y",
       {kCategoryLine}},
      {"ListServerUnreachable",
       M::category_list,
       "http://shop1.localhost:1/category-{CAT}.htm",
       {unreachable_line("shop1.localhost:1")},
       false,
       2,
       "{CAT}",
       "shop1.localhost:1"},
      {"ListByScid",
       M::category_list,
       "http://shop1.localhost:{P}/search.htm?&scid={SCID}&viewType=grid",
       {"  共搜索到：5 个商品\r\n"},
       true,
       1,
       "{SCID}",
       shop1},
      {"ListScidAndCatIdCrawlsByCatId",
       M::category_list,
       "http://shop1.localhost:{P}/search.htm?search=y&scid={SCID}&catId={CAT}&viewType=grid",
       {"  共搜索到：8 个商品\r\n"},
       true,
       2,
       "{CAT}",
       shop1},
      {"ListCategoryPage",
       M::category_list,
       "https://shop1.localhost:{P}/category-{CAT}.htm",
       {used_line("http://shop1.localhost:{P}/category-{CAT}.htm"), "  共搜索到：8 个商品\r\n"},
       true,
       2,
       "{CAT}",
       shop1},
      {"ListCategoryPageWithoutScheme",
       M::category_list,
       "shop1.localhost:{P}/category-{CAT}.htm?spm=2&from=home",
       {used_line("http://shop1.localhost:{P}/category-{CAT}.htm?spm=2&from=home"),
        "  共搜索到：8 个商品\r\n"},
       true,
       2,
       "{CAT}",
       shop1},
      {"ListSearchAddress",
       M::category_list,
       "http://shop1.localhost:{P}/search.htm?searcy_type=item&pageNum= ",
       {"  共搜索到：15 个商品\r\n"},
       true,
       3,
       "http://shop1.localhost:{P}/search.htm?searcy_type=item&pageNum=",
       shop1},
  };
}

// Case names become test names.
INSTANTIATE_TEST_SUITE_P(Addresses, AddressRecognition, ::testing::ValuesIn(recognition_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- list kinds read the right pages ---------------------------------------------

TEST_F(AcquisitionTest, CategoryCrawlsReadOnlyTheCategorysPages) {
  const std::string scid = shop_link_value(2, "&scid=", "&");
  const std::string cat = shop_link_value(2, "category-", ".htm");
  // Expected counts for shop 2: 5 items for its scid, 8 for its catId or category page, and all 15
  // for the search address.
  const struct {
    std::string address;
    std::size_t items;
  } cases[] = {
      {"http://" + shop_host(2) + "/search.htm?&scid=" + scid + "&viewType=grid", 5},
      {"http://" + shop_host(2) + "/search.htm?search=y&catId=" + cat + "&viewType=grid", 8},
      {"http://" + shop_host(2) + "/category-" + cat + ".htm", 8},
      {"http://" + shop_host(2) + "/search.htm?searcy_type=item&pageNum=", 15},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    ItemListAcquisition acquisition(sink, endpoints());
    acquisition.add_to_list(model::CollectMode::category_list, 0, c.address);
    acquisition.wait();
    // "旺铺" skips nothing: a page address that lost its category would
    // give other items, or more of them.
    const auto rows = sink.rows();
    EXPECT_EQ(rows.size(), c.items) << c.address;
    // Shop 2 has layout 1, which hides no item, so each count is exact. Every row must be an item
    // of shop 2.
    const auto shop_rows = expected_shop_rows(2);
    for (const auto& row : rows) {
      EXPECT_TRUE(std::any_of(shop_rows.begin(), shop_rows.end(), [&](const ItemRow& r) {
        return r.id == row.id;
      })) << row.id;
    }
  }
}

// --- single items ----------------------------------------------------------------

TEST_F(AcquisitionTest, SingleItemRowHasItsTitleNoPriceAndIsNeverDeduplicated) {
  // Items of all four shops; pages of ids divisible by 3 carry a zero byte,
  // which must not cut the page.
  for (const auto& item : {market_[0], market_[3], market_[6], market_[9]}) {
    RecordingSink sink;
    ItemListAcquisition acquisition(sink, endpoints());
    const std::string address = "http://" + sandbox_->host() + "/item.htm?id=" + item.id;
    // A single-item add is checked without wait(), so its row reaches the sink before add_to_list
    // returns.
    acquisition.add_to_list(model::CollectMode::single_item, 0, address);
    // The second add starts from the current row count, so the same address gives a second, equal
    // row.
    acquisition.add_to_list(model::CollectMode::single_item, acquisition.row_count(), address);
    // The address is already in usable form, so no used-address line is logged.
    EXPECT_TRUE(sink.lines().empty());
    const auto rows = sink.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(rows[0].id, item.id);
    EXPECT_EQ(rows[0].price, "");
    EXPECT_EQ(rows[0].address, address);
    // The page's title, its entities decoded, without "-淘宝网" or "-tmall.com天猫".
    EXPECT_EQ(rows[0].name, item.name);
    EXPECT_EQ(acquisition.row_count(), 2);
  }
}

TEST_F(AcquisitionTest, SingleItemPageWithoutIdTakesTheIdOfTheAddress) {
  RecordingSink sink;
  ItemListAcquisition acquisition(sink, endpoints());
  // The news page names no item, so the id comes from the address's id parameter, which sits among
  // other parameters.
  const std::string address = "http://" + sandbox_->host() + "/news.htm?spm=1&id=520005000995&x=y";
  acquisition.add_to_list(model::CollectMode::single_item, 0, address);
  EXPECT_TRUE(sink.lines().empty());
  ASSERT_EQ(sink.rows().size(), 1u);
  EXPECT_EQ(sink.rows()[0].id, "520005000995");
  EXPECT_EQ(sink.rows()[0].address, address);
}

// Every page fetch is bounded; the sandbox's pages are all larger than this.
TEST_F(AcquisitionTest, PageOverTheBoundIsAFailedFetchNamedAsSuch) {
  const struct {
    model::CollectMode mode;
    std::string address;
    std::string host;
  } cases[] = {
      {model::CollectMode::single_item,
       "http://" + sandbox_->host() + "/item.htm?id=" + market_[0].id, sandbox_->host()},
      {model::CollectMode::shop, "http://" + shop_host(1) + "/", shop_host(1)},
      {model::CollectMode::category_list,
       "http://" + shop_host(1) + "/category-" + shop_link_value(1, "category-", ".htm") + ".htm",
       shop_host(1)},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    // The third argument bounds each page fetch to 100 bytes, below the size of any sandbox page.
    ItemListAcquisition acquisition(sink, endpoints(), 100);
    acquisition.add_to_list(c.mode, 0, c.address);
    acquisition.wait();
    // Each mode logs only the failed-read line for the host, and nothing else.
    EXPECT_EQ(messages(sink),
              std::vector<std::string>{"  页面读取失败：" + c.host + " 原因：文件过大\r\n"})
        << c.address;
    EXPECT_TRUE(sink.rows().empty());
  }
}

TEST_F(AcquisitionTest, SingleItemAddressesAsUsersTypeThem) {
  const std::string host = sandbox_->host();
  const std::string id = market_[1].id;
  // Every typed form must be stored as this one: http, lower case, no blanks, and the rest kept.
  const std::string stored = "http://" + host + "/item.htm?id=" + id + "&spm=a1z10";
  const struct {
    const char* name;
    std::string typed;
  } cases[] = {
      {"Https", "https://" + host + "/item.htm?id=" + id + "&spm=a1z10"},
      {"NoScheme", host + "/item.htm?id=" + id + "&spm=a1z10"},
      {"UpperCaseHttpsAndBlanks", "  HTTPS://" + host + "/item.htm?id=" + id + "&spm=a1z10 "},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    ItemListAcquisition acquisition(sink, endpoints());
    acquisition.add_to_list(model::CollectMode::single_item, 0, c.typed);
    ASSERT_EQ(sink.rows().size(), 1u) << c.name << ": " << ::testing::PrintToString(sink.lines());
    EXPECT_EQ(sink.rows()[0].id, id) << c.name;
    EXPECT_EQ(sink.rows()[0].address, stored) << c.name;
    // The typed address differs from the stored one, so the address actually used is logged.
    EXPECT_EQ(messages(sink), std::vector<std::string>{"  使用地址：" + stored + "\r\n"}) << c.name;
  }
}

// --- crawl threads ---------------------------------------------------------------

TEST_F(AcquisitionTest, OnePageIsReadOnceAndCompletesOnce) {
  RecordingSink sink;
  ItemListAcquisition acquisition(sink, endpoints());
  acquisition.add_to_list(model::CollectMode::category_list, 0,
                          "http://" + shop_host(2) + "/search.htm?&scid=" +
                              shop_link_value(2, "&scid=", "&") + "&viewType=grid");
  acquisition.wait();
  const auto lines = messages(sink);
  // The five lines are: the count, the page range, reading page 1, the success line with 5 items,
  // and the completion line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！\r\n");
  EXPECT_TRUE(lines[2].ends_with("  正在读取宝贝列表 第：  1 /1 页\r\n")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with("  读取成功，成功提取了：  5  个宝贝\r\n")) << lines[3];
  EXPECT_EQ(lines[4], "  宝贝下载完成 【共提取了：  5  个宝贝】\r\n");
  EXPECT_EQ(sink.crawls_finished(), 1);
  // The cursor has reached the single page, so take_next_page has nothing more to hand out.
  const auto state = acquisition.crawl_state();
  EXPECT_EQ(state.total_pages, 1);
  EXPECT_EQ(state.page_cursor, 1);
  EXPECT_FALSE(acquisition.take_next_page().has_value());
}

TEST_F(AcquisitionTest, ShopCrawledTwiceGivesEveryRowTwice) {
  RecordingSink sink;
  ItemListAcquisition acquisition(sink, endpoints());
  acquisition.add_to_list(model::CollectMode::shop, 0, "http://" + shop_host(4) + "/");
  // The second crawl of the same shop starts from the current row count and keeps every row, with
  // no removal of duplicates.
  acquisition.add_to_list(model::CollectMode::shop, acquisition.row_count(),
                          "http://" + shop_host(4) + "/");
  acquisition.wait();
  auto twice = expected_shop_rows(4);
  const auto once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(sorted(sink.rows()), sorted(twice));
  EXPECT_EQ(sink.crawls_finished(), 2);
}

// Two shops added while the first one's crawl still runs: each crawl keeps its
// own host and pages. With one page per item (20 a shop) and every page slow,
// the first crawl still has pages to hand out when the second starts.
class CrawlsSideBySide : public ::testing::TestWithParam<bool> {};

TEST_P(CrawlsSideBySide, EachShopGivesAllItsRowsOnce) {
  const bool from_two_threads = GetParam();
  // 80 items over 4 shops at one item per page gives 20 pages a shop, and the sandbox adds 150 ms
  // to each answer.
  constexpr int kPageSizeOne = 1;
  TempDir dir("zantiro-acquire-slow");
  SandboxProcess slow({"--items", "80", "--shops", std::to_string(kShops), "--page-size",
                       std::to_string(kPageSizeOne), "--latency-ms", "150", "--write-list",
                       (dir / "all.txt").string()});
  const auto market = store::import_item_list(dir / "all.txt");
  ASSERT_TRUE(market.ok()) << market.error;
  model::Endpoints e;
  e.item_host = slow.host();

  RecordingSink sink;
  ItemListAcquisition acquisition(sink, e);
  // Each add reads row_count at the moment it runs, so the second add starts after whatever the
  // first has already added.
  const auto add = [&](int shop) {
    acquisition.add_to_list(
        model::CollectMode::shop, acquisition.row_count(),
        "http://shop" + std::to_string(shop) + ".localhost:" + std::to_string(slow.port()) + "/");
  };
  // The two shops are added either at the same time from two threads, or one after the other from
  // this thread.
  if (from_two_threads) {
    std::thread first(add, 1);
    std::thread second(add, 2);
    first.join();
    second.join();
  } else {
    add(1);
    add(2);
  }
  acquisition.wait();

  // With one item a page, each of shop 2's entries is the last on its page, so all its rows have
  // an empty price. Shop 1 still loses positions 4, 9, 14 and 19.
  std::vector<ItemRow> expected = shop_rows(market.rows, kPageSizeOne, slow.host(), 1);
  const auto second = shop_rows(market.rows, kPageSizeOne, slow.host(), 2);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(sorted(sink.rows()), sorted(expected));
  EXPECT_EQ(sink.crawls_finished(), 2);
  const auto lines = messages(sink);
  EXPECT_EQ(count_starting(lines, "  宝贝下载完成 【共提取了：  "), 2);
  // Both crawls read 20 pages, each page once.
  for (int page = 1; page <= 20; ++page) {
    const std::string reading = "  正在读取宝贝列表 第：  " + std::to_string(page) + " /20 页\r\n";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.ends_with(reading); }),
              2)
        << reading;
  }
}

// Names the two runs after how the shops were added.
INSTANTIATE_TEST_SUITE_P(Adds, CrawlsSideBySide, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "FromTwoThreads" : "FromOneThread");
});

TEST(AcquisitionOwner, DestroyingTheOwnerDuringACrawlStopsItAndJoins) {
  // Seed 15 answers shop 1's search page and hangs each of its five listing
  // pages (faults are decided per address): a destructor that returned within
  // the bound cannot have waited for the pages, and no event may follow it.
  SandboxProcess slow({"--items", "40", "--page-size", "2", "--hang-rate", "0.9", "--seed", "15"});
  RecordingSink sink;
  auto acquisition = std::make_unique<ItemListAcquisition>(sink, model::Endpoints{});
  acquisition->add_to_list(model::CollectMode::shop, 0,
                           "http://shop1.localhost:" + std::to_string(slow.port()) + "/");
  // By the time add_to_list returns, the count and the page range have already been logged.
  ASSERT_EQ(message_of(sink.lines().at(1)),
            "  宝贝页码从第 1 页到第  5  页下载，总页码数是 5 页！\r\n");
  // scaled stretches the waits on slow machines.
  std::this_thread::sleep_for(scaled(100ms));  // lets the crawl's page requests go out
  const auto started = std::chrono::steady_clock::now();
  // Resetting the pointer runs the destructor, which must stop the crawl and join its threads
  // within the bound.
  acquisition.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, scaled(5s));
  const auto lines = sink.lines().size();
  // After the destructor, no thread may log, add a row or finish a crawl, so the sink stays at its
  // two lines.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink.lines().size(), lines);
  EXPECT_EQ(lines, 2u);
  EXPECT_TRUE(sink.rows().empty());
  EXPECT_EQ(sink.crawls_finished(), 0);
}

}  // namespace
}  // namespace zantiro::acquire
