// The per-page parse: layout choice, id and name rules, prices by position,
// the grid cut, and the pattern flags (case, line breaks).

#include "acquire/listing_parser.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::acquire {
namespace {

using model::ItemRow;

// The host the parser builds item addresses on. The host in the page's own links is dropped, as
// row() shows.
constexpr const char* kHost = "item.example";

// Builds an expected row in ItemRow's field order: name, price, an item address rebuilt from kHost
// and the id, and the id.
ItemRow row(std::string name, std::string price, const std::string& id) {
  return {std::move(name), std::move(price), std::string("http://") + kHost + "/item.htm?id=" + id,
          id};
}

// template_index is the layout the parse chose, -1 when none matched. rows are listed in the order
// their links appear in the grid.
struct PageCase {
  const char* name;
  std::string page;
  int template_index;
  std::vector<ItemRow> rows;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// A page around a grid: the sort bar before it, the pager's go-to field after.
std::string page(const std::string& grid) {
  // 排序 comes before the grid and 到第 after it, so item_grid cuts out exactly the grid text passed
  // in.
  return "<title>店</title><div>排序：综合</div>\n" + grid + "<div>共3页，到第<input>页</div>";
}

// Layouts as these cases use them: 0 is permalink links, 1 is item-name links with c-price spans,
// 2 is title links with prices in strong elements, and 3 is item-name links with a data attribute
// before href. Prices pair with items by position, so with three items and two prices the third
// row gets an empty price. In layouts 0 and 3, a link whose id has no & after it gives no row.
std::vector<PageCase> page_cases() {
  return {
      {"PlainSkipsLinkWithoutAmpAndPairsPricesByPosition",
       page(
           "<a target=\"_blank\" href=\"http://h/item.htm?id=11\" class=\"permalink\" style=\"\">\n"
           "甲\n   </a><s>&yen;</s><strong>1.00</strong>\n"
           "<a target=\"_blank\" href=\"http://h/item.htm?id=12&amp;x=1\" class=\"permalink\" "
           "style=\"\">\n"
           "乙 &amp; 丙\n</a><s>&yen;</s><strong>2.00</strong>\n"),
       0,
       // The name as the page shows it: its entities decoded.
       {row("乙 & 丙", "2.00", "12")}},
      {"PlainPriceNeedsLineFeed",
       page("<a target=\"_blank\" href=\"?id=21&a\" class=\"permalink\" style=\"\">\n名\n</a>"
            "&yen;</s><strong>9</strong></div>"),
       0,
       {row("名", "", "21")}},
      {"WangpuFewerPricesThanItems",
       page("<a class=\"item-name\" href=\"http://h/item.htm?id=31\" target=\"_blank\">一</a>"
            "<span class=\"c-price\">3.10</span>\n"
            "<a class=\"item-name\" href=\"http://h/item.htm?id=32\" target=\"_blank\">二</a>"
            "<span class=\"c-price\">3.20</span>\n"
            "<a class=\"item-name\" href=\"http://h/item.htm?id=33\" target=\"_blank\">三</a>"
            "<span class=\"sold-out\">已下架</span>\n"),
       1,
       {row("一", "3.10", "31"), row("二", "3.20", "32"), row("三", "", "33")}},
      {"WangpuIgnoresCaseAndNameSpansLines",
       page("<A CLASS=\"ITEM-NAME\" HREF=\"http://h/item.htm?ID=41\" TARGET=\"_blank\">上\n下</A>"
            "<SPAN CLASS=\"C-PRICE\">4.00</SPAN>"),
       1,
       {row("上\n下", "4.00", "41")}},
      {"StreetTitleIsNameTextAfterIdIsId",
       page("<a title=\"街 一\"  href=\"http://h/item.htm?id=51\" target=\"_blank\"><img></a>"
            "<strong>5.00 元</strong>\n"
            "<a title=\"街二\"  href=\"http://h/item.htm?id=52\" target=\"_blank\"><img></a>"
            "<strong>6.00 元</strong>\n"),
       2,
       {row("街 一", "5.00", "51"), row("街二", "6.00", "52")}},
      {"TmallIdUpToAmpAndWithoutAmpSkipped",
       page("<a class=\"item-name\" data-spm=\"d1\" href=\"http://h/item.htm?id=61&amp;f=s\" "
            "target=\"_blank\">猫一</a><span class=\"c-price\">7.00</span>\n"
            "<a class=\"item-name\" data-spm=\"d2\" href=\"http://h/item.htm?id=62\" "
            "target=\"_blank\">猫二</a><span class=\"c-price\">8.00</span>\n"),
       3,
       {row("猫一", "7.00", "61")}},
      // Live links carry parameters after the id; an id is its digits.
      {"IdStopsAtFirstNonDigitInEveryLayout",
       page("<a class=\"item-name\" href=\"http://h/item.htm?id=520005000995&rn=abc\" "
            "target=\"_blank\">甲</a>\n"
            "<a class=\"item-name\" href=\"http://h/item.htm?id=520005000996#x\" "
            "target=\"_blank\">乙</a>\n"
            "<a class=\"item-name\" href=\"http://h/item.htm?id=abc\" target=\"_blank\">丙</a>\n"),
       1,
       {row("甲", "", "520005000995"), row("乙", "", "520005000996")}},
      {"StreetIdStopsAtFirstNonDigit",
       page("<a title=\"街\"  href=\"http://h/item.htm?id=53&amp;spm=1\" target=\"_blank\">"),
       2,
       {row("街", "", "53")}},
      {"PlainIdStopsAtFirstNonDigit",
       page("<a target=\"_blank\" href=\"?id=14x&a\" class=\"permalink\" style=\"\">\n名\n</a>"),
       0,
       {row("名", "", "14")}},
      {"ItemsBeforeSortBarAreNotInTheGrid",
       "<a class=\"item-name\" href=\"?id=71\" target=\"_blank\">前</a>排序" +
           std::string("<a class=\"item-name\" href=\"?id=72\" target=\"_blank\">后</a>到第"),
       1,
       {row("后", "", "72")}},
      {"WithoutSortBarTheWholePageIsTheGrid",
       "<a class=\"item-name\" href=\"?id=81\" target=\"_blank\">全</a>到第",
       1,
       {row("全", "", "81")}},
      {"WithoutGoToFieldNoRows",
       "排序<a class=\"item-name\" href=\"?id=91\" target=\"_blank\">无</a>",
       -1,
       {}},
      {"UnknownLayoutNoRows", page("<ul><li><a href=\"?id=1\">x</a></li></ul>"), -1, {}},
      {"EmptyPage", "", -1, {}},
  };
}

class ListingPageParse : public ::testing::TestWithParam<PageCase> {};

// Uses the one-call form. The result carries both the chosen layout index and the rows, and the
// rows are compared as whole vectors.
TEST_P(ListingPageParse, GivesRowsInMatchOrder) {
  const auto result = parse_listing_page(GetParam().page, kHost);
  EXPECT_EQ(result.template_index, GetParam().template_index);
  EXPECT_EQ(result.rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Pages, ListingPageParse, ::testing::ValuesIn(page_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Layout 1 is tried before layout 3, and because it finds an item, layout 3 is not used. The
// second link has data-x before href, so it is not a layout-1 link and yields no row.
TEST(ListingParser, FirstMatchingLayoutWinsEvenWhenALaterOneAlsoMatches) {
  // Both the "旺铺" and the "新天猫" item patterns find this grid.
  const std::string grid = page(
      "<a class=\"item-name\" href=\"?id=1&amp;a\" target=\"_blank\">旺</a>"
      "<a class=\"item-name\" data-x=\"1\" href=\"?id=2&amp;b\" target=\"_blank\">猫</a>");
  const auto result = parse_listing_page(grid, kHost);
  EXPECT_EQ(result.template_index, 1);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].name, "旺");
  EXPECT_EQ(result.rows[0].id, "1");
}

// One const ListingParser reused for repeated parses must give the same single row each time.
TEST(ListingParser, OneParserServesManyPages) {
  const ListingParser parser;
  const std::string street = page("<a title=\"t\"  href=\"?id=5\" target=\"_blank\">");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parser.parse_page(street, kHost).rows, std::vector<ItemRow>{row("t", "", "5")});
  }
}

// Bytes that are not valid UTF-8, before and after the link, must not stop the matching: the link
// between them still yields id 7.
TEST(ListingParser, InvalidUtf8DoesNotStopTheSearch) {
  const std::string grid =
      page("\xff\xfe<a class=\"item-name\" href=\"?id=7\" target=\"_blank\">名</a>\xc3");
  const auto result = parse_listing_page(grid, kHost);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].id, "7");
}

}  // namespace
}  // namespace zantiro::acquire
