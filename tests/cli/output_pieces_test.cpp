// The small pieces zantiro-cli builds its output from: JSON strings, the
// progress line, the failed items' lines, and the same-file test of the
// checks.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/console_listener.h"
#include "cli/json_writer.h"
#include "cli/output_checks.h"
#include "cli/progress_line.h"
#include "common/temp_dir.h"

namespace zantiro::cli {
namespace {

struct JsonCase {
  const char* name;
  std::string text;
  std::string json;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class JsonStrings : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, AreEscapedAndAlwaysValid) {
  // json_string returns the complete quoted literal, quotes included.
  EXPECT_EQ(json_string(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStrings,
    ::testing::Values(
        JsonCase{"Plain", "shop.csv", "\"shop.csv\""},
        JsonCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        JsonCase{"LineBreaksAndTab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        JsonCase{"OtherControls",
                 std::string("a\x01"
                             "b\x1f"
                             "c\x7f",
                             6),
                 "\"a\\u0001b\\u001fc\\u007f\""},
        JsonCase{"ZeroByte", std::string("a\0b", 3), "\"a\\u0000b\""},
        JsonCase{"ChineseStaysAsItIs", "宝贝名称", "\"宝贝名称\""},
        JsonCase{"GbkBytesAreReplaced", "\xb1\xa6\xb1\xb4", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        JsonCase{"CutSequenceIsReplaced", "a\xe5\xae", "\"a\\ufffd\\ufffd\""},
        JsonCase{"OverlongFormIsReplaced", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        JsonCase{"SurrogateIsReplaced", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        JsonCase{"FourByteCharacterStays", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Members come out in the order they were added. Integers and bools are unquoted, add_null gives
// null, and a double is printed with three decimals (1.5 as 1.500). A vector of objects becomes an
// array, and an empty vector becomes [].
TEST(JsonObjects, KeepTheOrderAndTypesOfTheirMembers) {
  const JsonObject item = JsonObject().add("id", "7").add("index", 2);
  const std::string json = JsonObject()
                               .add("total", 3)
                               .add("written", false)
                               .add_null("rescue")
                               .add("seconds", 1.5)
                               .add("items", std::vector<JsonObject>{item, item})
                               .add("none", std::vector<JsonObject>{})
                               .text();
  EXPECT_EQ(json, R"({"total":3,"written":false,"rescue":null,"seconds":1.500,)"
                  R"("items":[{"id":"7","index":2},{"id":"7","index":2}],"none":[]})");
}

// The four progress values, as the cases' numbers show, are items done, items total, failed and
// elapsed seconds.
struct ProgressCase {
  const char* name;
  Progress progress;
  int width;
  std::string text;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class ProgressText : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressText, SaysWhereTheRunIsAndNeverFillsTheLastColumn) {
  const ProgressCase& c = GetParam();
  const std::string text = progress_text(c.progress, c.width);
  EXPECT_EQ(text, c.text);
  // std::max keeps the bound at least 1. With width 1, the text must be empty (size 0 < 1).
  EXPECT_LT(static_cast<int>(text.size()), std::max(c.width, 1));
}

// With 10 of 60 done in 4.0 s, the rate is 10/4.0 = 2.5 items/s, and (60-10)/2.5 = 20 s is left,
// shown as 0:20. HoursLeft: 0.5 items/s for 4999 items gives 9998 s = 2:46:38. With nothing done,
// the time left is "?". The full line is 45 characters: it fits at width 46 and is cut to width-1
// characters at 45 and at 40.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressText,
    ::testing::Values(
        ProgressCase{"BeforeTheFirstItem",
                     {0, 60, 0, 0.0},
                     120,
                     "0/60 items, 0 failed, 0.0 items/s, ? left"},
        ProgressCase{"RateAndTimeLeft",
                     {10, 60, 2, 4.0},
                     120,
                     "10/60 items, 2 failed, 2.5 items/s, 0:20 left"},
        ProgressCase{"HoursLeft",
                     {1, 5000, 0, 2.0},
                     120,
                     "1/5000 items, 0 failed, 0.5 items/s, 2:46:38 left"},
        ProgressCase{
            "Done", {60, 60, 0, 30.0}, 120, "60/60 items, 0 failed, 2.0 items/s, 0:00 left"},
        ProgressCase{
            "CutToFortyColumns", {10, 60, 2, 4.0}, 40, "10/60 items, 2 failed, 2.5 items/s, 0:2"},
        ProgressCase{
            "ExactFit", {10, 60, 2, 4.0}, 46, "10/60 items, 2 failed, 2.5 items/s, 0:20 left"},
        ProgressCase{"OneColumnTooFew",
                     {10, 60, 2, 4.0},
                     45,
                     "10/60 items, 2 failed, 2.5 items/s, 0:20 lef"},
        ProgressCase{"NoRoom", {10, 60, 2, 4.0}, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The failed item's line comes from the run's failure event, which names the
// row of the run's own list (a retry or a resume runs another list than the
// session showed before).
TEST(FailureLines, NameTheItemAndReasonOfTheFailureEvent) {
  std::ostringstream out, err;
  // An item failure and an item end are separate calls. The failure line is printed when the item
  // finishes unsuccessfully, using the event stored for that index.
  ConsoleListener console(out, err, "run", true, false);
  console.item_failed(
      3, {{"名 3", "", "http://x/item.htm?id=333", "333"}, "HTTP 状态 502", "http-status"});
  console.item_finished(3, false, 1, 4);
  // A successful item prints no line.
  console.item_finished(2, true, 2, 4);
  // A failure that came without its event still gets a line.
  console.item_finished(4, false, 3, 4);
  EXPECT_EQ(err.str(),
            "zantiro-cli run: item 3/4 failed (id 333, 名 3): HTTP 状态 502\n"
            "zantiro-cli run: item 4/4 failed (id , ): 没有给出原因\n");
  const std::vector<ItemFailure> failures = console.failures();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].index, 3);
  EXPECT_EQ(failures[0].name, "名 3");
  EXPECT_EQ(failures[0].reason, "HTTP 状态 502");
  EXPECT_EQ(failures[0].kind, "http-status");
  EXPECT_EQ(failures[1].kind, "unknown");
  // Failure lines go only to standard error.
  EXPECT_TRUE(out.str().empty());
}

TEST(SameFile, SeesOneFileBehindItsOtherNames) {
  testing::TempDir dir("zantiro-same-file");
  std::ofstream(dir / "list.txt") << "x";
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_symlink(dir / "list.txt", dir / "sub" / "link.txt");
  const std::filesystem::path list = dir / "list.txt";
  // A ".." path, then a symlink to the file, must both be recognised as the same file. A missing
  // file is not the same as an existing one.
  EXPECT_TRUE(same_file(list, dir / "sub" / ".." / "list.txt"));
  EXPECT_TRUE(same_file(list, dir / "sub" / "link.txt"));
  EXPECT_FALSE(same_file(list, dir / "list.csv"));
  // Neither exists yet: the same path spelt two ways is still one file.
  EXPECT_TRUE(same_file(dir / "new.csv", dir / "sub" / ".." / "new.csv"));
  EXPECT_FALSE(same_file(dir / "new.csv", dir / "other.csv"));
}

}  // namespace
}  // namespace zantiro::cli
