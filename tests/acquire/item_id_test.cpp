// Where an item id is found: the digits of a cut text, the ways item pages
// name their item, and the id parameter of an address.

#include "acquire/item_id.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zantiro::acquire {
namespace {

// One case: the text searched and the id expected from it, where "" means no id may be found.
struct IdCase {
  const char* name;
  std::string text;
  std::string id;
};

// Makes gtest print the case name rather than the struct's bytes.
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class ItemIdOnPage : public ::testing::TestWithParam<IdCase> {};

// item_id_on_page looks for an itemId key in any letter case, or a bare id key. The value may be
// in single or double quotes, and blanks may sit around the key's colon.
TEST_P(ItemIdOnPage, FindsTheDigits) { EXPECT_EQ(item_id_on_page(GetParam().text), GetParam().id); }

// These cases show the search order: an itemId anywhere beats an earlier bare id, and an empty
// itemId is passed over for a later one. The value must be all digits closed by the same quote it
// opened with. sellerId or shopid do not count, and a bare id needs its colon right after the key.
INSTANTIATE_TEST_SUITE_P(
    Pages, ItemIdOnPage,
    ::testing::Values(
        IdCase{"OlderScript", "<script>var g={itemId:\"520005000995\",sellerId:\"7\"}</script>",
               "520005000995"},
        IdCase{"SingleQuotesAndBlank", "g_config = { itemId: '41', shopId: '9' };", "41"},
        IdCase{"JsonKey", "{\"sellerId\":\"7\",\"itemId\":\"42\"}", "42"},
        IdCase{"JsonKeyWithBlanks", "{\"itemId\" : \"43\"}", "43"},
        IdCase{"KeyInOtherCase", "ITEMID:\"44\",", "44"},
        IdCase{"BareIdKey", "{id:\"45\",title:\"x\"}", "45"},
        IdCase{"ItemIdBeatsAnEarlierBareId", "shop={id:\"1\"}; item={itemId:\"46\"}", "46"},
        IdCase{"EmptyItemIdSkippedForALaterOne", "itemId:\"\", itemId:\"47\"", "47"},
        IdCase{"NonDigitValueIsNoId", "itemId:\"abc\",", ""},
        IdCase{"DigitsThenMoreIsNoId", "itemId:\"48x\",", ""},
        IdCase{"QuotesMustPair", "itemId:\"49',", ""},
        IdCase{"LongerNamesEndingInIdDoNotCount", "sellerId:\"7\", shopid:\"8\", userId: '9'", ""},
        IdCase{"BareIdNeedsItsColonAtOnce", "id : \"50\"", ""},
        IdCase{"NoIdAtAll", "<title>宝贝</title>", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ItemIdInAddress : public ::testing::TestWithParam<IdCase> {};

// Only a query parameter named exactly id, in any case, counts, and only its leading digits are
// kept ("62abc" gives "62"). A fragment is not searched, and an empty id is passed over for a
// later id.
TEST_P(ItemIdInAddress, TakesTheIdParameter) {
  EXPECT_EQ(item_id_in_address(GetParam().text), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ItemIdInAddress,
    ::testing::Values(IdCase{"FirstParameter", "https://item.taobao.com/item.htm?id=520005000995",
                             "520005000995"},
                      IdCase{"AfterOthersWithMoreBehind", "http://h/item.htm?spm=a.1&id=61&ns=1",
                             "61"},
                      IdCase{"DigitsOnly", "http://h/item.htm?id=62abc", "62"},
                      IdCase{"UpperCaseName", "http://h/item.htm?ID=63", "63"},
                      IdCase{"OtherNamesEndingInId", "http://h/item.htm?itemid=1&skuId=2", ""},
                      IdCase{"InTheFragmentOnly", "http://h/item.htm#id=64", ""},
                      IdCase{"WithoutQuery", "http://h/item/65.htm", ""},
                      IdCase{"EmptyValueThenAnother", "http://h/?id=&id=66", "66"}),
    [](const auto& info) { return std::string(info.param.name); });

// item_id_digits takes the run of digits at the very start and stops at the first other character,
// so "12&amp;x=1" gives "12". A leading blank gives "", so callers must point it at the first
// digit.
TEST(ItemIdDigits, StopAtTheFirstNonDigit) {
  EXPECT_EQ(item_id_digits("520005000995&rn=abc"), "520005000995");
  EXPECT_EQ(item_id_digits("12&amp;x=1"), "12");
  EXPECT_EQ(item_id_digits(" 12"), "");
  EXPECT_EQ(item_id_digits(""), "");
}

}  // namespace
}  // namespace zantiro::acquire
