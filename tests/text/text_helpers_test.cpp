/*
 * Checks the small text helpers against fixed answers: MD5 digests in two forms, Unix times and
 * Chinese date stamps from a LocalDateTime, trimming of ASCII and full-width blanks, ASCII-only
 * case folding, line-break removal, percent encoding and reading a leading number. Most tests are
 * parameterised tables whose cases are named through PrintTo and the instantiation's name lambda.
 * A final test calls several helpers from five threads at once and counts wrong answers per
 * thread.
 */
#include "text/text_helpers.h"

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::text {
namespace {

struct Md5Case {
  const char* name;
  std::string text;
  std::string full;
  std::string short_form;
};

void PrintTo(const Md5Case& c, std::ostream* os) { *os << c.name; }

class Md5HexTest : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5HexTest, GivesFullAndShortForms) {
  // The short form is the middle 16 hex digits of the full one, characters 8 to 23. For abc, that
  // is 3cd24fb0d6963f7d out of 900150983cd24fb0d6963f7d28e17f72.
  EXPECT_EQ(Md5Hex(GetParam().text, false), GetParam().full);
  EXPECT_EQ(Md5Hex(GetParam().text, true), GetParam().short_form);
}

INSTANTIATE_TEST_SUITE_P(
    Digests, Md5HexTest,
    ::testing::ValuesIn(std::vector<Md5Case>{
        {"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72", "3cd24fb0d6963f7d"},
        {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e", "8f00b204e9800998"},
        // Digests of the GBK bytes, not of the UTF-8 ones (a7bac223... for 中文).
        {"ChineseUsesGbkBytes", "中文", "bcce109775e8e1972e9f5fcda3e12895", "75e8e1972e9f5fcd"},
        {"LongerChinese", "淘宝助理", "806fe1afacd7a593668f67e3c8577b59", "acd7a593668f67e3"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Milliseconds default to 0, which keeps the tables short.
LocalDateTime at(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  return LocalDateTime{year, month, day, hour, minute, second, ms};
}

struct StampCase {
  const char* name;
  LocalDateTime when;
  std::string seconds;
  std::string milliseconds;
};

void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class UnixTimeTextTest : public ::testing::TestWithParam<StampCase> {};

// The times are read as local at UTC+8. So 1970-01-01 08:00:10.005 is 10 seconds, or 10005
// milliseconds, after the epoch.
TEST_P(UnixTimeTextTest, CountsFromEightOClockOnNewYear1970) {
  EXPECT_EQ(UnixTimeText(GetParam().when, true), GetParam().seconds);
  EXPECT_EQ(UnixTimeText(GetParam().when, false), GetParam().milliseconds);
  // Leaving out the flag gives milliseconds.
  EXPECT_EQ(UnixTimeText(GetParam().when), GetParam().milliseconds);
}

// Past2038 gives 2208988800 seconds, more than a signed 32-bit count can hold (2147483647), so the
// conversion has to work in a wider type.
INSTANTIATE_TEST_SUITE_P(
    Moments, UnixTimeTextTest,
    ::testing::ValuesIn(std::vector<StampCase>{
        {"TenSecondsAfterEpoch", at(1970, 1, 1, 8, 0, 10, 5), "10", "10005"},
        {"Epoch", at(1970, 1, 1, 8, 0, 0, 0), "0", "0"},
        // 2013-09-02 04:07:23 at UTC+8 is Unix time 1378066043.
        {"Year2013", at(2013, 9, 2, 4, 7, 23, 999), "1378066043", "1378066043999"},
        {"LeapDay2024", at(2024, 2, 29, 23, 59, 59, 0), "1709222399", "1709222399000"},
        {"Past2038", at(2040, 1, 1, 8, 0, 0, 1), "2208988800", "2208988800001"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The local time is read first, so the argument-free reading taken afterwards can only be equal or
// greater. The bool-only overload gives seconds read from the clock again.
TEST(UnixTimeText, ReadsTheClockOnEachCall) {
  const long long before = std::stoll(UnixTimeText(local_now(), false));
  const long long now = std::stoll(UnixTimeText());
  EXPECT_GE(now, before);
  EXPECT_EQ(std::stoll(UnixTimeText(true)), now / 1000);
}

struct DateCase {
  const char* name;
  LocalDateTime when;
  std::string text;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class DateTimeTextTest : public ::testing::TestWithParam<DateCase> {};

// Fields are written down to the last non-zero one among hour, minute and second, and zero fields
// before it stay. A zero second drops 秒, a whole hour drops 分 as well, and midnight drops the time
// entirely.
TEST_P(DateTimeTextTest, StopsAtTheLastNonZeroField) {
  EXPECT_EQ(date_time_text(GetParam().when), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Stamps, DateTimeTextTest,
                         ::testing::ValuesIn(std::vector<DateCase>{
                             {"WithSeconds", at(2013, 9, 2, 4, 7, 23), "2013年9月2日4时7分23秒"},
                             {"SecondsWithZeroMinutes", at(2013, 9, 2, 0, 0, 5),
                              "2013年9月2日0时0分5秒"},
                             {"WholeMinute", at(2013, 9, 2, 4, 7, 0), "2013年9月2日4时7分"},
                             {"WholeHour", at(2013, 12, 31, 4, 0, 0), "2013年12月31日4时"},
                             {"Midnight", at(2013, 9, 2, 0, 0, 0), "2013年9月2日"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

struct TrimCase {
  const char* name;
  std::string text;
  std::string blanks;
  std::string expected;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// Only bytes in the given set are removed, and only from the two ends.
TEST_P(TrimTest, TakesOffOnlyTheGivenBytesAtBothEnds) {
  EXPECT_EQ(trim(GetParam().text, GetParam().blanks), GetParam().expected);
}

// In these cases kLineSpace removes space, tab, CR and LF. With only space and tab in the set, a
// trailing CR LF stays.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::ValuesIn(std::vector<TrimCase>{
                             {"LineSpaceBothEnds", " \t\r\n a b \r\n", std::string(kLineSpace),
                              "a b"},
                             {"AllBlank", " \r\n\t", std::string(kLineSpace), ""},
                             {"Empty", "", std::string(kLineSpace), ""},
                             {"InnerBlanksStay", "x \n y", std::string(kLineSpace), "x \n y"},
                             {"LineBreaksStayWhenOnlyBlanksAndTabs", "\t a\r\n", " \t", "a\r\n"},
                             {"ChineseUntouched", " 中文 ", std::string(kLineSpace), "中文"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrimWideBlanks, TakesOffAsciiAndFullWidthSpacesMixed) {
  // U+3000 is the full-width space, three bytes in UTF-8. Mixed runs of it and ASCII spaces go
  // from both ends, while one between words stays. Tab and LF do not count as blanks here.
  EXPECT_EQ(trim_wide_blanks(" \u3000 红色\u3000L \u3000"), "红色\u3000L");
  EXPECT_EQ(trim_wide_blanks("\u3000\u3000"), "");
  EXPECT_EQ(trim_wide_blanks("\ta\n"), "\ta\n");
  // A lone lead byte of U+3000 at the end is not a space and stays.
  EXPECT_EQ(trim_wide_blanks("a\xE3\x80"), "a\xE3\x80");
}

// Only A to Z change. The neighbours @ and [ and a byte above 0x7F stay as they are, so multi-byte
// characters are never altered.
TEST(FoldAscii, FoldsOnlyAsciiCapitals) {
  EXPECT_EQ(fold_ascii('A'), 'a');
  EXPECT_EQ(fold_ascii('Z'), 'z');
  EXPECT_EQ(fold_ascii('z'), 'z');
  EXPECT_EQ(fold_ascii('@'), '@');
  EXPECT_EQ(fold_ascii('['), '[');
  EXPECT_EQ(fold_ascii('\xC1'), '\xC1');
}

TEST(SingleLine, DropsEveryLineBreakByte) {
  // Every CR and LF byte is removed wherever it stands, so the two lines join into one.
  EXPECT_EQ(single_line("a=1\r\nX-Evil: 2\n"), "a=1X-Evil: 2");
  EXPECT_EQ(single_line("\r\r"), "");
  EXPECT_EQ(single_line("中 文"), "中 文");
}

// The second argument asks for upper-case hex.
TEST(Md5HexBytes, DigestsTheBytesAsTheyStandInEitherCase) {
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex("abc", true), "900150983CD24FB0D6963F7D28E17F72");
  // The UTF-8 bytes as given: no conversion to GBK on this path.
  EXPECT_EQ(md5_hex("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
}

TEST(PercentEncodeBytes, EncodesEveryGbkByteInUpperCase) {
  // Every byte is escaped with upper-case hex, letters and slashes included. Non-ASCII text goes
  // out as its GBK bytes.
  EXPECT_EQ(PercentEncodeBytes("中"), "%D6%D0");
  EXPECT_EQ(PercentEncodeBytes("a"), "%61");
  EXPECT_EQ(PercentEncodeBytes(""), "");
  EXPECT_EQ(PercentEncodeBytes("\n/"), "%0A%2F");
}

// The picture workers call these at the same time; each must answer for itself.
TEST(TextHelpers, GiveRightAnswersFromFiveThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own counter, and the counters are read after every thread has
  // joined.
  std::vector<int> failures(5, 0);
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        if (Md5Hex("中文", false) != "bcce109775e8e1972e9f5fcda3e12895") ++failures[t];
        if (UnixTimeText(at(1970, 1, 1, 8, 0, 10, 5)) != "10005") ++failures[t];
        if (date_time_text(at(2013, 9, 2, 4, 7, 23)) != "2013年9月2日4时7分23秒") ++failures[t];
        if (PercentEncodeBytes("中") != "%D6%D0") ++failures[t];
        if (UnixTimeText().empty() || date_time_text().empty()) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : failures) EXPECT_EQ(count, 0);
}

// The longest numeric prefix after leading whitespace is read, and whitespace here includes CR,
// LF, tab, vertical tab and form feed. An exponent with no digits, as in 1e, is left out, which
// gives 1. No number, an overflowing one such as 1e999, and the words nan and inf all give 0.
TEST(LeadingNumber, ReadsTheLongestNumericStart) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"23", 23},
               {"  12abc", 12},
               {"2.5页", 2.5},
               {"-3", -3},
               {"+4", 4},
               {"1e2x", 100},
               {"1e", 1},
               {"abc", 0},
               {"", 0},
               {".5", 0.5},
               {"0.00000001", 0.00000001},
               {"1e999", 0},
               {"nan", 0},
               {"inf", 0},
               {"\n   2.00\n  ", 2},
               {"\r\n\t7", 7},
               {"\v\f8", 8}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(leading_number(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace zantiro::text
