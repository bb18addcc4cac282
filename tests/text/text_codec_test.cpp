#include "text/text_codec.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_paths.h"

namespace zantiro::text {
namespace {

struct CodecCase {
  const char* name;
  std::string gbk;
  std::string utf8;
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

// Pairs that convert exactly both ways.
const CodecCase kRoundTrips[] = {
    {"Empty", "", ""},
    {"Ascii", "abc 123\r\n", "abc 123\r\n"},
    {"Chinese", "\xD6\xD0\xCE\xC4", "中文"},
    {"Mixed",
     "a\xD6\xD0"
     "b",
     "a中b"},
    {"EuroSignOfCodePage936", "\x80", "€"},
    {"EmbeddedZero", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"FullWidthPunctuation", "\xA3\xAC\xA1\xA3", "，。"},
};

class CodecRoundTrip : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecRoundTrip, ConvertsBothWays) {
  EXPECT_EQ(gbk_to_utf8(GetParam().gbk), GetParam().utf8);
  EXPECT_EQ(utf8_to_gbk(GetParam().utf8), GetParam().gbk);
}

INSTANTIATE_TEST_SUITE_P(Pairs, CodecRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

struct OneWayCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const OneWayCase& c, std::ostream* os) { *os << c.name; }

class GbkDecoding : public ::testing::TestWithParam<OneWayCase> {};

TEST_P(GbkDecoding, ReplacesEachBadSpotAndGoesOn) {
  EXPECT_EQ(gbk_to_utf8(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, GbkDecoding,
    ::testing::ValuesIn(std::vector<OneWayCase>{
        {"ByteFF",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A lead byte followed by a byte that cannot trail loses only the lead byte.
        {"LeadThenSpace", "\xD6 A\xD6\xD0", "\xEF\xBF\xBD A中"},
        {"LeadAtEnd", "ab\xD6", "ab\xEF\xBF\xBD"},
        {"TwoBadBytes", "\xFF\xFFx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"BadInsideLongText", std::string(5000, 'a') + "\xFF" + std::string(5000, 'b'),
         std::string(5000, 'a') + "\xEF\xBF\xBD" + std::string(5000, 'b')},
    }),
    [](const auto& info) { return std::string(info.param.name); });

class GbkEncoding : public ::testing::TestWithParam<OneWayCase> {};

std::ptrdiff_t question_marks(const std::string& text) {
  return std::count(text.begin(), text.end(), '?');
}

// The count is what a log line promises about the file, so it must match the
// "?" the conversion writes: one per character, not per byte.
TEST_P(GbkEncoding, WritesQuestionMarkForWhatGbkCannotHoldAndCountsThem) {
  EXPECT_EQ(utf8_to_gbk(GetParam().input), GetParam().expected);
  EXPECT_EQ(count_gbk_unmappable(GetParam().input),
            question_marks(GetParam().expected) - question_marks(GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(Unencodable, GbkEncoding,
                         ::testing::ValuesIn(std::vector<OneWayCase>{
                             {"Emoji", "a😀b", "a?b"},
                             {"KoreanSyllables", "한국中", "??\xD6\xD0"},
                             {"InvalidUtf8Byte",
                              "a\xFF"
                              "b",
                              "a?b"},
                             {"CutOffSequenceAtEnd", "a\xE4\xB8", "a??"},
                             {"EncodedSurrogate", "\xED\xA0\x80x", "???x"},
                             // A title as sellers write it: emoji and a
                             // character outside GBK's set among ones inside.
                             {"EmojiAndRareCharacter", "标题😀𠀀尾", "\xB1\xEA\xCC\xE2??\xCE\xB2"},
                             {"QuestionMarksOfTheText", "a?b?", "a?b?"},
                             {"EverythingFits", "中 Ab", "\xD6\xD0 Ab"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that other editors saved: UTF-8 with or without its mark, next to
// our own GBK files, whose bytes are rarely valid UTF-8.
struct FileCase {
  const char* name;
  std::string bytes;
  bool utf8;
  std::string text;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileTextDecoding : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileTextDecoding, ChoosesTheEncodingOfTheWholeFile) {
  EXPECT_EQ(is_utf8_file_text(GetParam().bytes), GetParam().utf8);
  EXPECT_EQ(decode_file_text(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileTextDecoding,
    ::testing::ValuesIn(std::vector<FileCase>{
        {"Utf8WithMark", "\xEF\xBB\xBF连衣裙||1\r\n", true, "连衣裙||1\r\n"},
        {"Utf8WithoutMark", "连衣裙||1\r\n", true, "连衣裙||1\r\n"},
        {"MarkAloneMakesUtf8",
         "\xEF\xBB\xBF"
         "abc",
         true, "abc"},
        {"InvalidBytesAfterMarkReplaced",
         "\xEF\xBB\xBF"
         "a\xFF"
         "b",
         true,
         "a\xEF\xBF\xBD"
         "b"},
        {"Gbk", "\xC1\xAC\xD2\xC2\xC8\xB9||1\r\n", false, "连衣裙||1\r\n"},
        {"AsciiOnlyIsReadAsGbk", "[SAVE]\r\ntype=4\r\n", false, "[SAVE]\r\ntype=4\r\n"},
        {"Utf8ThenOneBadByteIsGbk", "中\xFF", false, "涓\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"CutSequenceAtEndIsGbk", "a\xE4\xB8", false, "a涓"},
        {"Empty", "", false, ""},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Every two-byte GBK code as Linux's iconv reads it (tests/data/make_gbk_table.sh
// writes the table): both codec sides must read and write exactly these bytes,
// so a package is the same whichever system made it.
TEST(TextCodec, MatchesTheTableOfEveryTwoByteCode) {
  std::ifstream file(testing::test_data_dir() / "gbk_table.txt", std::ios::binary);
  ASSERT_TRUE(file) << "tests/data/gbk_table.txt is missing";
  int rows = 0;
  int unmapped_total = 0;
  for (std::string line; std::getline(file, line);) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const auto lead = static_cast<char>(std::stoi(line.substr(0, tab), nullptr, 16));
    const std::string expected = line.substr(tab + 1);
    std::string codes;
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail != 0x7F) codes += {lead, static_cast<char>(trail)};
    }
    SCOPED_TRACE("lead byte " + line.substr(0, tab));
    const std::string decoded = gbk_to_utf8(codes);
    EXPECT_EQ(decoded, expected);

    // Writing back gives each code its own bytes, and "?" (counted) where the
    // code has no character.
    std::string written;
    int unmapped = 0;
    std::size_t pos = 0;
    for (std::size_t code = 0; code < codes.size(); code += 2) {
      const std::size_t len = utf8_sequence_length(std::string_view(expected).substr(pos));
      ASSERT_GT(len, 0u);
      const bool none = expected.compare(pos, len, "\xEF\xBF\xBD") == 0;
      written += none ? std::string("?") : codes.substr(code, 2);
      unmapped += none ? 1 : 0;
      pos += len;
    }
    EXPECT_EQ(utf8_to_gbk(expected), written);
    EXPECT_EQ(count_gbk_unmappable(expected), unmapped);
    unmapped_total += unmapped;
    ++rows;
  }
  EXPECT_EQ(rows, 0xFE - 0x81 + 1);
  // CP936's user-defined areas and the gaps of its last rows hold nothing.
  EXPECT_EQ(unmapped_total, 2149);
}

TEST(TextCodec, ConvertsAMegabyteText) {
  std::string utf8;
  while (utf8.size() < (1u << 20)) utf8 += "淘宝助理 item 12345，";
  const std::string gbk = utf8_to_gbk(utf8);
  EXPECT_LT(gbk.size(), utf8.size());
  EXPECT_EQ(gbk_to_utf8(gbk), utf8);
}

TEST(TextCodec, GivesRightAnswersFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(5, 0);
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 300; ++i) {
        if (gbk_to_utf8("\xD6\xD0"
                        "x\xFF") != "中x\xEF\xBF\xBD")
          ++failures[t];
        if (utf8_to_gbk("中😀") != "\xD6\xD0?") ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : failures) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace zantiro::text
