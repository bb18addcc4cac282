// zantiro-cli checks what it can before the first request: each mistake ends
// the command with status 1 or 2, a message that names the flag once, and not
// one request at the marketplace, as the sandbox's request counter shows.
// Also the short usage that wrong usage prints, and the overview --help.

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "cli/json_writer.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "net/http_requester.h"
#include "text/text_codec.h"

namespace zantiro::cli {
namespace {

namespace fs = std::filesystem;
using testing::SandboxProcess;
using testing::TempDir;

// Counts occurrences, overlapping ones included, because each search resumes one byte after the
// previous hit: "aa" occurs twice in "aaa". An empty part counts text.size() + 1.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The files a good run would use; a case spoils one of them.
struct Files {
  // dir must come first: the default initialisers below are built from it in declaration order, so
  // Files{path} sets dir and derives every other path from it.
  fs::path dir;
  fs::path list = dir / "list.txt";
  fs::path options = dir / "options.ini";
  fs::path server = dir / "server.ini";
  // The package sits one folder below dir, so out/ does not exist until a run creates it. The
  // no-package check relies on this.
  fs::path out = dir / "out" / "shop.csv";
  std::string shop = {};  // a shop of the sandbox, for the list command
};

// status is the expected exit status: 1 when a file check stops the run, 2 for wrong usage.
struct CheckCase {
  const char* name;
  // Spoils the files and gives the arguments after "run" or "list".
  std::vector<std::string> (*prepare)(Files& files);
  int status;
  // The flag is searched in message lines with a trailing space, so it must be followed by more
  // text on the same line.
  std::string flag;         // the flag the message names, exactly once
  std::string err_pattern;  // a regex the error text must contain
};

// Lets gtest print the case by its label in failure messages.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Reads f when called, so a prepare function must change f before calling it. A change made
// afterwards only affects the test's later checks.
std::vector<std::string> run_args(const Files& f) {
  return {"run",       "--list",           f.list.string(), "--out",          f.out.string(),
          "--options", f.options.string(), "--server",      f.server.string()};
}

// The list command in shop mode, with the shop address as its positional last argument.
std::vector<std::string> list_args(const Files& f) {
  return {"list", "--mode", "shop", "--server", f.server.string(), "--out", f.out.string(), f.shop};
}

// Settings and endpoint files are written GBK-encoded, converted from the UTF-8 literal.
void write_gbk(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text::utf8_to_gbk(text);
}

// One sandbox and one untouched server.ini and list.txt serve the whole suite. Each case works on
// copies in its own folder, so what one case spoils never reaches the next.
class Checks : public ::testing::TestWithParam<CheckCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>("zantiro-cli-checks");
    // The sandbox writes its endpoints file and a list of its three items into the suite folder.
    // SetUp copies both from there.
    sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{
        "--items", "3", "--write-server-ini", (*dir_ / "server.ini").string(), "--write-list",
        (*dir_ / "list.txt").string()});
  }
  // Stops the sandbox first, then removes the folder it wrote its files into.
  static void TearDownTestSuite() {
    sandbox_.reset();
    dir_.reset();
  }
  // case_dir_ is a fresh member for each test, so the copies land in an empty folder and copy_file
  // never meets an existing target.
  void SetUp() override {
    files_ = Files{case_dir_.path()};
    // The shop address uses a shop1.localhost host name on the sandbox's port.
    files_.shop = "http://shop1.localhost:" + std::to_string(sandbox_->port()) + "/";
    fs::copy_file(*dir_ / "server.ini", files_.server);
    fs::copy_file(*dir_ / "list.txt", files_.list);
    // A minimal settings file that sets only the save layout.
    write_gbk(files_.options, "[SAVE]\r\ntype=4\r\n");
  }
  // The requests the sandbox has answered so far (its own diagnostics left out).
  static long requests() {
    // Reads the sandbox's diagnostic counter. Only the first 64 bytes are searched, so the total
    // line must come first in the reply.
    const std::string counts =
        net::http_get(sandbox_->base_url() + "/_diag/requests").substr(0, 64);
    std::smatch total;
    // -1 marks a reply without a leading total line. The test asserts that the count taken before
    // a case is not negative.
    if (!std::regex_search(counts, total, std::regex("^total (\\d+)\n"))) return -1;
    return std::stol(total[1].str());
  }

  // Built with the fixture before SetUp runs, which fills files_ from its path.
  TempDir case_dir_{"zantiro-cli-check"};
  Files files_;
  // Static, so one sandbox outlives every case. It is created in SetUpTestSuite and released in
  // TearDownTestSuite.
  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<SandboxProcess> sandbox_;
};

std::unique_ptr<TempDir> Checks::dir_;
std::unique_ptr<SandboxProcess> Checks::sandbox_;

// Notes the request count, lets the case spoil its files and give arguments, and runs the command
// in process. It then checks the status, the error pattern, that the flag is named once, and the
// summary or its absence. It also checks that no request went out and no package exists. For
// status 1 it reruns under --json -q and compares the error field.
TEST_P(Checks, StopBeforeAnyRequestNamingTheFlag) {
  const CheckCase& c = GetParam();
  // The sandbox counts requests across the whole suite, so only the difference across this case
  // matters.
  const long before = requests();
  ASSERT_GE(before, 0);
  const std::vector<std::string> args = c.prepare(files_);
  const auto result = run_in_process(args);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_TRUE(std::regex_search(result.err, std::regex(c.err_pattern))) << result.err;
  // Every message names its flag once; the usage lines after it do not count.
  bool named = false;
  std::istringstream lines(result.err);
  for (std::string line; std::getline(lines, line);) {
    // Only lines starting with "zantiro-cli " are messages. The usage lines printed after a
    // wrong-usage error are skipped.
    if (line.rfind("zantiro-cli ", 0) != 0) continue;
    const std::size_t count = count_of(line, c.flag + " ");
    EXPECT_LE(count, 1u) << line;
    // No message line may name the flag twice, and at least one must name it exactly once.
    named = named || count == 1;
  }
  EXPECT_TRUE(named) << result.err;
  // Status 2 prints no summary on standard output.
  if (c.status == 2) {
    // Wrong usage: the usage lines on standard error say it all.
    EXPECT_EQ(result.out.find("summary "), std::string::npos) << result.out;
  } else {
    // A check that stops the run still ends the output with the summary.
    const std::vector<std::string> lines = lines_of(result.out);
    // The last stdout line is taken as the summary. Empty output gives an empty string, so the
    // checks below fail instead of indexing past the end.
    const std::string summary = lines.empty() ? std::string() : lines.back();
    // Its error is the command's last message, whichever check stopped it.
    const std::string prefix = "zantiro-cli " + args.front() + ": ";
    std::string last_message;
    for (const std::string& line : lines_of(result.err)) {
      // When several lines carry the prefix, the last one wins. The summary must end with exactly
      // that text after error=.
      if (line.starts_with(prefix)) last_message = line.substr(prefix.size());
    }
    EXPECT_TRUE(summary.starts_with("summary ")) << result.out;
    EXPECT_TRUE(summary.ends_with(" error=" + last_message)) << summary << "\n" << result.err;
  }
  // An unchanged count shows the check stopped the command before its first request to the
  // sandbox.
  EXPECT_EQ(requests(), before) << "a request went out before the check";
  // Cases that aim --out at an existing file or folder move f.out to an absent path after taking
  // their arguments, so this check looks at a path the run must not have created.
  EXPECT_FALSE(fs::exists(files_.out));
  // Usage errors stop here, so only status-1 cases get the JSON pass.
  if (c.status == 2) return;
  // Under --json -q the output is the one JSON object, with the same error.
  std::vector<std::string> json_args = args;
  // The JSON run repeats the same arguments with --json -q appended.
  json_args.insert(json_args.end(), {"--json", "-q"});
  const auto json = run_in_process(json_args);
  EXPECT_EQ(json.status, c.status) << json.err;
  const std::vector<std::string> json_lines = lines_of(json.out);
  // Quiet JSON output is a single line holding one object that begins with the command key.
  ASSERT_EQ(json_lines.size(), 1u) << json.out;
  EXPECT_TRUE(json_lines[0].starts_with(R"({"command":")")) << json_lines[0];
  EXPECT_TRUE(json_lines[0].ends_with("}")) << json_lines[0];
  std::string last_message;
  const std::string prefix = "zantiro-cli " + args.front() + ": ";
  for (const std::string& line : lines_of(json.err)) {
    if (line.starts_with(prefix)) last_message = line.substr(prefix.size());
  }
  // The error field must hold the last stderr message, escaped the way json_string escapes it, and
  // must be followed by another field.
  EXPECT_NE(json_lines[0].find(R"("error":)" + json_string(last_message) + ","), std::string::npos)
      << json_lines[0];
}

// A file where a folder must be: "<dir>/plain" is a file.
fs::path plain_file(const Files& f) {
  // Writes a small file named plain in the case folder and returns its path, so a case can append
  // names below it.
  std::ofstream(f.dir / "plain") << "x";
  return f.dir / "plain";
}

INSTANTIATE_TEST_SUITE_P(
    BeforeWorking, Checks,
    ::testing::Values(CheckCase{"OutFolderIsAFile",
                                [](Files& f) {
                                  f.out = plain_file(f) / "shop.csv";
                                  return run_args(f);
                                },
                                1, "--out", "plain is a file, not a folder\n"},
                      CheckCase{"OutDeeperBelowAFile",
                                [](Files& f) {
                                  f.out = plain_file(f) / "sub" / "shop.csv";
                                  return run_args(f);
                                },
                                1, "--out", "plain is a file, not a folder\n"},
                      CheckCase{"OutIsAFolder",
                                [](Files& f) {
                                  // The package path itself is made a folder, so the run is asked
                                  // to write its package over a directory.
                                  fs::create_directories(f.out);
                                  auto args = run_args(f);
                                  f.out = f.dir / "nothing-here";
                                  return args;
                                },
                                1, "--out", "shop\\.csv is a folder\n"},
                      // Without a "." the name would gain ".csv" and the pictures
                      // would go into the folder.
                      CheckCase{"OutIsAFolderWithoutDot",
                                [](Files& f) {
                                  fs::create_directories(f.dir / "adir");
                                  f.out = f.dir / "adir";
                                  auto args = run_args(f);
                                  // The absence check then looks at adir.csv, the name the package
                                  // would get if .csv were added.
                                  f.out = f.dir / "adir.csv";
                                  return args;
                                },
                                1, "--out", "--out \\S+/adir: \\S+/adir is a folder\n"},
                      CheckCase{"OutIsTheList",
                                [](Files& f) {
                                  f.out = f.list;
                                  auto args = run_args(f);
                                  f.out = f.dir / "nothing-here";
                                  return args;
                                },
                                2, "--out", "is the file of --list; the package would replace it"},
                      CheckCase{"OutIsTheListByAnotherName",
                                [](Files& f) {
                                  fs::create_directories(f.dir / "sub");
                                  // A symlink reached through sub/../sub names the list by another
                                  // path. The check must see that both paths lead to the same
                                  // file.
                                  fs::create_symlink(f.list, f.dir / "sub" / "link.txt");
                                  f.out = f.dir / "sub" / ".." / "sub" / "link.txt";
                                  auto args = run_args(f);
                                  f.out = f.dir / "nothing-here";
                                  return args;
                                },
                                2, "--out", "is the file of --list"},
                      CheckCase{"OutWithoutDotIsTheSettingsFile",
                                [](Files& f) {
                                  // "options" gains ".csv": the package is options.csv, so
                                  // a settings file of that name is what it would replace.
                                  f.options = f.dir / "options.csv";
                                  write_gbk(f.options, "[SAVE]\r\ntype=4\r\n");
                                  f.out = f.dir / "options";
                                  auto args = run_args(f);
                                  f.out = f.dir / "nothing-here";
                                  return args;
                                },
                                2, "--out", "is the file of --options"},
                      CheckCase{"PictureFolderIsAFile",
                                [](Files& f) {
                                  // A file named shop beside the package blocks out/shop, the
                                  // picture folder the run derives from shop.csv by dropping the
                                  // extension.
                                  fs::create_directories(f.out.parent_path());
                                  std::ofstream(f.out.parent_path() / "shop") << "x";
                                  return run_args(f);
                                },
                                1, "--out", "a file is in the way of the folder \\S+/out/shop\n"},
                      CheckCase{"ListMissing",
                                [](Files& f) {
                                  f.list = f.dir / "no-list.txt";
                                  return run_args(f);
                                },
                                2, "--list", "--list \\S+/no-list\\.txt: no such file\n"},
                      CheckCase{"ListWithoutItemsCountsItsSkippedLines",
                                [](Files& f) {
                                  // Neither line is an item line, so the list holds no items. The
                                  // message counts both skipped lines before saying so.
                                  write_gbk(f.list, "one||two\r\nthree\r\n");
                                  return run_args(f);
                                },
                                1, "--list", "2 line\\(s\\) skipped(.|\n)*holds no item\n"},
                      CheckCase{"SettingsFileUnreadable",
                                [](Files& f) {
                                  // A folder in place of the settings file exists but cannot be
                                  // read, which gives status 1. A missing settings file is wrong
                                  // usage and gives status 2.
                                  fs::remove(f.options);
                                  fs::create_directories(f.options);
                                  return run_args(f);
                                },
                                1, "--options", "--options \\S+/options\\.ini: .+\n"},
                      CheckCase{"SettingsFileMissing",
                                [](Files& f) {
                                  f.options = f.dir / "typo.ini";
                                  return run_args(f);
                                },
                                2, "--options", "--options \\S+/typo\\.ini: no such file\n"},
                      CheckCase{"EndpointsWithoutServerSection",
                                [](Files& f) {
                                  // The key sits under [servers], so the [server] section the
                                  // check expects is absent.
                                  write_gbk(f.server, "[servers]\r\ngateway=127.0.0.1:1\r\n");
                                  return run_args(f);
                                },
                                1, "--server", "--server \\S+/server\\.ini: .*\\[server\\]"},
                      CheckCase{"EndpointsWithUnknownKey",
                                [](Files& f) {
                                  // A misspelt key in the right section must be named in the
                                  // message.
                                  write_gbk(f.server, "[server]\r\ngatway=127.0.0.1:1\r\n");
                                  return run_args(f);
                                },
                                1, "--server", "--server \\S+/server\\.ini: .*gatway"},
                      CheckCase{"FlagTwice",
                                [](Files& f) {
                                  auto args = run_args(f);
                                  // Repeating --list is wrong usage even with the same value.
                                  args.insert(args.end(), {"--list", f.list.string()});
                                  return args;
                                },
                                2, "--list", "--list given twice\n"},
                      CheckCase{"ListCommandOutFolderIsAFile",
                                [](Files& f) {
                                  f.out = plain_file(f) / "list.txt";
                                  return list_args(f);
                                },
                                1, "--out", "plain is a file, not a folder\n"},
                      CheckCase{"ListCommandOutIsTheEndpointsFile",
                                [](Files& f) {
                                  // The list command must not write its output over the endpoints
                                  // file it reads.
                                  f.out = f.server;
                                  auto args = list_args(f);
                                  f.out = f.dir / "nothing-here";
                                  return args;
                                },
                                2, "--out", "is the file of --server; the list would replace it"},
                      CheckCase{"ListCommandEndpointsUnknownKey",
                                [](Files& f) {
                                  write_gbk(f.server, "[server]\r\nitem_hots=127.0.0.1:1\r\n");
                                  return list_args(f);
                                },
                                1, "--server", "item_hots"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counter the cases rely on does count: the same files, unspoilt, bring
// requests.
TEST_F(Checks, AGoodRunIsCounted) {
  // Tests the counter itself: the same untouched files make a run that does reach the sandbox.
  // This shows an unchanged count in the cases is meaningful.
  const long before = requests();
  const auto result = run_in_process(run_args(files_));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_GT(requests(), before);
}

// first_line is the exact first line of standard error. args may be empty.
struct ShortUsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string first_line;
};

void PrintTo(const ShortUsageCase& c, std::ostream* os) { *os << c.name; }

class ShortUsage : public ::testing::TestWithParam<ShortUsageCase> {};

// Wrong usage exits 2 with nothing on standard output and three to six lines on standard error.
// Those are the error, a line starting "usage: zantiro-cli ", possibly more usage lines, and
// finally the pointer to --help.
TEST_P(ShortUsage, NamesEveryMissingFlagInAFewLines) {
  const auto result = run_in_process(GetParam().args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  std::vector<std::string> lines;
  std::istringstream in(result.err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u) << result.err;
  EXPECT_LE(lines.size(), 6u) << result.err;
  EXPECT_EQ(lines.front(), GetParam().first_line);
  EXPECT_EQ(lines[1].rfind("usage: zantiro-cli ", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back(), "see `zantiro-cli --help`");
}

// All missing flags are named on one comma-separated line in the order shown. ADDRESS stands for
// the list command's positional argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortUsage,
    ::testing::Values(
        ShortUsageCase{"NoArguments", {}, "zantiro-cli: missing command"},
        ShortUsageCase{
            "UnknownCommand", {"frobnicate"}, "zantiro-cli: unknown command 'frobnicate'"},
        ShortUsageCase{"RunAlone", {"run"}, "zantiro-cli run: missing --list, --out"},
        ShortUsageCase{
            "RunWithoutOut", {"run", "--list", "l.txt"}, "zantiro-cli run: missing --out"},
        ShortUsageCase{"ListAlone", {"list"}, "zantiro-cli list: missing --mode, --out, ADDRESS"},
        ShortUsageCase{"ListWithoutAddress",
                       {"list", "--mode", "shop", "--out", "l.txt"},
                       "zantiro-cli list: missing ADDRESS"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row is searched as a substring of the help text. Leading newlines and two-space indents tie
// a row to the start of a line, and trailing newlines tie it to the end.
TEST(Help, ListsTheExitStatusesAndTheSettingsCommand) {
  const auto help = run_in_process({"--help"});
  ASSERT_EQ(help.status, 0);
  for (const std::string_view row :
       {"\n  0    the package", "\n  3    it was written, but some items failed",
        "\n  1    nothing was written\n", "\n  2    wrong usage", "\n  130  stopped by Ctrl-C\n",
        "\n  settings  show or change the settings file\n", "-q/--quiet", "--json",
        "\nSettings keys (zantiro-cli settings show; settings set SECTION.KEY=VALUE):\n",
        "  SAVE.type "}) {
    // Prints the row that was not found, so a failure shows which entry is absent from the help.
    EXPECT_NE(help.out.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace zantiro::cli
