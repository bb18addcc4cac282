// The settings keys as a command line shows and changes them: every key the
// window saves is in the table, a change touches only the keys given (in
// place, GBK, the rest of the file byte for byte), and a refused value or
// unknown key leaves the file as it was.

#include "store/settings_keys.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/temp_dir.h"
#include "store/profile_file.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::store {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::TempDir;

// Converts UTF-8 test text into the GBK bytes the settings file holds on disk, so expectations can
// be compared with raw file bytes.
std::string gbk(const std::string& utf8) { return text::utf8_to_gbk(utf8); }

// Runs show_settings and turns its values into a map keyed by setting_name, such as "SAVE.type". A
// failed show is recorded as a non-fatal failure carrying its error text. The map is sorted, so
// comparing it with another map ignores table order.
std::map<std::string, std::string> shown(const fs::path& path) {
  const SettingsShow show = show_settings(path);
  EXPECT_TRUE(show.ok()) << show.error;
  std::map<std::string, std::string> values;
  for (const SettingValue& value : show.values) values[setting_name(*value.key)] = value.value;
  return values;
}

// A file as a user keeps it: comments, a section of someone else, CR LF and
// Chinese text in GBK.
const std::string kUsersFile =
    "; 我的设置\r\n"
    "[DL_PIC]\r\n"
    "download=假\r\n"
    "taobao_only=假\r\n"
    "fall=3\r\n"
    "[PR_INFO]\r\n"
    "p_type=假\r\n"
    "n_type=真\r\n"
    "price = 100\r\n"
    "price_num=0\r\n"
    "num=100\r\n"
    "\r\n"
    "[REPLACE]\r\n"
    "1=旧店名\r\n"
    "2=\r\n"
    "3=\r\n"
    "to1=新店名\r\n"
    "to3=\r\n"
    "to2=\r\n"
    "[mine]\r\n"
    "x=1\r\n"
    "[SAVE]\r\n"
    "type=5\r\n";

// Saves through the window's own SaveSettings, then checks that each key the saved file holds in
// the six sections has exactly one table row. A key the save gains without a matching row fails
// here and names itself as "SECTION.KEY".
TEST(SettingsKeys, EveryKeyTheWindowSavesIsInTheTable) {
  TempDir dir;
  const fs::path path = dir / "options.ini";
  model::Settings settings;
  settings.failure_handling = model::kFailureHandlingEntries[0];
  ASSERT_TRUE(SaveSettings(path, settings).ok());
  const ProfileFile file = load_profile(path).file;

  std::set<std::string> listed;
  for (const SettingKey& key : setting_keys()) listed.insert(setting_name(key));
  // has_section is checked too: a section the save stops writing would otherwise pass, because its
  // empty key list gives nothing to compare.
  for (const char* section : {"DL_PIC", "PR_INFO", "REPLACE", "SAVE", "NET", "limits"}) {
    EXPECT_TRUE(file.has_section(section)) << section;
    for (const std::string& key : file.keys(section)) {
      EXPECT_EQ(listed.count(std::string(section) + "." + key), 1u) << section << "." << key;
    }
  }
}

// A value other than the default for every key: set through the table, read
// back by the window's own load. A key put into the wrong field (row two's
// replacement under "to2", say) reads back as something else.
const std::map<std::string, std::string> kEveryKey = {
    {"DL_PIC.download", "真"},
    {"DL_PIC.taobao_only", "真"},
    {"DL_PIC.fall", "2"},
    {"PR_INFO.p_type", "真"},
    {"PR_INFO.price", "85.5"},
    {"PR_INFO.price_num", "2"},
    {"PR_INFO.n_type", "真"},
    {"PR_INFO.num", "7"},
    {"REPLACE.1", "甲"},
    {"REPLACE.to1", "乙"},
    {"REPLACE.2", "丙"},
    {"REPLACE.to3", "丁"},
    {"REPLACE.3", "戊"},
    {"REPLACE.to2", "己"},
    {"SAVE.type", "4"},
    {"NET.proxy", "socks5://127.0.0.1:1080"},
    {"NET.picture_parallel", "3"},
    {"NET.host_connections", "5"},
    {"NET.item_budget_seconds", "60"},
    {"limits.max_answer_mb", "9"},
    {"limits.max_page_mb", "10"},
    {"limits.max_picture_mb", "11"},
};

// Sets every key in one change_settings call on a file that does not exist yet. Each table key
// must have a value in kEveryKey, and expected is built only from table keys. So a kEveryKey entry
// with no table row makes the map comparison fail as well.
TEST(SettingsKeys, EveryKeyReadsBackThroughTheWindowsLoad) {
  TempDir dir;
  const fs::path path = dir / "options.ini";
  std::vector<std::string> assignments;
  for (const auto& [name, value] : kEveryKey) assignments.push_back(name + "=" + value);
  const SettingsChange change = change_settings(path, assignments);
  ASSERT_TRUE(change.ok()) << change.error;
  std::map<std::string, std::string> expected;
  for (const SettingKey& key : setting_keys()) {
    const auto it = kEveryKey.find(setting_name(key));
    EXPECT_NE(it, kEveryKey.end()) << setting_name(key) << " has no value here";
    if (it != kEveryKey.end()) expected[it->first] = it->second;
  }
  EXPECT_EQ(shown(path), expected);

  // Reads the same file through the window's load. replacements[1] is row two, and it gets "丁"
  // from REPLACE.to3. replacements[2] gets "己" from REPLACE.to2. A swap of to2 and to3 shows up
  // here.
  const model::Settings loaded = LoadSettings(path).settings;
  EXPECT_EQ(loaded.replacements[1].replace, "丁");
  EXPECT_EQ(loaded.replacements[2].replace, "己");
  // DL_PIC.fall=2 loads as mode 2 and SAVE.type=4 as layout 4. limits.max_page_mb=10 becomes 10 *
  // 1024 * 1024 = 10485760 bytes in the processing options.
  EXPECT_EQ(loaded.description_picture_mode, 2);
  EXPECT_EQ(loaded.layout_version, 4);
  EXPECT_EQ(to_processing_options(loaded).max_page_bytes, 10u * 1024 * 1024);
}

// Both the file and its folder are missing. Show still succeeds and gives the values a first start
// would use, with nothing created.
TEST(SettingsKeys, ShowOfAMissingFileGivesAFirstStart) {
  TempDir dir;
  const std::map<std::string, std::string> values = shown(dir / "none" / "options.ini");
  EXPECT_EQ(values.at("DL_PIC.download"), "假");
  EXPECT_EQ(values.at("DL_PIC.fall"), "3");
  EXPECT_EQ(values.at("PR_INFO.price"), "100");  // the box's starting text
  EXPECT_EQ(values.at("SAVE.type"), "5");
  EXPECT_EQ(values.at("limits.max_picture_mb"), "32");
}

// A value the file holds outside its key's rule is named with what is used
// in its place, and show marks it; a missing or empty key breaks nothing.
struct BreakCase {
  const char* name;
  std::string file;  // UTF-8, stored as GBK
  std::vector<std::string> broken;  // "SECTION.KEY=VALUE" in table order
  std::map<std::string, std::string> shown;  // what show gives for those keys
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class SettingRuleBreaks : public ::testing::TestWithParam<BreakCase> {};

// Writes the case's file as GBK, then gathers each rule break as "SECTION.KEY=VALUE".
// show_settings must mark exactly the same keys in the same order through value.broken. For the
// keys listed in c.shown, it must give the value used in place of the broken one.
TEST_P(SettingRuleBreaks, AreNamedAndMarked) {
  const BreakCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "options.ini";
  ASSERT_TRUE(text::write_file_atomically(path, gbk(c.file)).ok());
  std::vector<std::string> broken;
  for (const SettingRuleBreak& b : settings_rule_breaks(path)) {
    broken.push_back(setting_name(*b.key) + "=" + b.value);
    // rfind from position 0 can only match at the start, so this is a prefix check. It fixes the
    // key, the value and the rule text, and leaves free what follows the colon.
    EXPECT_EQ(rule_break_text(b).rfind(broken.back() + " breaks its rule (" +
                                           std::string(b.key->accepts) + "): ",
                                       0),
              0u)
        << rule_break_text(b);
  }
  EXPECT_EQ(broken, c.broken);
  const SettingsShow show = show_settings(path);
  ASSERT_TRUE(show.ok()) << show.error;
  std::vector<std::string> marked;
  for (const SettingValue& value : show.values) {
    if (!value.broken.empty()) marked.push_back(setting_name(*value.key) + "=" + value.broken);
    if (const auto it = c.shown.find(setting_name(*value.key)); it != c.shown.end()) {
      EXPECT_EQ(value.value, it->second) << it->first;
    }
  }
  // show_settings and settings_rule_breaks must agree key for key and in the same order. An empty
  // list on both sides is the expected result for files that break nothing.
  EXPECT_EQ(marked, c.broken);
}

// The user's file breaks nothing, even with its blanks in "price = 100". A missing key, or an
// empty "price=", is not a break either. In EveryKind, p_type=1 is not listed as broken yet shows
// as 真, so 1 is accepted as a flag in the file. price and num are broken, but their shown values
// are not checked.
const BreakCase kBreakCases[] = {
    {"UsersFileBreaksNothing", kUsersFile, {}, {}},
    {"MissingAndEmptyKeysBreakNothing", "[PR_INFO]\r\np_type=真\r\nprice=\r\n", {}, {}},
    {"EveryKind",
     "[DL_PIC]\r\ndownload=maybe\r\nfall=9\r\n[PR_INFO]\r\np_type=1\r\nprice=-50\r\n"
     "num=abc\r\n[SAVE]\r\ntype=7\r\n[NET]\r\npicture_parallel=99\r\n",
     {"DL_PIC.download=maybe", "DL_PIC.fall=9", "PR_INFO.price=-50", "PR_INFO.num=abc",
      "SAVE.type=7", "NET.picture_parallel=99"},
     {{"DL_PIC.download", "假"},
      {"DL_PIC.fall", "3"},
      {"PR_INFO.p_type", "真"},
      {"SAVE.type", "5"},
      {"NET.picture_parallel", "4"}}},
};

// Each instance is named after its case, so the case names must be distinct and usable as gtest
// names.
INSTANTIATE_TEST_SUITE_P(Files, SettingRuleBreaks, ::testing::ValuesIn(kBreakCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two breaks are joined into one line, in file order, with an indent of two blanks and a note
// in parentheses after each value. An empty list gives an empty string.
TEST(SettingsKeys, RuleBreaksMakeOneLogLine) {
  TempDir dir;
  const fs::path path = dir / "options.ini";
  ASSERT_TRUE(
      text::write_file_atomically(path, gbk("[PR_INFO]\r\nprice=-50\r\nnum=abc\r\n")).ok());
  EXPECT_EQ(rule_breaks_log_text(settings_rule_breaks(path)),
            "  设置文件中有无效的值：PR_INFO.price=-50（价格保持不变）；PR_INFO.num=abc（库存保持不变）");
  EXPECT_EQ(rule_breaks_log_text({}), "");
}

TEST(SettingsKeys, SetChangesOnlyTheKeysGivenInPlaceAndTheWindowReadsThem) {
  TempDir dir;
  const fs::path path = dir / "options.ini";
  ASSERT_TRUE(text::write_file_atomically(path, gbk(kUsersFile)).ok());

  // Section and key names are matched without regard to case, so "dl_pic.DOWNLOAD" resolves to
  // DL_PIC.download. Values are stored in the file's form: true becomes 真, 0 becomes 假, and a
  // failure entry given as text becomes its number, here 1.
  const SettingsChange change = change_settings(
      path, {"dl_pic.DOWNLOAD=true", "PR_INFO.price=120.5", "REPLACE.to3=新词", "SAVE.type=4",
             "DL_PIC.fall=保持不变", "NET.proxy=127.0.0.1:3128", "PR_INFO.n_type=0"});
  ASSERT_TRUE(change.ok()) << change.error;
  std::vector<std::string> written;
  for (const SettingValue& value : change.written) {
    written.push_back(setting_name(*value.key) + "=" + value.value);
  }
  // written keeps the order the assignments were given in, and holds values in the form stored,
  // not as typed.
  EXPECT_EQ(written, (std::vector<std::string>{"DL_PIC.download=真", "PR_INFO.price=120.5",
                                               "REPLACE.to3=新词", "SAVE.type=4", "DL_PIC.fall=1",
                                               "NET.proxy=127.0.0.1:3128", "PR_INFO.n_type=假"}));

  // Each changed key is edited on its own line, and "price = 100" keeps its blanks around '='. to3
  // is filled in where it already stood in REPLACE. NET did not exist, so it is added after the
  // last section, with CR LF. The comment line, [mine] and every other line stay as they were.
  std::string expected = kUsersFile;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"download=假", "download=真"},
           {"fall=3", "fall=1"},
           {"n_type=真", "n_type=假"},
           {"price = 100", "price = 120.5"},
           {"to3=", "to3=新词"},
           {"type=5\r\n", "type=4\r\n[NET]\r\nproxy=127.0.0.1:3128\r\n"}}) {
    expected.replace(expected.find(from), from.size(), to);
  }
  EXPECT_EQ(text::gbk_to_utf8(file_bytes(path)), expected);
  // Checking the raw bytes as well as the decoded text proves the file is written back as GBK, not
  // just text that decodes to the same thing.
  EXPECT_EQ(file_bytes(path), gbk(expected));

  // n_type=假 loads as uniform_stock false. fall=1 loads as description_picture_mode 1. to3 fills
  // row two's replacement.
  const SettingsLoad loaded = LoadSettings(path);
  EXPECT_TRUE(loaded.settings.download_description_pictures);
  EXPECT_FALSE(loaded.settings.uniform_stock);
  EXPECT_EQ(loaded.settings.price_percent, "120.5");
  EXPECT_EQ(loaded.settings.replacements[1].replace, "新词");
  EXPECT_EQ(loaded.settings.layout_version, 4);
  EXPECT_EQ(loaded.settings.description_picture_mode, 1);
  EXPECT_EQ(loaded.settings.proxy, "127.0.0.1:3128");
}

// The file starts with a UTF-8 byte order mark and uses LF lines. It is written back as GBK
// without the mark, and the old LF lines stay LF. Only the added to1 line ends in CR LF, placed at
// the end of the REPLACE section.
TEST(SettingsKeys, SetOnAUtf8FileWritesItBackAsGbk) {
  TempDir dir;
  const fs::path path = dir / "options.ini";
  ASSERT_TRUE(text::write_file_atomically(path, "\xEF\xBB\xBF[REPLACE]\n1=旧\n").ok());
  ASSERT_TRUE(change_settings(path, {"REPLACE.to1=新"}).ok());
  EXPECT_EQ(file_bytes(path), gbk("[REPLACE]\n1=旧\nto1=新\r\n"));
}

// The missing folders are created. The new file holds only the section and key that were given.
TEST(SettingsKeys, SetMakesAMissingFileAndItsFolder) {
  TempDir dir;
  const fs::path path = dir / "new" / "folder" / "options.ini";
  ASSERT_TRUE(change_settings(path, {"limits.max_page_mb=64"}).ok());
  EXPECT_EQ(file_bytes(path), "[limits]\r\nmax_page_mb=64\r\n");
}

struct AcceptedCase {
  const char* name;
  std::string assignment;
  std::string stored;  // the line the file then holds
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

// Blanks around a value are trimmed (" 5 " is stored as 5) and leading zeros dropped (007 as 7).
// Only the first '=' splits key from value, so "a=b" is kept whole. Empty replacements and an
// empty proxy are taken. 1000, 999999, 1 and 4096 are the inclusive ends of their ranges.
const AcceptedCase kAcceptedCases[] = {
    {"CheckedAsChinese", "DL_PIC.taobao_only=真", "taobao_only=真"},
    {"UncheckedAsChinese", "DL_PIC.taobao_only=假", "taobao_only=假"},
    {"TrueInAnyCase", "DL_PIC.taobao_only=TRUE", "taobao_only=真"},
    {"FalseWord", "DL_PIC.taobao_only=false", "taobao_only=假"},
    {"One", "PR_INFO.p_type=1", "p_type=真"},
    {"Zero", "PR_INFO.p_type=0", "p_type=假"},
    {"FailureEntryNumber", "DL_PIC.fall=2", "fall=2"},
    {"FailureEntryText", "DL_PIC.fall=重新下载 仍失败删除", "fall=3"},
    {"LayoutWithBlanks", "SAVE.type= 5 ", "type=5"},
    {"WholePercent", "PR_INFO.price=100", "price=100"},
    {"HighestPercent", "PR_INFO.price=1000", "price=1000"},
    {"DecimalsTwo", "PR_INFO.price_num=2", "price_num=2"},
    {"StockZero", "PR_INFO.num=0", "num=0"},
    {"StockHighest", "PR_INFO.num=999999", "num=999999"},
    {"StockWithLeadingZeros", "PR_INFO.num=007", "num=7"},
    {"LimitLowest", "limits.max_answer_mb=1", "max_answer_mb=1"},
    {"LimitHighest", "limits.max_answer_mb=4096", "max_answer_mb=4096"},
    {"EmptyReplacement", "REPLACE.2=", "2="},
    {"ReplacementWithEquals", "REPLACE.2=a=b", "2=a=b"},
    {"EmptyProxy", "NET.proxy=", "proxy="},
    {"SocksProxy", "NET.proxy=socks5h://127.0.0.1:1080", "proxy=socks5h://127.0.0.1:1080"},
};

class SettingAccepted : public ::testing::TestWithParam<AcceptedCase> {};

// Each case starts from a missing file. Surrounding the expected line with CR LF on both sides
// makes it match a whole line, not the tail of a longer one. The section header always comes
// before it.
TEST_P(SettingAccepted, IsWrittenInTheFilesForm) {
  const AcceptedCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "options.ini";
  const SettingsChange change = change_settings(path, {c.assignment});
  ASSERT_TRUE(change.ok()) << change.error;
  const std::string text = text::gbk_to_utf8(file_bytes(path));
  EXPECT_NE(text.find("\r\n" + c.stored + "\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Values, SettingAccepted, ::testing::ValuesIn(kAcceptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::string> assignments;
  std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Refusals cover assignments with no '=', names without a section, and a key given twice in
// different case. A good assignment followed by an unknown key is still refused. Range ends are
// checked just outside: price 0 and 1000.5, price_num 5, num -1, limit 0 and 4097. Malformed
// numbers ('%90', '1.2.3', '1.5'), a line break in a replacement, and a blank inside the proxy are
// refused too.
const RefusedCase kRefusedCases[] = {
    {"Nothing", {}, "nothing to set (SECTION.KEY=VALUE ...)"},
    {"NoEquals", {"SAVE.type"}, "'SAVE.type' is not SECTION.KEY=VALUE"},
    {"UnknownKey", {"SAVE.tpye=4"}, "unknown setting 'SAVE.tpye'"},
    {"KeyWithoutSection", {"type=4"}, "unknown setting 'type'"},
    {"UnknownAfterGoodOnes",
     {"SAVE.type=4", "PR_INFO.prcie=90"},
     "unknown setting 'PR_INFO.prcie'"},
    {"GivenTwice", {"SAVE.type=4", "save.TYPE=5"}, "SAVE.type is given twice"},
    {"BadFlag",
     {"DL_PIC.download=yes"},
     "bad value 'yes' for DL_PIC.download (真 or 假 (true/false and 1/0 are taken too))"},
    {"EmptyFlag",
     {"DL_PIC.download="},
     "bad value '' for DL_PIC.download (真 or 假 (true/false and 1/0 are taken too))"},
    {"FailureEntryOutOfRange", {"DL_PIC.fall=4"}, "bad value '4' for DL_PIC.fall (1, 2 or 3)"},
    {"LayoutSix", {"SAVE.type=6"}, "bad value '6' for SAVE.type (4 or 5)"},
    {"PercentZero",
     {"PR_INFO.price=0"},
     "bad value '0' for PR_INFO.price (a number above 0 and at most 1000)"},
    {"PercentTooHigh",
     {"PR_INFO.price=1000.5"},
     "bad value '1000.5' for PR_INFO.price (a number above 0 and at most 1000)"},
    {"PercentWithSign",
     {"PR_INFO.price=%90"},
     "bad value '%90' for PR_INFO.price (a number above 0 and at most 1000)"},
    {"PercentTwoPoints",
     {"PR_INFO.price=1.2.3"},
     "bad value '1.2.3' for PR_INFO.price (a number above 0 and at most 1000)"},
    {"DecimalsFive", {"PR_INFO.price_num=5"}, "bad value '5' for PR_INFO.price_num (a whole number from 0 to 4)"},
    {"StockNegative",
     {"PR_INFO.num=-1"},
     "bad value '-1' for PR_INFO.num (a whole number from 0 to 999999)"},
    {"StockFraction",
     {"PR_INFO.num=1.5"},
     "bad value '1.5' for PR_INFO.num (a whole number from 0 to 999999)"},
    {"StockHuge",
     {"PR_INFO.num=99999999999"},
     "bad value '99999999999' for PR_INFO.num (a whole number from 0 to 999999)"},
    {"LimitZero",
     {"limits.max_page_mb=0"},
     "bad value '0' for limits.max_page_mb (a whole number from 1 to 4096)"},
    {"LimitTooHigh",
     {"limits.max_page_mb=4097"},
     "bad value '4097' for limits.max_page_mb (a whole number from 1 to 4096)"},
    {"ReplacementOfTwoLines",
     {"REPLACE.1=a\nb"},
     "bad value 'a\nb' for REPLACE.1 (one line of text)"},
    {"ProxyWithBlank",
     {"NET.proxy=127.0.0.1 3128"},
     "bad value '127.0.0.1 3128' for NET.proxy (one address without blanks, or nothing)"},
};

class SettingRefused : public ::testing::TestWithParam<RefusedCase> {};

// Each refusal must give its exact message, be marked as a usage error, report nothing written,
// and leave the user's file byte for byte. So every assignment is checked before anything is
// written.
TEST_P(SettingRefused, NamesItAndLeavesTheFileAsItWas) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "options.ini";
  ASSERT_TRUE(text::write_file_atomically(path, gbk(kUsersFile)).ok());
  const SettingsChange change = change_settings(path, c.assignments);
  EXPECT_EQ(change.error, c.error);
  EXPECT_TRUE(change.usage_error);
  EXPECT_TRUE(change.written.empty());
  EXPECT_EQ(file_bytes(path), gbk(kUsersFile));
}

INSTANTIATE_TEST_SUITE_P(Assignments, SettingRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder standing at the file's path cannot be read, which is a failure rather than a usage
// error, and show fails as well. In the second half, the parent "folder" is a plain file, so the
// write fails. The error names that file, and its single byte is left alone.
TEST(SettingsKeys, FileThatCannotBeReadOrWrittenIsAFailureNotAUsageError) {
  TempDir dir;
  const fs::path folder_as_file = dir / "options.ini";
  fs::create_directories(folder_as_file);
  const SettingsChange unreadable = change_settings(folder_as_file, {"SAVE.type=4"});
  EXPECT_EQ(unreadable.error, "cannot read " + folder_as_file.string() + ": Is a directory");
  EXPECT_FALSE(unreadable.usage_error);
  EXPECT_FALSE(show_settings(folder_as_file).ok());

  const fs::path plain_file = dir / "plain";
  ASSERT_TRUE(text::write_file_atomically(plain_file, "x").ok());
  const SettingsChange unwritable = change_settings(plain_file / "options.ini", {"SAVE.type=4"});
  EXPECT_FALSE(unwritable.ok());
  EXPECT_FALSE(unwritable.usage_error);
  EXPECT_NE(unwritable.error.find(plain_file.string()), std::string::npos) << unwritable.error;
  EXPECT_EQ(file_bytes(plain_file), "x");
}

// Each key must appear as "  NAME " in the help, indented by two blanks and followed by a blank,
// together with its meaning. The full REPLACE.to3 line pins the blank padding that lines meanings
// up, and ties to3 to row two, as the load above does.
TEST(SettingsKeys, HelpListsEveryKeyWithItsMeaning) {
  const std::string help = setting_keys_help();
  for (const SettingKey& key : setting_keys()) {
    EXPECT_NE(help.find("  " + setting_name(key) + " "), std::string::npos) << setting_name(key);
    EXPECT_NE(help.find(std::string(key.meaning)), std::string::npos) << setting_name(key);
  }
  EXPECT_NE(help.find("REPLACE.to3             replacement row two: what replaces it (替换二：)"),
            std::string::npos)
      << help;
}

}  // namespace
}  // namespace zantiro::store
