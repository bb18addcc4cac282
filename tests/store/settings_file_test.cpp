/*
 * Checks the settings layer. LoadSettings reads options.ini, which is GBK or UTF-8 with or without
 * a byte order mark, into model::Settings, starting from the controls it is given. SaveSettings
 * writes the controls back through in-place profile edits. It reports a message, an error, and the
 * picture mode and layout version that follow from the choices. to_processing_options turns
 * Settings into the options used for processing, with limits in bytes and rules for numbers out of
 * range. Load cases describe their result as changes to first_start(), and save tests compare the
 * whole file text.
 */
#include "store/settings_file.h"

#include <array>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/temp_dir.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::store {

// Prints every field the tests compare, labelled mostly by the file's key names, so a failed
// EXPECT_EQ on a whole Settings shows which control differs.
void PrintTo(const model::Settings& s, std::ostream* os) {
  *os << "{download=" << s.download_description_pictures
      << " taobao_only=" << s.taobao_pictures_only << " enabled=" << s.taobao_pictures_only_enabled
      << " fall='" << s.failure_handling << "' p_type=" << s.adjust_price << " price='"
      << s.price_percent << "' price_num='" << s.price_decimals << "' n_type=" << s.uniform_stock
      << " num='" << s.stock_quantity << "' rows=";
  // Each replacement row is printed as a find->replace pair.
  for (const auto& row : s.replacements) *os << "'" << row.find << "'->'" << row.replace << "' ";
  *os << "layout4=" << s.layout4_checked << " mode=" << s.description_picture_mode
      << " version=" << s.layout_version << " limits=" << s.max_answer_mb << "/" << s.max_page_mb
      << "/" << s.max_picture_mb << " proxy='" << s.proxy << "'}";
}

namespace {

namespace fs = std::filesystem;

// The file in UTF-8 (it is GBK on disk).
std::string file_text(const fs::path& path) { return text::gbk_to_utf8(testing::file_bytes(path)); }

// Stores UTF-8 test text as GBK, the way the program writes options.ini; the tests create the
// parent folder before calling it.
void put_file(const fs::path& path, const std::string& utf8_text) {
  ASSERT_EQ(text::write_file_atomically(path, text::utf8_to_gbk(utf8_text)).error, "");
}

// The controls as the window creates them, before anything is loaded.
model::Settings fresh_controls() { return model::Settings{}; }

// What a file without any of our keys loads as: the number boxes empty.
model::Settings first_start() {
  // Mode 3 and version 5 are what a load gives when neither fall nor type names a known value; the
  // number boxes come out empty because a file without those keys clears them.
  model::Settings s;
  s.failure_handling = "重新下载 仍失败删除";
  s.description_picture_mode = 3;
  s.price_percent = "";
  s.price_decimals = "";
  s.stock_quantity = "";
  s.layout_version = 5;
  return s;
}

// A first start without a file: the number boxes keep their starting texts.
model::Settings no_file() {
  model::Settings s = first_start();
  // These starting texts survive only when there is no file: EmptyFile expects the empty texts of
  // first_start.
  s.price_percent = "100";
  s.price_decimals = "0";
  s.stock_quantity = "100";
  return s;
}

// before sets up the controls handed to LoadSettings, to show what loading overrides; expect edits
// first_start() into the expected result.
struct LoadCase {
  const char* name;
  std::string file;                       // UTF-8 text, stored as GBK
  std::function<void(model::Settings&)> before;  // change to the controls before loading
  std::function<void(model::Settings&)> expect;  // change to first_start() expected
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

const auto kNothing = [](model::Settings&) {};

// fall=1 gives "保持不变" with mode 1, fall=2 gives "删除图片" with mode 2, and any other value gives the
// default text with mode 3, whatever was selected before. type=4 checks the 4.x box and sets
// version 4. Any other type, such as 40, gives version 5 and unchecks a box that was checked.
// Section and key names are matched without regard to case, and values are trimmed.
const LoadCase kLoadCases[] = {
    {"EmptyFile", "", kNothing, kNothing},
    {"UnknownSectionsOnly", "[OTHER]\r\nfall=1\r\ntype=4\r\n", kNothing, kNothing},
    // An unknown failure mode takes the default, whatever was chosen before.
    {"FallSevenTakesTheDefault", "[DL_PIC]\r\nfall=7\r\n", kNothing, kNothing},
    {"FallNineOverEarlierSelectionTakesTheDefault", "[DL_PIC]\r\nfall=9\r\n",
     [](model::Settings& s) {
       s.failure_handling = "删除图片";
       s.description_picture_mode = 2;
     },
     kNothing},
    {"Type4Fall1", "[DL_PIC]\r\nfall=1\r\n[SAVE]\r\ntype=4\r\n", kNothing,
     [](model::Settings& s) {
       s.failure_handling = "保持不变";
       s.description_picture_mode = 1;
       // type=4 sets both the check box and the version; the save tests below rely on this
       // pairing.
       s.layout4_checked = true;
       s.layout_version = 4;
     }},
    {"Fall2", "[DL_PIC]\r\nfall=2\r\n", kNothing,
     [](model::Settings& s) {
       s.failure_handling = "删除图片";
       s.description_picture_mode = 2;
     }},
    {"FallWithBlanksIsTrimmed", "[DL_PIC]\r\nfall= 1 \r\n", kNothing,
     [](model::Settings& s) {
       s.failure_handling = "保持不变";
       s.description_picture_mode = 1;
     }},
    {"OtherTypeMeans5", "[SAVE]\r\ntype=40\r\n",
     [](model::Settings& s) { s.layout4_checked = true; }, kNothing},
    // A check box is read by the rule `settings set` writes by.
    {"ChecksInEveryFormSetTakes",
     "[DL_PIC]\r\ndownload=真\r\ntaobao_only=1\r\n[PR_INFO]\r\np_type=真 \r\nn_type=TRUE\r\n",
     kNothing,
     [](model::Settings& s) {
       // "真", "1", a trimmed "真 " and "TRUE" all count as on.
       s.download_description_pictures = true;
       // The taobao_only box is enabled because download is on. With download off it stays
       // disabled but can still be checked, as in TaobaoOnlyCheckedButDisabled.
       s.taobao_pictures_only_enabled = true;
       s.taobao_pictures_only = true;
       s.adjust_price = true;
       s.uniform_stock = true;
     }},
    {"PTypeOneIsOn", "[PR_INFO]\r\np_type=1\r\n", kNothing,
     [](model::Settings& s) { s.adjust_price = true; }},
    // Neither on nor off counts as off, over a box that was on.
    {"ChecksNeitherOnNorOffAreOff",
     "[DL_PIC]\r\ndownload=maybe\r\n[PR_INFO]\r\np_type=2\r\nn_type=yes\r\n",
     [](model::Settings& s) {
       // These start on, and the file's "maybe", "2" and "yes" turn them off.
       s.adjust_price = true;
       s.uniform_stock = true;
     },
     kNothing},
    {"TaobaoOnlyCheckedButDisabled", "[DL_PIC]\r\ndownload=假\r\ntaobao_only=真\r\n",
     [](model::Settings& s) { s.taobao_pictures_only_enabled = true; },
     [](model::Settings& s) { s.taobao_pictures_only = true; }},
    {"TextsAndRows",
     "[PR_INFO]\r\nprice=120\r\nprice_num=2\r\nnum=7\r\n"
     "[REPLACE]\r\n1=a\r\nto1=b\r\n2=A\r\nto3=B\r\n3=C\r\nto2=D\r\n",
     kNothing,
     [](model::Settings& s) {
       s.price_percent = "120";
       s.price_decimals = "2";
       s.stock_quantity = "7";
       // Row 2 takes the value under to3 and row 3 the one under to2: 2=A with to3=B, 3=C with
       // to2=D.
       s.replacements = {{{"a", "b"}, {"A", "B"}, {"C", "D"}}};
     }},
    {"Limits", "[limits]\r\nmax_answer_mb=8\r\nmax_page_mb= 100 \r\nmax_picture_mb=4096\r\n",
     kNothing,
     [](model::Settings& s) {
       // Values are whole MiB and are trimmed; 4096 is still accepted.
       s.max_answer_mb = 8;
       s.max_page_mb = 100;
       s.max_picture_mb = 4096;
     }},
    // A limit that is no whole number of MiB in range keeps its default.
    {"LimitsOutOfRuleAreDefaults",
     "[limits]\r\nmax_answer_mb=0\r\nmax_page_mb=1.5\r\nmax_picture_mb=99999\r\n",
     [](model::Settings& s) {
       // 0, 1.5 and 99999 are each rejected, and the result is the default, not the control's
       // earlier 1, 2 or 3.
       s.max_answer_mb = 1;
       s.max_page_mb = 2;
       s.max_picture_mb = 3;
     },
     kNothing},
    {"ProxyTrimmed", "[NET]\r\nproxy=  socks5://10.0.0.1:1080 \t\r\n", kNothing,
     [](model::Settings& s) { s.proxy = "socks5://10.0.0.1:1080"; }},
    // A file from before the proxy existed: a proxy typed earlier does not stay.
    {"FileWithoutProxyReadsEmpty", "[DL_PIC]\r\nfall=3\r\n[SAVE]\r\ntype=5\r\n",
     [](model::Settings& s) { s.proxy = "proxy:3128"; }, kNothing},
    {"CaseInsensitiveLfFile", "[dl_pic]\nFALL=1\n[save]\nTYPE=4\n", kNothing,
     [](model::Settings& s) {
       s.failure_handling = "保持不变";
       s.description_picture_mode = 1;
       s.layout4_checked = true;
       s.layout_version = 4;
     }},
};

class LoadSettingsCase : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettingsCase, SetsControlsAndModes) {
  const LoadCase& c = GetParam();
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  // options_path points inside a folder that does not exist yet, so it is created before the file
  // is written.
  fs::create_directories(path.parent_path());
  put_file(path, c.file);

  model::Settings controls = fresh_controls();
  c.before(controls);
  // The two-argument form starts from the given controls, so fields the file does not set can keep
  // their values.
  const SettingsLoad load = LoadSettings(path, controls);
  EXPECT_EQ(load.error, "");
  const model::Settings& loaded = load.settings;

  model::Settings expected = first_start();
  c.expect(expected);
  EXPECT_EQ(loaded, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadSettingsCase, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadSettings, FirstStartWithoutFileOrFolder) {
  testing::TempDir dir;
  const SettingsLoad load = LoadSettings(options_path(dir.path()), fresh_controls());
  EXPECT_TRUE(load.ok());
  // With no file at all, the starting texts of the number boxes stay.
  EXPECT_EQ(load.settings, no_file());
}

TEST(LoadSettings, UnreadableFileLoadsAsFirstStartAndIsReported) {
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  // A folder at the file's path makes the read fail; the load still returns the no_file() controls
  // together with the error.
  fs::create_directories(path);  // a folder where the file should be
  const SettingsLoad load = LoadSettings(path, fresh_controls());
  EXPECT_FALSE(load.ok());
  EXPECT_EQ(load.error, "cannot read " + path.string() + ": Is a directory");
  EXPECT_EQ(load.settings, no_file());
}

// Saving computes the mode and version from failure_handling and layout4_checked, not from the 3
// and 5 set here. taobao_pictures_only_enabled is left at its default.
model::Settings sample_controls() {
  model::Settings s;
  s.download_description_pictures = true;
  s.taobao_pictures_only = false;
  s.failure_handling = "删除图片";
  s.adjust_price = true;
  s.price_percent = "120";
  s.price_decimals = "2";
  s.uniform_stock = false;
  s.stock_quantity = "";
  s.replacements = {{{"a", "b"}, {"A", "B"}, {"C", "D"}}};
  s.layout4_checked = true;
  s.description_picture_mode = 3;
  s.layout_version = 5;
  s.max_page_mb = 64;
  s.proxy = "http://proxy:3128";
  return s;
}

// Keys are grouped by section in the order they are first written. REPLACE writes 1, 2, 3 and then
// to1, to3, to2. The limits 16 and 32 are the Settings defaults, since sample_controls sets only
// max_page_mb to 64. The empty stock text is written as "num=".
const char kSampleFile[] =
    "[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=2\r\n"
    "[PR_INFO]\r\np_type=真\r\nn_type=假\r\nprice=120\r\nprice_num=2\r\nnum=\r\n"
    "[REPLACE]\r\n1=a\r\n2=A\r\n3=C\r\nto1=b\r\nto3=B\r\nto2=D\r\n"
    "[SAVE]\r\ntype=4\r\n"
    "[limits]\r\nmax_answer_mb=16\r\nmax_page_mb=64\r\nmax_picture_mb=32\r\n"
    "[NET]\r\nproxy=http://proxy:3128\r\n";

TEST(SaveSettings, FileFromScratchHoldsKeysInFirstWriteOrderAsGbk) {
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  const SaveSettingsResult result = SaveSettings(path, sample_controls());
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.message, "已经保存！");
  // "删除图片" gives mode 2 and the checked 4.x box gives version 4, replacing the 3 and 5 in the
  // controls.
  EXPECT_EQ(result.description_picture_mode, 2);
  EXPECT_EQ(result.layout_version, 4);

  const text::ReadResult read = text::read_file_bytes(path);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.bytes, text::utf8_to_gbk(kSampleFile));
  // The check box words must reach the disk as GBK bytes, not UTF-8.
  const std::string gbk_start = "[DL_PIC]\r\ndownload=\xD5\xE6\r\ntaobao_only=\xBC\xD9\r\n";
  EXPECT_EQ(read.bytes.substr(0, gbk_start.size()), gbk_start);
}

TEST(SaveSettings, RoundTripRestoresEveryControl) {
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  const model::Settings saved = sample_controls();
  const SaveSettingsResult result = SaveSettings(path, saved);
  ASSERT_TRUE(result.ok()) << result.error;

  const SettingsLoad load = LoadSettings(path, fresh_controls());
  ASSERT_EQ(load.error, "");
  const model::Settings& loaded = load.settings;
  model::Settings expected = saved;
  // Loading enables the taobao_only box because download is on, and derives mode 2 and version 4
  // from fall=2 and type=4.
  expected.taobao_pictures_only_enabled = true;
  expected.description_picture_mode = 2;
  expected.layout_version = 4;
  EXPECT_EQ(loaded, expected);
}

TEST(SaveSettings, ReplacesValuesInPlaceKeepingOtherLines) {
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  fs::create_directories(path.parent_path());
  // An LF file with a comment, a spaced "fall = 3", an upper-case DOWNLOAD, an extra key, a blank
  // line and an unknown section.
  put_file(path,
           "; mine\n[SAVE]\ntype=5\n[DL_PIC]\nfall = 3\nDOWNLOAD=假\nextra=1\n\n"
           "[OTHER]\nx=y\n[PR_INFO]\nprice=  90\n");
  SaveSettings(path, sample_controls());
  // Existing keys keep their spelling and the blanks before their value, as in "fall = 2" and
  // "price=  120". New keys get CRLF and go after their section's last non-blank line, so
  // taobao_only lands before the blank line. Missing sections are added at the end.
  EXPECT_EQ(
      file_text(path),
      "; mine\n[SAVE]\ntype=4\n[DL_PIC]\nfall = 2\nDOWNLOAD=真\nextra=1\n"
      "taobao_only=假\r\n\n"
      "[OTHER]\nx=y\n[PR_INFO]\nprice=  120\np_type=真\r\nn_type=假\r\nprice_num=2\r\nnum=\r\n"
      "[REPLACE]\r\n1=a\r\n2=A\r\n3=C\r\nto1=b\r\nto3=B\r\nto2=D\r\n"
      "[limits]\r\nmax_answer_mb=16\r\nmax_page_mb=64\r\nmax_picture_mb=32\r\n"
      "[NET]\r\nproxy=http://proxy:3128\r\n");
}

TEST(SaveSettings, EmptyFailureHandlingSavesOnlyTheCheckBoxes) {
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  model::Settings controls = sample_controls();
  // Without a failure mode, the save shows a prompt instead of "已经保存！" and writes only the check
  // boxes and the proxy. It also returns the controls' mode and version (3 and 5) unchanged.
  controls.failure_handling = "";
  const SaveSettingsResult result = SaveSettings(path, controls);
  EXPECT_EQ(result.message, "请设置图片下载失败处理方式");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.description_picture_mode, 3);
  EXPECT_EQ(result.layout_version, 5);
  EXPECT_EQ(file_text(path),
            "[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\n[PR_INFO]\r\np_type=真\r\nn_type=假\r\n"
            "[NET]\r\nproxy=http://proxy:3128\r\n");

  // Over an earlier full save, the other keys keep their stored values.
  ASSERT_TRUE(SaveSettings(path, sample_controls()).ok());
  // Of these three changes, only the check box reaches the file; the price text and the layout
  // choice keep their stored 120 and type=4.
  controls.download_description_pictures = false;
  controls.price_percent = "999";
  controls.layout4_checked = false;
  SaveSettings(path, controls);
  std::string expected = kSampleFile;
  // 12 bytes is "download=" (9) plus one three-byte UTF-8 character.
  expected.replace(expected.find("download=真"), 12, "download=假");
  // The proxy, written by the first save, keeps its place before the rest.
  const std::string net = "[NET]\r\nproxy=http://proxy:3128\r\n";
  expected.erase(expected.find(net), net.size());
  // The first save added NET after PR_INFO, and the full save then added REPLACE, SAVE and limits
  // after it.
  expected.insert(expected.find("[REPLACE]"), net);
  EXPECT_EQ(file_text(path), expected);
}

TEST(SaveSettings, UnknownFailureHandlingTextWritesNoFallAndKeepsMode) {
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  model::Settings controls = sample_controls();
  // An unknown failure text counts as saved but writes no fall key. The mode stays 3, while the
  // version still follows the checked box and becomes 4.
  controls.failure_handling = "别的";
  const SaveSettingsResult result = SaveSettings(path, controls);
  EXPECT_EQ(result.message, "已经保存！");
  EXPECT_EQ(result.description_picture_mode, 3);
  EXPECT_EQ(result.layout_version, 4);
  std::string expected = kSampleFile;
  // 8 is the length of "fall=2\r\n".
  expected.erase(expected.find("fall=2\r\n"), 8);
  EXPECT_EQ(file_text(path), expected);
}

TEST(SaveSettings, CreatesMissingOptionsFolder) {
  testing::TempDir dir;
  // The "program" folder does not exist; SaveSettings creates it, which ProfileFile::save alone
  // does not do.
  const auto path = options_path(dir / "program");
  const SaveSettingsResult result = SaveSettings(path, sample_controls());
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.message, "已经保存！");
  EXPECT_EQ(file_text(path), kSampleFile);
}

TEST(SaveSettings, FailedWriteIsReportedNotAnnouncedAsSaved) {
  testing::TempDir dir;
  // A plain file stands where the options folder's parent should be, so creating the folder fails.
  put_file(dir / "program", "a file where the program folder should be");
  const auto blocked = options_path(dir / "program");
  SaveSettingsResult result = SaveSettings(blocked, sample_controls());
  EXPECT_EQ(result.error,
            "无法创建文件夹 " + blocked.parent_path().string() + "：Not a directory");
  EXPECT_EQ(result.message, "");
  EXPECT_FALSE(result.ok());
  // The controls still say what the user chose.
  EXPECT_EQ(result.description_picture_mode, 2);
  EXPECT_EQ(result.layout_version, 4);

  model::Settings controls = sample_controls();
  controls.failure_handling = "";
  // An empty failure mode still gives its prompt even when the write also fails.
  result = SaveSettings(blocked, controls);
  EXPECT_EQ(result.message, "请设置图片下载失败处理方式");
  EXPECT_FALSE(result.error.empty());

  const auto taken = options_path(dir / "other");
  // A folder that holds an entry stands at the file's path; the save stops at reading, and the
  // last check shows the folder and its contents are left in place.
  fs::create_directories(taken / "inside");  // a folder in place of the file
  result = SaveSettings(taken, sample_controls());
  EXPECT_EQ(result.error, "cannot read " + taken.string() + ": Is a directory");
  EXPECT_EQ(result.message, "");
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
}

// options.ini as another editor saves it: UTF-8, with or without its mark.
class SettingsFromOtherEditor : public ::testing::TestWithParam<std::string> {};

TEST_P(SettingsFromOtherEditor, SwitchesStayOn) {
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  fs::create_directories(path.parent_path());
  const std::string text =
      "[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\nfall=1\r\n[PR_INFO]\r\np_type=真\r\n"
      "n_type=真\r\nprice=90\r\n[REPLACE]\r\n1=旧\r\nto1=新\r\n";
  // The parameter is either empty or the UTF-8 byte order mark, placed before the UTF-8 text.
  ASSERT_EQ(text::write_file_atomically(path, GetParam() + text).error, "");

  const SettingsLoad load = LoadSettings(path, fresh_controls());
  ASSERT_EQ(load.error, "");
  const model::Settings& loaded = load.settings;
  model::Settings expected = first_start();
  expected.download_description_pictures = expected.taobao_pictures_only =
      expected.taobao_pictures_only_enabled = true;
  expected.adjust_price = expected.uniform_stock = true;
  expected.failure_handling = "保持不变";
  expected.description_picture_mode = 1;
  expected.price_percent = "90";
  // Only the first row is in the file; rows 2 and 3 keep their defaults.
  expected.replacements[0] = {"旧", "新"};
  EXPECT_EQ(loaded, expected);

  // Saved back in our own format.
  ASSERT_TRUE(SaveSettings(path, loaded).ok());
  const text::ReadResult read = text::read_file_bytes(path);
  ASSERT_TRUE(read.ok()) << read.error;
  // The file was UTF-8 before the save; starting with GBK bytes shows that the save rewrote it in
  // GBK with no mark.
  const std::string gbk_start = "[DL_PIC]\r\ndownload=\xD5\xE6\r\n";
  EXPECT_EQ(read.bytes.substr(0, gbk_start.size()), gbk_start);
}

INSTANTIATE_TEST_SUITE_P(Utf8, SettingsFromOtherEditor,
                         ::testing::Values(std::string(), std::string("\xEF\xBB\xBF")),
                         [](const auto& info) {
                           return std::string(info.param.empty() ? "WithoutMark" : "WithMark");
                         });

// 1 MiB becomes 1024 × 1024 = 1048576 bytes and 100 becomes 104857600, while 0 is out of range and
// gets the default byte count.
TEST(ToProcessingOptions, LimitsInBytesAndOutOfRuleValuesAsDefaults) {
  model::Settings settings = fresh_controls();
  settings.max_answer_mb = 1;
  settings.max_page_mb = 0;
  settings.max_picture_mb = 100;
  const model::ProcessingOptions options = to_processing_options(settings);
  const model::ProcessingOptions defaults;
  EXPECT_EQ(options.max_answer_bytes, 1024u * 1024);
  EXPECT_EQ(options.max_page_bytes, defaults.max_page_bytes);
  EXPECT_EQ(options.max_picture_bytes, 100u * 1024 * 1024);
}

// A price or stock number outside its rule turns its switch's work off, so
// no negative or absurd price and no stock that is no count is written; a
// percentage that is no number keeps the packager's own message.
struct NumberRuleCase {
  const char* name;
  const char* percent;
  const char* quantity;
  bool adjust_price;
  bool uniform_stock;
};

class NumbersOutsideTheirRule : public ::testing::TestWithParam<NumberRuleCase> {};

TEST_P(NumbersOutsideTheirRule, LeaveTheirSwitchsValuesUnchanged) {
  const NumberRuleCase& c = GetParam();
  model::Settings settings = fresh_controls();
  settings.adjust_price = true;
  settings.uniform_stock = true;
  settings.price_percent = c.percent;
  settings.stock_quantity = c.quantity;
  const model::ProcessingOptions options = to_processing_options(settings);
  EXPECT_EQ(options.adjust_price, c.adjust_price);
  EXPECT_EQ(options.uniform_stock, c.uniform_stock);
}

// A percent must be a number above 0: -50, 0 and 1500 turn adjust_price off. "abc" leaves it on,
// so the packager gives its own message. For stock, 0 and 999999 pass, while -5, "abc" and 1000000
// turn uniform_stock off.
INSTANTIATE_TEST_SUITE_P(
    Values, NumbersOutsideTheirRule,
    ::testing::Values(NumberRuleCase{"InRule", "120.5", "7", true, true},
                      NumberRuleCase{"NegativePercent", "-50", "0", false, true},
                      NumberRuleCase{"ZeroPercent", "0", "999999", false, true},
                      NumberRuleCase{"PercentOverAThousand", "1500", "100", false, true},
                      NumberRuleCase{"PercentNoNumber", "abc", "100", true, true},
                      NumberRuleCase{"NegativeStock", "100", "-5", true, false},
                      NumberRuleCase{"StockNoNumber", "100", "abc", true, false},
                      NumberRuleCase{"StockTooLarge", "100", "1000000", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToProcessingOptions, RadioSwitchedWithoutSavingKeepsLayoutVersion) {
  testing::TempDir dir;
  // The one-argument LoadSettings, with no file present, gives version 5 and mode 3.
  model::Settings settings = LoadSettings(options_path(dir.path())).settings;
  settings.layout4_checked = true;  // the user picks 4.x and does not save
  settings.download_description_pictures = true;
  settings.taobao_pictures_only = true;
  settings.adjust_price = true;
  settings.price_percent = "80";
  settings.uniform_stock = true;
  settings.stock_quantity = "5";

  const model::ProcessingOptions options = to_processing_options(settings);
  EXPECT_TRUE(options.layout4_checked);
  // Only saving updates layout_version, so a 4.x box checked without saving still leaves version
  // 5; the options carry both values.
  EXPECT_EQ(options.layout_version, 5);
  EXPECT_EQ(options.description_picture_mode, 3);
  EXPECT_TRUE(options.download_description_pictures);
  EXPECT_TRUE(options.taobao_pictures_only);
  EXPECT_TRUE(options.adjust_price);
  EXPECT_EQ(options.price_percent, "80");
  EXPECT_TRUE(options.uniform_stock);
  EXPECT_EQ(options.stock_quantity, "5");
}

// The rows come out in the page's order although the file keeps the second
// row's replacement under to3 and the third's under to2.
TEST(ToProcessingOptions, CarriesTheDecimalsAndTheReplacementRowsInPageOrder) {
  testing::TempDir dir;
  const auto path = options_path(dir.path());
  fs::create_directories(path.parent_path());
  put_file(path,
           "[PR_INFO]\r\np_type=真\r\nprice=120\r\nprice_num=3\r\n"
           "[REPLACE]\r\n1=一\r\n2=二\r\n3=三\r\nto1=壹\r\nto3=贰\r\nto2=叁\r\n");
  // The single-argument form loads from default controls.
  const SettingsLoad load = LoadSettings(path);
  ASSERT_TRUE(load.ok()) << load.error;

  const model::ProcessingOptions options = to_processing_options(load.settings);
  EXPECT_EQ(options.price_decimals, "3");
  // The file's to3 value goes to row 2 and its to2 value to row 3, restoring page order.
  const std::array<model::TextReplacement, 3> rows = {{{"一", "壹"}, {"二", "贰"}, {"三", "叁"}}};
  EXPECT_EQ(options.replacements, rows);
}

}  // namespace
}  // namespace zantiro::store
