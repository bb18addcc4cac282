// `zantiro-cli settings show|set` in-process and as a program: round trips on
// a GBK file, refusals that name what is wrong and leave the file alone, and
// the folders' own settings file when no --options is given.


#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "common/file_bytes.h"
#include "common/temp_dir.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::cli {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::TempDir;

// Converts a UTF-8 literal to GBK bytes, so expectations can be compared byte for byte with what
// the command writes to disk.
std::string gbk(const std::string& utf8) { return text::utf8_to_gbk(utf8); }
// If there is no newline, find returns npos and substr keeps the whole text; empty text gives an
// empty line.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Holds CRLF line ends, a leading comment line and three sections; the tests compare against it to
// prove which bytes changed and which did not.
const std::string kFile =
    "; 店铺 A 的设置\r\n"
    "[DL_PIC]\r\n"
    "download=假\r\n"
    "fall=2\r\n"
    "[REPLACE]\r\n"
    "1=旧店名\r\n"
    "to1=新店名\r\n"
    "[SAVE]\r\n"
    "type=5\r\n";

// Sets three keys in one call, then shows the file, checking both the printed echo and the exact
// GBK bytes left on disk.
TEST(SettingsCommand, SetThenShowRoundTripOnAGbkFile) {
  TempDir dir;
  const fs::path path = dir / "options.ini";
  ASSERT_TRUE(text::write_file_atomically(path, gbk(kFile)).ok());

  const CliResult set =
      run_in_process({"settings", "--options", path.string(), "set", "DL_PIC.download=true",
                      "SAVE.type=4", "REPLACE.to1=更新的店名"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.err, "");
  // The echo is a header line, then one line per assignment in argument order; the given true
  // comes back as 真, the form the file stores.
  EXPECT_EQ(set.out, "# settings file " + path.string() +
                         "\nDL_PIC.download=真\nSAVE.type=4\nREPLACE.to1=更新的店名\n");
  // Builds the expected file by replacing text in place, so the comment line, CRLF ends, key order
  // and untouched keys such as fall and 1 must stay byte-identical; each pattern occurs once in
  // kFile.
  std::string expected = kFile;
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"download=假", "download=真"},
                                                        {"to1=新店名", "to1=更新的店名"},
                                                        {"type=5", "type=4"}}) {
    expected.replace(expected.find(from), from.size(), to);
  }
  EXPECT_EQ(file_bytes(path), gbk(expected));

  // Uses the joined --options=FILE spelling, where the set above used the separate one.
  const CliResult show = run_in_process({"settings", "--options=" + path.string(), "show"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(first_line(show.out), "# settings file " + path.string());
  // PR_INFO.price is not in the file yet is listed with an empty value, so show lists keys the
  // file lacks; the leading newline added below makes each entry match only at a line start.
  for (const std::string line :
       {"DL_PIC.download=真  # download the pictures of item descriptions (下载描述图片)\n",
        "DL_PIC.fall=2  # ", "SAVE.type=4  # ", "REPLACE.1=旧店名  # ",
        "REPLACE.to1=更新的店名  # ", "PR_INFO.price=  # "}) {
    EXPECT_NE(show.out.find("\n" + line), std::string::npos) << line << "\n" << show.out;
  }
  EXPECT_EQ(file_bytes(path), gbk(expected));  // show writes nothing
}

// A value the file holds outside its key's rule is shown as what is used,
// marked with what the file has; its neighbours are not marked.
TEST(SettingsCommand, ShowMarksValuesThatBreakTheirRule) {
  TempDir dir;
  const fs::path path = dir / "options.ini";
  ASSERT_TRUE(text::write_file_atomically(
                  path, gbk("[DL_PIC]\r\ndownload=maybe\r\nfall=2\r\n[SAVE]\r\ntype=7\r\n"))
                  .ok());
  const CliResult show = run_in_process({"settings", "--options", path.string(), "show"});
  EXPECT_EQ(show.status, 0) << show.err;
  for (const std::string line :
       {"DL_PIC.download=假  # BROKEN: the file has 'maybe', not 真 or 假 (true/false and 1/0 "
        "are taken too); this value is used instead  # download the pictures",
        "SAVE.type=5  # BROKEN: the file has '7', not 4 or 5; this value is used instead  # ",
        "DL_PIC.fall=2  # a description picture"}) {
    EXPECT_NE(show.out.find("\n" + line), std::string::npos) << line << "\n" << show.out;
  }
  // The nested finds look for a third BROKEN; finding none means only download and type are marked
  // and fall is left plain.
  EXPECT_EQ(show.out.find("BROKEN", show.out.find("BROKEN", show.out.find("BROKEN") + 1) + 1),
            std::string::npos)
      << show.out;
}

// One refused command line, with the exit status and the first line of the error it must produce.
struct WrongCase {
  const char* name;
  std::vector<std::string> args;  // after "settings --options FILE"
  int status;
  std::string first_err_line;
};

// Lets gtest print a failing case by its name.
void PrintTo(const WrongCase& c, std::ostream* os) { *os << c.name; }

// In UnknownKey and BadValue a valid assignment comes first, so the byte check in the test proves
// the whole set is refused and SAVE.type=4 is not written either.
const WrongCase kWrongCases[] = {
    {"NoAction", {}, 2, "zantiro-cli settings: missing show or set"},
    {"UnknownAction", {"get"}, 2, "zantiro-cli settings: unknown action 'get' (show or set)"},
    {"ShowWithOperand",
     {"show", "SAVE.type"},
     2,
     "zantiro-cli settings: show takes no operands ('SAVE.type')"},
    {"SetWithoutAssignment",
     {"set"},
     2,
     "zantiro-cli settings: nothing to set (SECTION.KEY=VALUE ...)"},
    {"UnknownKey",
     {"set", "SAVE.type=4", "DL_PIC.downlaod=真"},
     2,
     "zantiro-cli settings: unknown setting 'DL_PIC.downlaod'"},
    {"BadValue",
     {"set", "SAVE.type=4", "DL_PIC.fall=9"},
     2,
     "zantiro-cli settings: bad value '9' for DL_PIC.fall (1, 2 or 3)"},
    {"NoEquals",
     {"set", "SAVE.type", "4"},
     2,
     "zantiro-cli settings: 'SAVE.type' is not SECTION.KEY=VALUE"},
    {"UnknownFlag",
     {"--server", "x.ini", "show"},
     2,
     "zantiro-cli settings: unknown argument '--server'"},
};

class SettingsCommandWrong : public ::testing::TestWithParam<WrongCase> {};

// Each case starts from kFile and must print nothing to standard output and leave every byte of
// the file as it was.
TEST_P(SettingsCommandWrong, SaysWhatAndLeavesTheFileAlone) {
  const WrongCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "options.ini";
  ASSERT_TRUE(text::write_file_atomically(path, gbk(kFile)).ok());
  std::vector<std::string> args = {"settings", "--options", path.string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CliResult result = run_in_process(args);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(first_line(result.err), c.first_err_line) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(file_bytes(path), gbk(kFile));
}

// The case name becomes the test name suffix, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Usage, SettingsCommandWrong, ::testing::ValuesIn(kWrongCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file given to show is a usage error (status 2), not a failure, and show must not
// create it.
TEST(SettingsCommand, ShowOfAMistypedOptionsFileIsWrongUsage) {
  TempDir dir;
  const fs::path path = dir / "optoins.ini";
  const CliResult result = run_in_process({"settings", "--options", path.string(), "show"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(first_line(result.err),
            "zantiro-cli settings: --options " + path.string() + ": no such file");
  EXPECT_FALSE(fs::exists(path));
}

// The settings path lies below a regular file, so it cannot be written; that is a failure (status
// 1), and the error must name the blocking file.
TEST(SettingsCommand, FolderThatCannotBeWrittenFailsWithExitOne) {
  TempDir dir;
  const fs::path plain_file = dir / "plain";
  ASSERT_TRUE(text::write_file_atomically(plain_file, "x").ok());
  const fs::path below_a_file = plain_file / "options.ini";
  const CliResult result =
      run_in_process({"settings", "--options", below_a_file.string(), "set", "SAVE.type=4"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(plain_file.string()), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST(SettingsCommand, ReadOnlyFolderFailsWithExitOneAndKeepsTheFile) {
  // Root ignores the folder's permission bits, so the write would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  TempDir dir;
  const fs::path folder = dir / "options";
  fs::create_directories(folder);
  const fs::path path = folder / "options.ini";
  ASSERT_TRUE(text::write_file_atomically(path, gbk(kFile)).ok());
  // Leaves the folder readable and searchable but not writable; the command must fail with status
  // 1, name the file, and leave its bytes as they were.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const CliResult result =
      run_in_process({"settings", "--options", path.string(), "set", "SAVE.type=4"});
  std::error_code ignored;
  // Restores write permission before the checks so TempDir can remove the folder; the error_code
  // overload keeps a failure here from throwing.
  fs::permissions(folder, fs::perms::owner_all, ignored);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(path.string()), std::string::npos) << result.err;
  EXPECT_EQ(file_bytes(path), gbk(kFile));
}

TEST(SettingsCommand, HelpListsTheKeys) {
  const CliResult result = run_in_process({"settings", "--help"});
  EXPECT_EQ(result.status, 0);
  // Keys are matched with two leading spaces and a trailing space, so a key that is only the
  // prefix of a longer one does not count.
  for (const std::string key : {"  DL_PIC.download ", "  DL_PIC.fall ", "  REPLACE.to2 ",
                                "  SAVE.type ", "  NET.proxy ", "  limits.max_page_mb "}) {
    EXPECT_NE(result.out.find(key), std::string::npos) << key;
  }
}

// Without --options the command uses the settings file of the folders the
// other commands choose: here the XDG one of the environment.
TEST(SettingsCommand, WithoutOptionsUsesTheFoldersSettingsFile) {
  // An options folder beside the binary means portable use, where that folder's settings file is
  // taken instead of the XDG one, so the test skips.
  if (fs::exists(fs::path(ZANTIRO_CLI_BIN).parent_path() / "options")) {
    GTEST_SKIP() << "this build's zantiro-cli is in portable use";
  }
  TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out.txt";
  const fs::path err = dir / "err.txt";
  // Runs the real program with HOME and XDG_CONFIG_HOME pointing into the temporary folder, so the
  // user's own settings are not touched.
  auto cli = spawn_program(ZANTIRO_CLI_BIN, {"settings", "set", "SAVE.type=4"}, out, err,
                           {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", config.string()}});
  ASSERT_TRUE(cli.started()) << cli.error();
  EXPECT_EQ(cli.wait_exit(std::chrono::seconds(60)), 0) << file_bytes(err);
  const fs::path file = config / "zantiro" / "options.ini";
  // A newly created file holds only the key that was set, in its section, with CRLF ends, and the
  // header line says it was created.
  EXPECT_EQ(file_bytes(file), "[SAVE]\r\ntype=4\r\n");
  EXPECT_EQ(first_line(file_bytes(out)), "# settings file " + file.string() + " (created)");
}

}  // namespace
}  // namespace zantiro::cli
