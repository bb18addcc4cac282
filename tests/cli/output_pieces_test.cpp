// The small pieces zantiro-cli builds its output from: JSON strings, the
// progress line, the failure lines of a run's log, and the same-file test of
// the checks.

#include <filesystem>
#include <fstream>
#include <optional>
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
  EXPECT_LT(static_cast<int>(text.size()), std::max(c.width, 1));
}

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

struct FailureLineCase {
  const char* name;
  std::string line;
  std::optional<ItemFailure> failure;
};

void PrintTo(const FailureLineCase& c, std::ostream* os) { *os << c.name; }

class FailureLines : public ::testing::TestWithParam<FailureLineCase> {};

TEST_P(FailureLines, GiveTheItemAndItsReason) {
  const auto failure = parse_failure_line(GetParam().line);
  ASSERT_EQ(failure.has_value(), GetParam().failure.has_value());
  if (!failure) return;
  EXPECT_EQ(failure->index, GetParam().failure->index);
  EXPECT_EQ(failure->id, GetParam().failure->id);
  EXPECT_EQ(failure->reason, GetParam().failure->reason);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FailureLines,
    ::testing::Values(
        FailureLineCase{
            "StampedWithLineEnd",
            "2026年12月14日0时5分3秒线程：2  获取失败 第：5/12 个宝贝 ID：4711 原因：time-out\r\n",
            ItemFailure{5, "4711", "", "time-out"}},
        FailureLineCase{"ReasonWithSpacesAndColons",
                        "线程：1  获取失败 第：1/1 个宝贝 ID：9 原因：HTTP status 502: bad gateway",
                        ItemFailure{1, "9", "", "HTTP status 502: bad gateway"}},
        FailureLineCase{"EmptyId", "线程：1  获取失败 第：3/4 个宝贝 ID： 原因：bad address",
                        ItemFailure{3, "", "", "bad address"}},
        FailureLineCase{"SuccessLine", "线程：1  获取成功 第：3/4 个宝贝   基本信息！",
                        std::nullopt},
        FailureLineCase{"NoIndex", "线程：1  获取失败 第：x/4 个宝贝 ID：1 原因：r", std::nullopt},
        FailureLineCase{"NoReason", "线程：1  获取失败 第：2/4 个宝贝 ID：1", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SameFile, SeesOneFileBehindItsOtherNames) {
  testing::TempDir dir("zantiro-same-file");
  std::ofstream(dir / "list.txt") << "x";
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_symlink(dir / "list.txt", dir / "sub" / "link.txt");
  const std::filesystem::path list = dir / "list.txt";
  EXPECT_TRUE(same_file(list, dir / "sub" / ".." / "list.txt"));
  EXPECT_TRUE(same_file(list, dir / "sub" / "link.txt"));
  EXPECT_FALSE(same_file(list, dir / "list.csv"));
  // Neither exists yet: the same path spelt two ways is still one file.
  EXPECT_TRUE(same_file(dir / "new.csv", dir / "sub" / ".." / "new.csv"));
  EXPECT_FALSE(same_file(dir / "new.csv", dir / "other.csv"));
}

}  // namespace
}  // namespace zantiro::cli
