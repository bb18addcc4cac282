// Counts and pager of a first listing page, the numeric reading of the pager,
// and the address of listing page N per mode and list kind.

#include "acquire/listing_page.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zantiro::acquire {
namespace {

// One first listing page and what reading it should give. count is the text of the result-count
// span, trimmed of whitespace. pages_text is the pager text after its last slash, trimmed. pages
// is the numeric value of that text, 0 when it does not start with a number or there is no pager.
struct CountsCase {
  const char* name;
  std::string page;
  std::string count;
  std::string pages_text;
  double pages;
};

void PrintTo(const CountsCase& c, std::ostream* os) { *os << c.name; }

class ListingCountsRead : public ::testing::TestWithParam<CountsCase> {};

// The page-info span is preferred to the ui-page-s-len element, and its class is matched without
// regard to case. An empty page-info falls back to the other element. For example, "a/b/ 7 页"
// gives text "7 页" and 7 pages, while "12" with no slash gives empty text and 0.
TEST_P(ListingCountsRead, CountAndPagerTotal) {
  const auto counts = read_listing_counts(GetParam().page);
  EXPECT_EQ(counts.count, GetParam().count);
  EXPECT_EQ(counts.pages_text, GetParam().pages_text);
  // pages is a double, so it is compared with the floating-point equality macro.
  EXPECT_DOUBLE_EQ(counts.pages, GetParam().pages);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ListingCountsRead,
    ::testing::Values(
        CountsCase{
            "PageInfoPager",
            "共搜索到<span> 37 </span>个符合条件的商品。<span class=\"page-info\">1/2</span>", "37",
            "2", 2},
        CountsCase{"PageLengthPager", "<b class=\"ui-page-s-len\">1/23</b>", "", "23", 23},
        CountsCase{"PageInfoWinsOverPageLength",
                   "<b class=\"ui-page-s-len\">1/9</b><SPAN CLASS=\"PAGE-INFO\">1/4</SPAN>", "",
                   "4", 4},
        CountsCase{"EmptyPageInfoFallsBack",
                   "<span class=\"page-info\"></span><b class=\"ui-page-s-len\">1/5</b>", "", "5",
                   5},
        CountsCase{"TextAfterLastSlash", "<span class=\"page-info\">a/b/ 7 页</span>", "", "7 页",
                   7},
        // Pages as served pretty-printed: line breaks and indentation around values.
        CountsCase{"LineBreaksAndIndentation",
                   "共搜索到<span>\n\t  37\r\n  </span>个符合条件的商品。"
                   "<span class=\"page-info\">\n   1/\n\t  12\r\n  </span>",
                   "37", "12", 12},
        CountsCase{"PagerTotalAfterLineBreak", "<b class=\"ui-page-s-len\">1/\n3</b>", "", "3", 3},
        CountsCase{"NoSlash", "<span class=\"page-info\">12</span>", "", "", 0},
        CountsCase{"NotANumber", "<span class=\"page-info\">1/页</span>", "", "页", 0},
        CountsCase{"OneOfOne", "<span class=\"page-info\">1/1</span>", "", "1", 1},
        CountsCase{"NoPager", "<html></html>", "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// kind is one of the kList* constants. expected is the address of listing page 12, or empty where
// the mode and kind give no listing address.
struct AddressCase {
  const char* name;
  model::CollectMode mode;
  int kind;
  std::string expected;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class ListingPageAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ListingPageAddress, PerModeAndKind) {
  const auto& c = GetParam();
  // For search lists, param is a whole search address ending in pageNum=, and only the page number
  // is appended, so its host s.example appears instead of the host argument. For other kinds it is
  // the category or scid id, 123.
  const std::string param =
      c.kind == kListBySearch ? "http://s.example/search.htm?searcy_type=item&pageNum=" : "123";
  // The host argument carries a port, and the expected addresses show that s.example:81 is kept as
  // given.
  EXPECT_EQ(listing_page_address(c.mode, c.kind, "s.example:81", param, 12), c.expected);
}

// Shop mode ignores the kind, even kListNone. category_list adds scid or catId with the grid view
// and hot-sell order. kListNone under category_list, single_item and none all give an empty
// string.
INSTANTIATE_TEST_SUITE_P(
    Modes, ListingPageAddress,
    ::testing::Values(
        AddressCase{"ShopAnyKind", model::CollectMode::shop, kListByScid,
                    "http://s.example:81/search.htm?&pageNum=12"},
        AddressCase{"ShopKindNone", model::CollectMode::shop, kListNone,
                    "http://s.example:81/search.htm?&pageNum=12"},
        AddressCase{"ListByScid", model::CollectMode::category_list, kListByScid,
                    "http://s.example:81/"
                    "search.htm?&search=y&scid=123&viewType=grid&orderType=_hotsell&pageNum=12"},
        AddressCase{"ListByCatId", model::CollectMode::category_list, kListByCatId,
                    "http://s.example:81/"
                    "search.htm?&search=y&catId=123&viewType=grid&orderType=_hotsell&pageNum=12"},
        AddressCase{"ListBySearch", model::CollectMode::category_list, kListBySearch,
                    "http://s.example/search.htm?searcy_type=item&pageNum=12"},
        AddressCase{"ListKindNone", model::CollectMode::category_list, kListNone, ""},
        AddressCase{"SingleItem", model::CollectMode::single_item, kListByScid, ""},
        AddressCase{"NoMode", model::CollectMode::none, kListByCatId, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// item_grid returns the text after the first 排序 up to the first 到第 after it, so "a到第b排序c到第d到第"
// gives "c". Without a sort bar the grid starts at the page's beginning, giving "x". Without a
// go-to field after it the result is empty, even when a sort bar exists.
TEST(ItemGrid, BetweenSortBarAndGoToField) {
  EXPECT_EQ(item_grid("a到第b排序c到第d到第"), "c");
  EXPECT_EQ(item_grid("x到第y"), "x");
  EXPECT_EQ(item_grid("排序c"), "");
  EXPECT_EQ(item_grid(""), "");
}

}  // namespace
}  // namespace zantiro::acquire
