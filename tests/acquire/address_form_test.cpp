// The forms in which users type shop, category and item addresses, and the
// one form the recognition works with.

#include "acquire/address_form.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zantiro::acquire {
namespace {

// One parameter row: the address as a user might type it, the exact string usable_address must
// return for it, and a name for the generated test.
struct FormCase {
  const char* name;
  std::string typed;
  std::string used;
};

// gtest calls this overload to show a parameter in test output, so a failure names its case
// instead of dumping the struct's bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

const FormCase kFormCases[] = {
    {"BareHost", "shop123.taobao.com", "http://shop123.taobao.com/"},
    {"HttpsHost", "https://shop123.taobao.com", "http://shop123.taobao.com/"},
    {"HttpHost", "http://shop123.taobao.com", "http://shop123.taobao.com/"},
    {"HttpHostWithSlash", "http://shop123.taobao.com/", "http://shop123.taobao.com/"},
    {"HttpsHostWithSlash", "https://shop123.taobao.com/", "http://shop123.taobao.com/"},
    {"SchemeInUpperCaseKept", "HTTP://Shop123.taobao.com", "HTTP://Shop123.taobao.com/"},
    {"SecureSchemeInUpperCase", "HTTPS://shop123.taobao.com/", "http://shop123.taobao.com/"},
    {"HostWithPort", "shop1.localhost:8080", "http://shop1.localhost:8080/"},
    {"HttpsHostWithPort", "https://shop1.localhost:8080", "http://shop1.localhost:8080/"},
    {"LoopbackWithPort", "127.0.0.1:9/item.htm?id=1", "http://127.0.0.1:9/item.htm?id=1"},
    {"SurroundingBlanks", " \t shop123.taobao.com \r\n", "http://shop123.taobao.com/"},
    {"ItemPathAndQueryKept", "item.taobao.com/item.htm?spm=a1z10.1&id=520005000995&ns=1",
     "http://item.taobao.com/item.htm?spm=a1z10.1&id=520005000995&ns=1"},
    {"HttpsItemWithParameters", "https://detail.tmall.com/item.htm?id=6&skuId=7#detail",
     "http://detail.tmall.com/item.htm?id=6&skuId=7#detail"},
    {"CategoryWithoutScheme", "shop123.taobao.com/category-456.htm?search=y&orderType=hotsell",
     "http://shop123.taobao.com/category-456.htm?search=y&orderType=hotsell"},
    {"QueryRightAfterHost", "shop123.taobao.com?spm=2", "http://shop123.taobao.com/?spm=2"},
    {"FragmentRightAfterHost", "https://shop123.taobao.com#top", "http://shop123.taobao.com/#top"},
    {"SchemeRelative", "//shop123.taobao.com", "http://shop123.taobao.com/"},
    {"AddressInQueryIsNoScheme", "shop1.localhost:9/search.htm?from=https://x.example",
     "http://shop1.localhost:9/search.htm?from=https://x.example"},
    {"OtherSchemeOnlyTrimmed", " ftp://shop123.taobao.com ", "ftp://shop123.taobao.com"},
    {"ChineseInQueryKept", "shop1.localhost:9/search.htm?q=连衣裙",
     "http://shop1.localhost:9/search.htm?q=连衣裙"},
    {"BlanksOnly", "   ", ""},
};

class AddressForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(AddressForm, GivesTheUsableForm) {
  EXPECT_EQ(usable_address(GetParam().typed), GetParam().used);
}

// Running the function on its own output must change nothing, so an address already stored in
// usable form passes through as it is; this holds for "" too.
TEST_P(AddressForm, IsStableOnItsOwnResult) {
  const std::string once = usable_address(GetParam().typed);
  EXPECT_EQ(usable_address(once), once);
}

// Each case's name becomes its test name, so names may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Typed, AddressForm, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::acquire
