/*
 * Pins down how RegexObject behaves. Create compiles a pattern with its flags, Execute scans a
 * text and returns how many matches it found, and MatchCount and SubMatch read those matches back
 * by one-based match and group numbers. Each Execute replaces the results of the one before, and a
 * failed Create leaves no matches behind. Indices outside the results give empty text. A copy
 * starts with the original's results, but after that each object executes on its own.
 */
#include "text/regex_object.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::text {
namespace {

// Lazy quantifiers keep each match inside one tag, and the single group captures the address after
// the scheme. The first tag in the text is lower-case, so Create's default flags must ignore case
// for both tags to match.
constexpr const char* kImagePattern = R"re(<IMG .*?"http://(.*?)".*?>)re";
// Two tags on lines joined by CR LF: the first is lower-case with an unquoted attribute after the
// address, the second is upper-case with doubled spaces and non-ASCII text in its path.
const std::string kTwoImages =
    R"(<p>前言<img src="http://img01.example.com/a/1.jpg" width=750></p>)"
    "\r\n"
    R"(<P><IMG  alt="x" src="http://img02.example.com/b/中文.gif"/></P>)";

TEST(RegexObject, FindsBothPictureAddressesOfADescription) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create(kImagePattern));
  // A freshly created pattern reports zero matches until Execute runs.
  EXPECT_EQ(regex.MatchCount(), 0);
  ASSERT_EQ(regex.Execute(kTwoImages), 2);
  EXPECT_EQ(regex.MatchCount(), 2);
  // Matches and groups both count from one, so this is the address captured in the first tag.
  EXPECT_EQ(regex.SubMatch(1, 1), "img01.example.com/a/1.jpg");
  EXPECT_EQ(regex.SubMatch(2, 1), "img02.example.com/b/中文.gif");
}

TEST(RegexObject, MatchesOneCjkCharacterThroughUnicodeEscapes) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create(R"(([\u4e00-\u9fa5]))"));
  ASSERT_EQ(regex.Execute("ab/中x文.jpg"), 2);
  EXPECT_EQ(regex.SubMatch(1, 1), "中");
  EXPECT_EQ(regex.SubMatch(2, 1), "文");
  // With no such character in the text, the count drops to zero.
  EXPECT_EQ(regex.Execute("abc.jpg"), 0);
}

TEST(RegexObject, SecondExecuteReplacesTheFirstMatches) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(a)(b)?"));
  // The three matches are a, ab and a. Group 2 takes part only in the second one.
  EXPECT_EQ(regex.Execute("a ab a"), 3);
  EXPECT_EQ(regex.SubMatch(1, 2), "");  // a group that took no part
  EXPECT_EQ(regex.SubMatch(2, 2), "b");
  // The new text has only one match, so the old second match is gone and asking for it gives empty
  // text.
  EXPECT_EQ(regex.Execute("xab"), 1);
  EXPECT_EQ(regex.SubMatch(1, 2), "b");
  EXPECT_EQ(regex.SubMatch(2, 1), "");
}

TEST(RegexObject, IndicesOutsideTheMatchesGiveEmptyText) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(x)"));
  ASSERT_EQ(regex.Execute("x"), 1);
  // Match 0, match 2, group 0, group 2 and negative numbers all lie outside the single match with
  // its single group.
  for (auto [i, j] : std::vector<std::pair<int, int>>{{0, 1}, {2, 1}, {1, 0}, {1, 2}, {-1, -1}}) {
    EXPECT_EQ(regex.SubMatch(i, j), "") << i << "," << j;
  }
}

TEST(RegexObject, BadPatternReportsNoMatchesAfterwards) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(a)"));
  ASSERT_EQ(regex.Execute("a"), 1);
  // The failed Create also throws away the matches of the earlier pattern. After it, nothing
  // matches, not even text that resembles the bad pattern.
  EXPECT_FALSE(regex.Create("(unclosed"));
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.Execute("unclosed (unclosed"), 0);
  EXPECT_EQ(regex.SubMatch(1, 1), "");
}

TEST(RegexObject, UnusedObjectReportsNoMatches) {
  RegexObject regex;
  EXPECT_EQ(regex.Execute("abc"), 0);
  EXPECT_EQ(regex.SubMatch(1, 1), "");
}

TEST(RegexObject, CopySharesPatternAndMatchesButExecutesOnItsOwn) {
  RegexObject original;
  ASSERT_TRUE(original.Create("(\\d+)"));
  ASSERT_EQ(original.Execute("1 22 333"), 3);
  // The copy starts with the original's three matches. Its own Execute then changes only its own
  // results.
  RegexObject copy = original;
  EXPECT_EQ(copy.MatchCount(), 3);
  EXPECT_EQ(copy.SubMatch(3, 1), "333");
  EXPECT_EQ(copy.Execute("4"), 1);
  EXPECT_EQ(original.MatchCount(), 3);
  EXPECT_EQ(copy.SubMatch(1, 1), "4");
  EXPECT_EQ(original.SubMatch(1, 1), "1");
}

struct FlagCase {
  const char* name;
  std::string pattern;
  bool ignore_case;
  bool multiline;
  bool global;
  std::string text;
  int count;
};

// Makes gtest print the case name, not the struct's raw bytes, when a case fails.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class RegexFlagsTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RegexFlagsTest, CountsMatches) {
  const FlagCase& c = GetParam();
  RegexObject regex;
  ASSERT_TRUE(regex.Create(c.pattern, c.ignore_case, c.multiline, c.global));
  EXPECT_EQ(regex.Execute(c.text), c.count);
}

// The flags follow Create's order: ignore case, multiline, global. Without global, only the first
// match counts. Without multiline, ^ and $ hold only at the ends of the whole text. A dot stops at
// LF but not at CR. x* over axxb matches empty at 0, xx at 1, then empty at 3 and at 4, which
// gives 4. An empty pattern over two CJK characters matches at the three character boundaries, not
// at every byte.
INSTANTIATE_TEST_SUITE_P(Flags, RegexFlagsTest,
                         ::testing::ValuesIn(std::vector<FlagCase>{
                             {"IgnoreCase", "<IMG", true, true, true, "<img <IMG <Img", 3},
                             {"MatchCase", "<IMG", false, true, true, "<img <IMG <Img", 1},
                             {"NotGlobal", "a", true, true, false, "aaa", 1},
                             {"MultilineAnchors", "^x$", true, true, true, "x\nx\ny", 2},
                             {"SingleLineAnchors", "^x$", true, false, true, "x\nx", 0},
                             {"DotStopsAtLineFeed", "a.b", true, true, true, "a\nb a\rb", 1},
                             {"LazyAcrossLinesNeedsClass", "<p>[\\s\\S]*?</p>", true, true, true,
                              "<p>\n</p><p></p>", 2},
                             {"EmptyMatchesMoveOn", "x*", true, true, true, "axxb", 4},
                             {"EmptyMatchesOverChinese", "", true, true, true, "中文", 3},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// A megabyte of filler with no tag comes before the only image, and the lazy pattern must still
// reach the tag at the very end and capture its address.
TEST(RegexObject, LazyPatternOnAMegabytePageStillFindsTheTail) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create(kImagePattern));
  std::string page(1 << 20, 'x');
  page += R"(<img a="http://host/p.jpg">)";
  EXPECT_EQ(regex.Execute(page), 1);
  EXPECT_EQ(regex.SubMatch(1, 1), "host/p.jpg");
}

}  // namespace
}  // namespace zantiro::text
