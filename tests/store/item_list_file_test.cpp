/*
 * Tests the item list text format: one row per line as `name||id||price||address`, in GBK or in
 * UTF-8 with or without a byte order mark. `parse_item_list` keeps only lines of exactly four
 * parts with a non-empty address. `import_item_list` adds file errors and the 1-based numbers of
 * skipped lines, while `export_item_list` and `format_failed_list` write GBK with CRLF. Note that
 * `ItemRow` holds its fields as name, price, address, id, which differs from the order of the
 * fields in a line.
 */
#include "store/item_list_file.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::model {
// Defined in `model` so gtest finds it by argument-dependent lookup and prints failing rows field
// by field.
void PrintTo(const ItemRow& row, std::ostream* os) {
  *os << "{name='" << row.name << "' id='" << row.id << "' price='" << row.price << "' address='"
      << row.address << "'}";
}
}  // namespace zantiro::model

namespace zantiro::store {
namespace {

using model::ItemRow;
using Rows = std::vector<ItemRow>;

// Its fields are in `ItemRow` order (name, price, address, id), so the id `12345` comes last here
// but second in a file line.
const ItemRow kChinese{"连衣裙 夏季新款", "128.00", "http://item.taobao.com/item.htm?id=12345",
                       "12345"};
const ItemRow kPlain{"shoe", "", "http://item.taobao.com/item.htm?id=7", "7"};

// The GBK bytes of one list and the rows `parse_item_list` must return for it.
struct ParseCase {
  const char* name;
  std::string content;  // GBK bytes
  Rows expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// "亅" is GBK 81 7C: its second byte is '|'.
const std::string kPipeTrail = "\x81\x7C";

// A trailing separator counts as at most one dropped empty part. A line whose address is empty, or
// that splits into anything but four parts, yields no row. Blank lines are skipped, blanks inside
// fields are kept, and `|||` splits at its first two pipes, so `1|||2` gives id `1` and price
// `|2`. A line beginning with `#` is a row only if it has four parts.
const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"CrLfLines",
     "shoe||7||||http://item.taobao.com/item.htm?id=7\r\nb||2||3||u\r\n",
     {kPlain, {"b", "3", "u", "2"}}},
    {"LfLines",
     "shoe||7||||http://item.taobao.com/item.htm?id=7\nb||2||3||u\n",
     {kPlain, {"b", "3", "u", "2"}}},
    {"LastLineWithoutLineEnd", "a||1||2||u", {{"a", "2", "u", "1"}}},
    {"FieldOrderNameIdPriceAddress", "N||5||P||A\r\n", {{"N", "P", "A", "5"}}},
    {"GbkText",
     "\xC3\xFB||12345||128.00||http://x/\xD6\xD0\r\n",
     {{"名", "128.00", "http://x/中", "12345"}}},
    {"ThreeAndFivePartsSkipped",
     "a||b||c\r\nok||1||2||u\r\na||b||c||d||e\r\n",
     {{"ok", "2", "u", "1"}}},
    {"EmptyAddressLineSkipped", "a||1||2||\r\n", {}},
    {"TrailingSeparatorNotCounted", "a||1||2||u||\r\n", {{"a", "2", "u", "1"}}},
    {"OnlyOneTrailingEmptyPartDropped", "a||1||2||||\r\n", {{"a", "2", "", "1"}}},
    {"EmptyNameKept", "||1||2||u\r\n", {{"", "2", "u", "1"}}},
    {"BlankAndEmptyLinesSkipped", "\r\n   \r\n\na||1||2||u\r\n\r\n", {{"a", "2", "u", "1"}}},
    {"BlanksInsideFieldsKept", " a ||1|| 2||u \r\n", {{" a ", " 2", "u ", "1"}}},
    {"SeparatorSplitsLeftToRight", "a||1|||2||u\r\n", {{"a", "|2", "u", "1"}}},
    // An id is its digits: what a link or an editor left behind them goes.
    {"IdStopsAtFirstNonDigit",
     "a||520005000995&rn=abc||2||u\r\nb|| 7 ||2||u\r\nc||x1||2||u\r\n",
     {{"a", "2", "u", "520005000995"}, {"b", "2", "u", "7"}, {"c", "2", "u", ""}}},
    {"PipeAsSecondByteIsNoSeparator", kPipeTrail + "||1||2||u\r\n", {{"亅", "2", "u", "1"}}},
    {"DuplicatesKept",
     "a||1||2||u\r\na||1||2||u\r\n",
     {{"a", "2", "u", "1"}, {"a", "2", "u", "1"}}},
    {"CommentLinesHoldNoRow", "# why\r\na||1||2||u\r\n#\r\n", {{"a", "2", "u", "1"}}},
    {"HashRowOfFourPartsIsARow", "#a||1||2||u\r\n", {{"#a", "2", "u", "1"}}},
};

// The parameterised fixture that runs once per entry of `kParseCases`.
class ParseItemList : public ::testing::TestWithParam<ParseCase> {};

// The row vector is compared whole, so row order and duplicates both count.
TEST_P(ParseItemList, KeepsLinesOfFourParts) {
  EXPECT_EQ(parse_item_list(GetParam().content), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ParseItemList, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lists saved as UTF-8 by another editor. Read as GBK, the last byte of a
// Chinese character before "||" takes the first "|" with it.
struct EditorCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

class ItemListFromOtherEditor : public ::testing::TestWithParam<EditorCase> {};

// Every line must survive, with or without the byte order mark. That includes a name holding a
// single `|`, a line ending in LF alone, and an empty price.
TEST_P(ItemListFromOtherEditor, KeepsEveryLine) {
  const Rows expected = {{"连衣裙", "128.00", "http://h/item.htm?id=1", "1"},
                         {"裙|裤", "9", "http://h/中", "2"},
                         {"鞋", "", "u", "3"}};
  EXPECT_EQ(parse_item_list(GetParam().bytes), expected);
}

const std::string kUtf8List =
    "连衣裙||1||128.00||http://h/item.htm?id=1\r\n裙|裤||2||9||http://h/中\n鞋||3||||u\r\n";

INSTANTIATE_TEST_SUITE_P(Utf8, ItemListFromOtherEditor,
                         ::testing::Values(EditorCase{"WithoutMark", kUtf8List},
                                           EditorCase{"WithMark", "\xEF\xBB\xBF" + kUtf8List}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ItemListFile, ImportNamesTheLinesItSkipped) {
  testing::TempDir dir;
  const auto path = dir / "list.txt";
  ASSERT_EQ(text::write_file_atomically(
                path, text::utf8_to_gbk("a||1||2||u\r\n三||段||落\r\n\r\n  \r\n"
                                        "b||1||2||u\r\nx||1||2||u||v||w\r\nc||1||2||"))
                .error,
            "");
  const ItemListImport imported = import_item_list(path);
  EXPECT_TRUE(imported.ok()) << imported.error;
  EXPECT_EQ(imported.rows.size(), 2u);
  EXPECT_EQ(imported.skipped_lines, (std::vector<int>{2, 6, 7}));
}

TEST(ItemListFile, CommentsAreNotReportedAsSkipped) {
  testing::TempDir dir;
  const auto path = dir / "list.txt";
  ASSERT_EQ(text::write_file_atomically(path, "# note\r\na||1||2||u\r\n x# no\r\n#||x\r\n").error,
            "");
  const ItemListImport imported = import_item_list(path);
  EXPECT_EQ(imported.rows.size(), 1u);
  EXPECT_EQ(imported.skipped_lines, (std::vector<int>{3}));
}

// Each failed row is written as a `#` line holding its reason in GBK, followed by the row itself
// in file order, both ending in CRLF.
TEST(ItemListFile, FailedListIsGbkWithTheReasonLineFirst) {
  EXPECT_EQ(format_failed_list({{{"名", "1.5", "http://x/", "9"}, "没有标题"}}),
            "# \xC3\xBB\xD3\xD0\xB1\xEA\xCC\xE2\r\n\xC3\xFB||9||1.5||http://x/\r\n");
}

TEST(ItemListFile, ExportWritesGbkLinesInFileFieldOrder) {
  testing::TempDir dir;
  const auto path = dir / "list.txt";
  // A row whose fields are all empty is still written, as six pipes.
  ASSERT_EQ(export_item_list(path, {{"名", "1.5", "http://x/", "9"}, {"", "", "", ""}}).error, "");
  EXPECT_EQ(text::read_file_bytes(path).bytes, "\xC3\xFB||9||1.5||http://x/\r\n||||||\r\n");
}

// Duplicates and blanks at either end of a field come back unchanged after export and import.
TEST(ItemListFile, RoundTripGivesTheSameRows) {
  testing::TempDir dir;
  const auto path = dir / "list.txt";
  const Rows rows = {kChinese, kPlain, kChinese, {"  lead", "1", "trail  ", "2"}};
  ASSERT_EQ(export_item_list(path, rows).error, "");
  const ItemListImport imported = import_item_list(path);
  EXPECT_TRUE(imported.ok()) << imported.error;
  EXPECT_EQ(imported.rows, rows);
}

// The multi-byte character at the start of the name and the two trailing spaces of the address are
// written without trimming. The name reads back as the original UTF-8.
TEST(ItemListFile, ExportKeepsBlanksAtBothEndsOfTheText) {
  testing::TempDir dir;
  const auto path = dir / "list.txt";
  ASSERT_EQ(
      export_item_list(path, {{"\xE3\x80\x80 first", "1", "u", "2"}, {"last", "1", "u  ", "2"}})
          .error,
      "");
  EXPECT_EQ(text::read_file_bytes(path).bytes, "\xA1\xA1 first||2||1||u\r\nlast||2||1||u  \r\n");
  EXPECT_EQ(import_item_list(path).rows[0].name, "\xE3\x80\x80 first");
}

// The separator inside the name is not escaped, so the line has five parts and import drops it.
// Only `kPlain` comes back.
TEST(ItemListFile, NameHoldingSeparatorIsExportedAsItIsAndSkippedOnImport) {
  testing::TempDir dir;
  const auto path = dir / "list.txt";
  ASSERT_EQ(export_item_list(path, {{"a||b", "1", "u", "2"}, kPlain}).error, "");
  // The first 15 bytes are exactly the first line, including its CRLF.
  EXPECT_EQ(text::read_file_bytes(path).bytes.substr(0, 15), "a||b||2||1||u\r\n");
  EXPECT_EQ(import_item_list(path).rows, Rows{kPlain});
}

// A missing path and a directory give different error prefixes, and neither is treated as an empty
// list.
TEST(ItemListFile, UnreadableFileIsReportedNotImportedAsEmpty) {
  testing::TempDir dir;
  const ItemListImport missing = import_item_list(dir / "none.txt");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error,
            "cannot open " + (dir / "none.txt").string() + ": No such file or directory");
  EXPECT_TRUE(missing.rows.empty());

  const ItemListImport folder = import_item_list(dir.path());
  EXPECT_EQ(folder.error, "cannot read " + dir.path().string() + ": Is a directory");
}

// A missing parent folder fails at "cannot create". A directory at the target fails at "cannot
// replace", and the directory with its contents stays in place.
TEST(ItemListFile, FailedExportIsReported) {
  testing::TempDir dir;
  const auto missing = dir / "no_folder" / "list.txt";
  EXPECT_EQ(export_item_list(missing, {kPlain}).error,
            "cannot create " + missing.string() + ": No such file or directory");

  const auto taken = dir / "taken.txt";
  std::filesystem::create_directories(taken / "inside");
  // `rfind` from position 0 checks only that the error starts with this prefix, since the system's
  // reason text after it may vary.
  EXPECT_EQ(export_item_list(taken, {kPlain}).error.rfind("cannot replace " + taken.string(), 0),
            0u);
  EXPECT_TRUE(std::filesystem::is_directory(taken / "inside"));
}

}  // namespace
}  // namespace zantiro::store
