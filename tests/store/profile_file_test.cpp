/*
 * Checks ProfileFile, an INI-style document kept as GBK bytes and addressed with UTF-8 section and
 * key names. Table-driven read cases parse bytes with from_bytes and query value(). Table-driven
 * write cases apply one set_value and compare bytes() exactly, so any stray change to other lines
 * fails. The disk tests work in a temporary folder through load_profile, save and
 * read_profile_string, including the error texts for paths that cannot be read or written.
 */
#include "store/profile_file.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::store {
namespace {

using text::gbk_to_utf8;

// GBK pairs whose second byte is an ASCII character: "丄" (81 41) and "乤"
// (81 61) differ only in a byte that looks like 'A'/'a'; "乚" ends in ']'.
const std::string kUpperTrail = "\x81\x41";
const std::string kLowerTrail = "\x81\x61";
const std::string kBracketTrail = "\x81\x5D";

// One lookup: content is parsed, then section and key are looked up. An empty expected string is
// also what every not-found case (missing section, key or document) yields.
struct ReadCase {
  const char* name;
  std::string content;  // GBK bytes
  std::string section;  // UTF-8
  std::string key;
  std::string expected;
};

// These cases fix the rules. Only the first section with a matching name is searched, so
// FirstOfDuplicateSections finds nothing. Keys above any header belong to no section. A line
// without '=' counts as a key with an empty value. Case is folded for ASCII but not for a GBK
// second byte. A value is trimmed, then cut to 10239 bytes without halving a two-byte character.
// For example, 10238 'x' plus a two-byte character makes 10240 bytes; a cut at 10239 would split
// that character, so the whole character goes and 10238 remain.
const ReadCase kReadCases[] = {
    {"PlainValue", "[A]\r\nk=v\r\n", "A", "k", "v"},
    {"MissingSection", "[A]\r\nk=v\r\n", "B", "k", ""},
    {"MissingKey", "[A]\r\nk=v\r\n", "A", "x", ""},
    {"EmptyDocument", "", "A", "k", ""},
    {"KeyOnlyInOtherSection", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n", "A", "k", ""},
    {"KeyBeforeAnySection", "k=v\r\n[A]\r\n", "A", "k", ""},
    {"BlanksAroundValueDropped", "[A]\r\nk = \t v a l \t \r\n", "A", "k", "v a l"},
    {"BlanksAroundKeyAndHeader", " [ A ] \r\n\t k \t=v\r\n", "A", "k", "v"},
    {"SectionAndKeyIgnoreCase", "[dl_pic]\r\nDownLoad=1\r\n", "DL_PIC", "download", "1"},
    {"FirstEqualsSplits", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
    {"LfLines", "[A]\nk=v\n[B]\nk=w\n", "B", "k", "w"},
    {"LastLineWithoutLineEnd", "[A]\r\nk=v", "A", "k", "v"},
    {"FirstOfDuplicateKeys", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "1"},
    {"FirstOfDuplicateSections", "[A]\r\nx=1\r\n[A]\r\nk=2\r\n", "A", "k", ""},
    {"LineWithoutEqualsIsEmptyKey", "[A]\r\nk\r\n", "A", "k", ""},
    {"GbkValue", "[A]\r\nk=\xD5\xE6\r\n", "A", "k", "真"},
    {"GbkSectionAndKey", "[\xD6\xD0]\r\n\xCE\xC4=1\r\n", "中", "文", "1"},
    {"SecondByteComparedExactly",
     "[A]\r\n" + kLowerTrail + "=wrong\r\n" + kUpperTrail + "=right\r\n", "A",
     gbk_to_utf8(kUpperTrail), "right"},
    {"BracketAsSecondByteOfSectionName", "[" + kBracketTrail + "x]\r\nk=v\r\n",
     gbk_to_utf8(kBracketTrail) + "x", "k", "v"},
    {"CutTo10239Bytes", "[A]\r\nk=" + std::string(10300, 'x') + "\r\n", "A", "k",
     std::string(10239, 'x')},
    {"TrimmedBeforeCut", "[A]\r\nk=   " + std::string(10239, 'y') + "  \r\n", "A", "k",
     std::string(10239, 'y')},
    {"CutNeverSplitsACharacter", "[A]\r\nk=" + std::string(10238, 'x') + "\xD5\xE6\r\n", "A", "k",
     std::string(10238, 'x')},
    {"LongestValueKept", "[A]\r\nk=" + std::string(10237, 'x') + "\xD5\xE6\r\n", "A", "k",
     std::string(10237, 'x') + "真"},
};

// Googletest prints a failing parameter with this; printing only the name keeps the 10 KB values
// out of the log.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTrimmedValue) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(ProfileFile::from_bytes(c.content).value(c.section, c.key), c.expected);
}

// Each case name becomes the test's suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// before and after are exact GBK bytes; section, key and value are UTF-8.
struct WriteCase {
  const char* name;
  std::string before;  // GBK bytes
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

// An existing key keeps its spelling, its line end and the blanks before its value; only the value
// and its trailing blanks change. A new key goes after the last non-blank line of its section. A
// new section goes at the end with CRLF, even in an LF file. An unended last line gets CRLF first.
// A value stops at its first line break, so it cannot add lines.
const WriteCase kWriteCases[] = {
    {"IntoEmptyDocument", "", "A", "k", "v", "[A]\r\nk=v\r\n"},
    {"EmptyValueKeepsKey", "", "A", "k", "", "[A]\r\nk=\r\n"},
    {"ReplacesOnlyTheValue", "; note\r\n[A]\r\nx = old \r\ny=2\r\n\r\n[B]\r\nz=3\r\n", "A", "x",
     "new", "; note\r\n[A]\r\nx = new\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
    {"ReplacesIgnoringCaseKeepingFileSpelling", "[dl_pic]\nDownload=\xBC\xD9\n", "DL_PIC",
     "download", "真", "[dl_pic]\nDownload=\xD5\xE6\n"},
    {"ReplacesFirstOfDuplicates", "[A]\r\nx=1\r\nx=2\r\n", "A", "x", "3", "[A]\r\nx=3\r\nx=2\r\n"},
    {"GivesValueToKeyWithoutEquals", "[A]\r\nx\r\n", "A", "x", "1", "[A]\r\nx=1\r\n"},
    {"NewKeyEndsItsSectionBeforeBlankLines", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "n", "v",
     "[A]\r\nx=1\r\nn=v\r\n\r\n[B]\r\ny=2\r\n"},
    {"NewKeyUnderBareHeader", "[A]\r\n[B]\r\n", "A", "n", "v", "[A]\r\nn=v\r\n[B]\r\n"},
    {"NewKeyAfterUnendedLastLine", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
    {"NewSectionAfterUnendedLastLine", "[A]\r\nx=1", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
    {"NewSectionKeepsLfLines", "[A]\nx=1\n", "C", "k", "v", "[A]\nx=1\n[C]\r\nk=v\r\n"},
    {"NewSectionAfterUnknownOnes", "[A]\r\nx=1\r\n[Z]\r\nq\r\n", "B", "k", "v",
     "[A]\r\nx=1\r\n[Z]\r\nq\r\n[B]\r\nk=v\r\n"},
    {"LineBreakEndsValue", "", "A", "k", "one\r\n[B]\r\nx=1", "[A]\r\nk=one\r\n"},
    {"ChineseWrittenAsGbk", "", "替换", "键", "中文",
     "[\xCC\xE6\xBB\xBB]\r\n\xBC\xFC=\xD6\xD0\xCE\xC4\r\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyWhatItMust) {
  const WriteCase& c = GetParam();
  ProfileFile file = ProfileFile::from_bytes(c.before);
  file.set_value(c.section, c.key, c.value);
  EXPECT_EQ(file.bytes(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each write reads back what the one before saved.
TEST(ProfileFileDisk, SuccessiveWritesAndOneSaveGiveTheSameFile) {
  // A fresh TempDir per test keeps the two files apart from other runs.
  testing::TempDir dir;
  // Each call reloads the file from disk and saves it again, so every write starts from the
  // previous save; it returns the first error, or "" on success.
  const auto write_one = [&](const char* section, const char* key, const char* value) {
    ProfileLoad read = load_profile(dir / "one_by_one.ini");
    if (!read.ok()) return read.error;
    read.file.set_value(section, key, value);
    return read.file.save(dir / "one_by_one.ini").error;
  };
  // {"s","A","2"} differs from {"S","a"} only in case, so it replaces a=1 instead of adding a key;
  // c with an empty value is still written as "c=".
  const struct {
    const char *section, *key, *value;
  } writes[] = {
      {"S", "a", "1"}, {"T", "b", "假"}, {"S", "c", ""}, {"s", "A", "2"}, {"U", "d", "x"}};
  ProfileFile document;
  for (const auto& w : writes) {
    ASSERT_EQ(write_one(w.section, w.key, w.value), "");
    document.set_value(w.section, w.key, w.value);
  }
  ASSERT_EQ(document.save(dir / "whole.ini").error, "");
  const text::ReadResult one_by_one = text::read_file_bytes(dir / "one_by_one.ini");
  ASSERT_TRUE(one_by_one.ok()) << one_by_one.error;
  // a keeps its first place with the later value 2, c follows it, and the Chinese value is stored
  // as GBK bytes.
  EXPECT_EQ(one_by_one.bytes, "[S]\r\na=2\r\nc=\r\n[T]\r\nb=\xBC\xD9\r\n[U]\r\nd=x\r\n");
  EXPECT_EQ(text::read_file_bytes(dir / "whole.ini").bytes, one_by_one.bytes);
  // A lookup with other letter case reads the value back as UTF-8.
  EXPECT_EQ(read_profile_string(dir / "one_by_one.ini", "t", "B"), "假");
}

TEST(ProfileFileDisk, MissingFileOrFolderReadsEmpty) {
  testing::TempDir dir;
  // A missing file and a missing parent folder both load as success with an empty document.
  for (const auto& path : {dir / "none.ini", dir / "no_folder" / "none.ini"}) {
    const ProfileLoad read = load_profile(path);
    EXPECT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.file.bytes(), "");
  }
  EXPECT_EQ(read_profile_string(dir / "none.ini", "A", "k"), "");
}

TEST(ProfileFileDisk, UnreadableFileIsReported) {
  testing::TempDir dir;
  // The temp folder itself is read as the file, which gives the "cannot read <path>: <reason>"
  // form.
  EXPECT_EQ(load_profile(dir.path()).error,
            "cannot read " + dir.path().string() + ": Is a directory");
}

TEST(ProfileFileDisk, WriteIntoMissingFolderIsReported) {
  testing::TempDir dir;
  const auto path = dir / "options" / "options.ini";
  ProfileFile document;
  document.set_value("A", "k", "v");
  // save creates no folders; the next line checks that the failed save left none behind either.
  EXPECT_EQ(document.save(path).error,
            "cannot create " + path.string() + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "options"));
}

}  // namespace
}  // namespace zantiro::store
