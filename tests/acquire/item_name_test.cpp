/*
 * Checks that item_page_name drops the site-name suffix from a page title and leaves the item's
 * name. The cases cover an ASCII or full-width dash, spaces around it, letter case, a trailing
 * slogan and the suffix's two word orders. A dash inside the name itself is kept, and HTML
 * entities are decoded. A last test checks that listing_item_name decodes entities as well.
 */
#include "acquire/item_name.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zantiro::acquire {
namespace {

// One parameterised case: name labels the generated test, title is the page title passed in, and
// row_name is the exact string expected back.
struct TitleCase {
  const char* name;
  const char* title;
  const char* row_name;
};

// gtest uses this overload in failure messages, so a case prints as its label rather than as its
// raw title bytes.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class ItemPageName : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ItemPageName, IsTheTitleWithoutTheSitesName) {
  EXPECT_EQ(item_page_name(GetParam().title), GetParam().row_name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemPageName,
    ::testing::Values(
        TitleCase{"Taobao", "春秋连衣裙-淘宝网", "春秋连衣裙"},
        TitleCase{"Tmall", "春秋连衣裙-tmall.com天猫", "春秋连衣裙"},
        TitleCase{"SpacedDashAndBlanks", "  春秋连衣裙 - 淘宝网 ", "春秋连衣裙"},
        TitleCase{"TmallWithSlogan", "春秋连衣裙-tmall.com天猫-理想生活上天猫", "春秋连衣裙"},
        TitleCase{"TmallTheOtherWayRound", "春秋连衣裙-天猫Tmall.com", "春秋连衣裙"},
        TitleCase{"UpperCaseAndFullWidthDash", "春秋连衣裙－TMALL.COM天猫", "春秋连衣裙"},
        TitleCase{"EntitiesDecoded", "春&amp;秋 T恤-淘宝网", "春&秋 T恤"},
        // A dash in the item's own name stays.
        TitleCase{"DashInTheName", "耐克-天猫专供款 跑鞋-tmall.com天猫", "耐克-天猫专供款 跑鞋"},
        TitleCase{"NoSuffix", "春秋连衣裙", "春秋连衣裙"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListingItemName, DecodesEntities) {
  EXPECT_EQ(listing_item_name("春&amp;秋 &lt;新款&gt;"), "春&秋 <新款>");
}

}  // namespace
}  // namespace zantiro::acquire
