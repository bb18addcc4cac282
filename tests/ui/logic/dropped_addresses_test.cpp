/*
 * Checks how dropped text is cut into addresses and which single pieces count as an address.
 * split_dropped_addresses is expected to return every address in the order it appears, duplicates
 * included, while skipping comment lines, surrounding words, brackets, quotes and full-width
 * separators. looks_like_address is checked on host and port rules alone. Each case struct carries
 * a name that its PrintTo prints, so a failing case is shown by that name.
 */
#include "ui/logic/dropped_addresses.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::ui {
namespace {

struct DropCase {
  const char* name;
  const char* text;
  std::vector<std::string> addresses;
};

// Google Test finds this overload through argument-dependent lookup and uses it in failure
// messages instead of dumping the struct's bytes.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class SplitDroppedAddresses : public ::testing::TestWithParam<DropCase> {};

// Vector equality is used, so a wrong order, a dropped duplicate or an extra piece all fail the
// case.
TEST_P(SplitDroppedAddresses, FindsEveryAddressInOrder) {
  EXPECT_EQ(split_dropped_addresses(GetParam().text), GetParam().addresses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitDroppedAddresses,
    ::testing::Values(
        DropCase{"OneLink",
                 "http://item.taobao.com/item.htm?id=1",
                 {"http://item.taobao.com/item.htm?id=1"}},
        DropCase{"ThreeOnOneLineWithExtraParameters",
                 "http://item.taobao.com/item.htm?id=1&spm=a.b.c https://shop5.taobao.com/ "
                 "item.taobao.com/item.htm?id=3",
                 {"http://item.taobao.com/item.htm?id=1&spm=a.b.c", "https://shop5.taobao.com/",
                  "item.taobao.com/item.htm?id=3"}},
        DropCase{"UriListWithCommentAndCrLf",
                 "# dropped by a browser\r\nhttp://a.taobao.com/x\r\nhttp://b.taobao.com/y\r\n",
                 {"http://a.taobao.com/x", "http://b.taobao.com/y"}},
        DropCase{"SameAddressTwiceKeptTwice",
                 "http://a.taobao.com/x\nhttp://a.taobao.com/x",
                 {"http://a.taobao.com/x", "http://a.taobao.com/x"}},
        DropCase{"WordsGluedBeforeTheScheme",
                 "链接：http://item.taobao.com/item.htm?id=7。",
                 {"http://item.taobao.com/item.htm?id=7"}},
        DropCase{
            "FullWidthSeparators",
            "http://a.taobao.com/1，http://b.taobao.com/2\u3000c.taobao.com、d.taobao.com:8080/p",
            {"http://a.taobao.com/1", "http://b.taobao.com/2", "c.taobao.com",
             "d.taobao.com:8080/p"}},
        DropCase{"WrappedInBracketsAndQuotes",
                 "(http://a.taobao.com/x) <https://b.taobao.com/y> \"c.taobao.com/z\",",
                 {"http://a.taobao.com/x", "https://b.taobao.com/y", "c.taobao.com/z"}},
        DropCase{"UpperCaseScheme", "HTTP://A.TAOBAO.COM/X", {"HTTP://A.TAOBAO.COM/X"}},
        DropCase{"NothingThatIsAnAddress",
                 "宝贝 1.5 v2.0 file:///tmp/a.txt ftp://x.org/ http:// mailto:a@b",
                 {}},
        DropCase{"BlankText", " \t\r\n\u3000", {}}));

struct PieceCase {
  const char* name;
  const char* piece;
  bool address;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class LooksLikeAddress : public ::testing::TestWithParam<PieceCase> {};

TEST_P(LooksLikeAddress, HostRules) {
  EXPECT_EQ(looks_like_address(GetParam().piece), GetParam().address);
}

// A scheme lets a numeric or single-label host through. Without one, the host needs dot-separated,
// non-empty labels and may not be digits only. A port must be a number, and a query may follow the
// host directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, LooksLikeAddress,
    ::testing::Values(PieceCase{"LoopbackWithScheme", "http://127.0.0.1:8080/item.htm", true},
                      PieceCase{"SingleLabelWithScheme", "http://localhost:8080/i", true},
                      PieceCase{"NumbersWithoutScheme", "127.0.0.1/item.htm", false},
                      PieceCase{"EmptyHostWithScheme", "https:///x", false},
                      PieceCase{"PortNotANumber", "a.taobao.com:http/x", false},
                      PieceCase{"EmptyLabel", "a..taobao.com", false},
                      PieceCase{"LeadingDot", ".taobao.com", false},
                      PieceCase{"NoDot", "localhost/x", false},
                      PieceCase{"QueryRightAfterHost", "s.taobao.com?q=1", true}));

}  // namespace
}  // namespace zantiro::ui
