/*
 * Checks the marker-based search helpers on UTF-8 text: cutting text between two markers, finding
 * a needle, taking what follows the last marker, making a response body readable, and replacing
 * every occurrence. Several cases guard two rules. A match never begins inside a multi-byte
 * character, and case folding, where it applies, touches only ASCII letters. Most tests are tables
 * of named cases run through one parameterised test each.
 */
#include "text/text_search.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::text {
namespace {

struct BetweenCase {
  const char* name;
  std::string text;
  std::string start;
  std::string end;
  std::string expected;
  // The search for the start marker begins at this one-based position. With 1, [a][b] gives a;
  // with 2, the first [ is skipped and the result is b.
  std::size_t start_position = 1;
  // Off by default, so markers match regardless of ASCII case, as Title shows with <TITLE>.
  bool case_sensitive = false;
};

void PrintTo(const BetweenCase& c, std::ostream* os) { *os << c.name; }

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenTest, CutsBetweenMarkers) {
  const BetweenCase& c = GetParam();
  EXPECT_EQ(text_between(c.text, c.start, c.end, c.start_position, c.case_sensitive), c.expected);
}

// #引号 in a marker stands for a double quote. An empty start marker cuts from the search position.
// The end marker must follow the start marker, or the result is empty. Position 2 in 中[a] lands
// inside 中, and the search moves on to the next character start.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    ::testing::ValuesIn(std::vector<BetweenCase>{
        {"ItemId", R"(var g={itemId:"12345",sellerId:"9"})", R"(itemId:")", R"(",)", "12345"},
        {"QuoteMarkerInBothMarkers", R"(itemId:"12345",x)", "itemId:#引号", "#引号,", "12345"},
        {"Title", "<html><TITLE>好宝贝</TITLE>", "<title>", "</title>", "好宝贝"},
        {"FirstOfSeveral", "[a][b]", "[", "]", "a"},
        {"StartMissing", "abc", "x", "c", ""},
        {"EndMissing", "abc", "a", "x", ""},
        {"EndOnlyBeforeStart", "]x[", "[", "]", ""},
        {"EmptyStartMarker", "abc/def/", "", "/", "abc"},
        {"EmptyText", "", "", "/", ""},
        {"EmptyResult", "<b></b>", "<b>", "</b>", ""},
        {"Host", "http://shop123.taobao.com/search.htm", "http://", "/", "shop123.taobao.com"},
        {"HostWithoutSlash", "http://shop123.taobao.com", "http://", "/", ""},
        {"CaseSensitiveMisses", "<TITLE>x</TITLE>", "<title>", "</title>", "", 1, true},
        {"CaseSensitiveHits", "<title>x</title>", "<title>", "</title>", "x", 1, true},
        {"StartPositionSkipsEarlierMarker", "[a][b]", "[", "]", "b", 2},
        {"StartPositionPastEnd", "[a]", "[", "]", "", 10},
        // Folding must not touch non-ASCII bytes: "Ä" is not "ä".
        {"NoFoldingBeyondAscii", "Ä1ä2;", "ä", ";", "2"},
        {"ChineseMarkers", "价格：12.50元", "价格：", "元", "12.50"},
        {"StartPositionInsideCharacterMovesOn", "中[a]", "[", "]", "a", 2},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindText, NeverStartsAMatchInsideACharacter) {
  // "中" is E4 B8 AD; a needle of its last two bytes occurs only mid-character.
  const std::string text = "中x\xB8\xAD";
  // The two bytes occur at offsets 1 and 4, and both are continuation bytes, so neither is a
  // character start.
  EXPECT_EQ(find_text(text, "\xB8\xAD"), std::string::npos);
  // Offsets are zero-based bytes: x comes right after the three bytes of 中.
  EXPECT_EQ(find_text(text, "x"), 3u);
  // The third argument is the start offset and the fourth asks for case sensitivity. Without it, X
  // equals x.
  EXPECT_EQ(find_text("aXb", "x", 0, false), 1u);
  EXPECT_EQ(find_text("aXb", "x", 0, true), std::string::npos);
  // An empty needle is found at the start offset while that offset is inside the text, but not at
  // offset 2, the end.
  EXPECT_EQ(find_text("ab", "", 1), 1u);
  EXPECT_EQ(find_text("ab", "", 2), std::string::npos);
}

struct AfterLastCase {
  const char* name;
  std::string text;
  std::string marker;
  std::string expected;
};

void PrintTo(const AfterLastCase& c, std::ostream* os) { *os << c.name; }

class TextAfterLastTest : public ::testing::TestWithParam<AfterLastCase> {};

// Matching is byte-exact and case-sensitive. A missing or empty marker gives empty text, and a
// multi-byte marker works like any other.
TEST_P(TextAfterLastTest, TakesTheTextAfterTheLastMarker) {
  EXPECT_EQ(text_after_last(GetParam().text, GetParam().marker), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextAfterLastTest,
    ::testing::ValuesIn(std::vector<AfterLastCase>{
        {"Pager", "1/23", "/", "23"},
        {"SeveralMarkers", "a/b/c", "/", "c"},
        {"MarkerAtEnd", "a/", "/", ""},
        {"Missing", "abc", "/", ""},
        {"CaseSensitive", "aXbxc", "X", "bxc"},
        {"EmptyMarker", "abc", "", ""},
        {"MultiByteMarker", "页1共页23", "页", "23"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Zero bytes turn into spaces before decoding, so text after a zero byte is kept.
TEST(BodyToText, TurnsZeroBytesIntoSpacesThenDecodesGbk) {
  EXPECT_EQ(body_to_text(std::string("a\0\xD6\xD0\0b", 6)), "a 中 b");
  EXPECT_EQ(body_to_text(""), "");
  // A page is never cut at a zero byte, and a bad byte does not stop decoding.
  EXPECT_EQ(body_to_text(std::string("\0\xFFz", 3)), " \xEF\xBF\xBDz");
}

struct ReplaceCase {
  const char* name;
  std::string text;
  std::string from;
  std::string to;
  std::string expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

// Scanning resumes after each replacement, so matches never overlap and inserted text is never
// searched again. aaa with aa gives ba, and ab with a turned into aa gives aab. An empty pattern
// leaves the text unchanged, and a lone tail byte of a character does not match.
TEST_P(ReplaceAllTest, ReplacesLeftToRightWithoutOverlap) {
  EXPECT_EQ(replace_all(GetParam().text, GetParam().from, GetParam().to), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    ::testing::ValuesIn(std::vector<ReplaceCase>{
        {"Every", "a,b,c", ",", ";", "a;b;c"},
        {"NonOverlapping", "aaaa", "aa", "b", "bb"},
        {"OddOverlap", "aaa", "aa", "b", "ba"},
        {"ReplacementContainsPattern", "ab", "a", "aa", "aab"},
        {"ToEmpty", "a\r\nb\r\n", "\r\n", "", "ab"},
        {"EmptyFrom", "abc", "", "x", "abc"},
        {"NotFound", "abc", "x", "y", "abc"},
        {"CaseSensitive", "aAa", "A", "b", "aba"},
        {"Chinese", "中国中", "中", "华", "华国华"},
        {"TailByteNeedleLeavesCharacterAlone", "中", "\xAD", "x", "中"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::text
