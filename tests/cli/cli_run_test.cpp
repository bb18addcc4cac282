// zantiro-cli: usage errors, the credential failure, a full run in-process,
// and the built program end to end (a full run and Ctrl-C).

#include "cli/cli_app.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "common/file_bytes.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "run/failure_list.h"
#include "store/item_list_file.h"
#include "text/text_codec.h"

namespace zantiro::cli {
namespace {

using namespace std::chrono_literals;
using testing::file_bytes;
using testing::SandboxProcess;
using testing::TempDir;

// Trailing newlines are stripped first, so the last non-empty line comes back: "a\nsummary x\n\n"
// gives "summary x". Text with no newline comes back whole, and empty text gives "". The tests use
// it to pick the summary line off standard output.
std::string last_line(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const auto newline = trimmed.rfind('\n');
  return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

// A settings file in GBK, as the window writes it.
void write_options(const std::filesystem::path& path, const std::string& type) {
  // Every line ends in CRLF and the SAVE.type value is spliced in last, so `type` must not carry
  // its own line ending; CliRun passes "4".
  const std::string text =
      "[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n"
      "[PR_INFO]\r\np_type=假\r\nn_type=假\r\nprice=100\r\nprice_num=0\r\n"
      "num=100\r\n[SAVE]\r\ntype=" +
      type + "\r\n";
  // Binary mode keeps the CRLF pairs as written. The temporary stream closes at the end of the
  // statement, so the file is complete before the function returns.
  std::ofstream(path, std::ios::binary) << text::utf8_to_gbk(text);
}

// One wrong command line and the text its standard error must contain.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string err_contains;
};

// Makes gtest print only the case name in messages instead of the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CliUsage : public ::testing::TestWithParam<UsageCase> {};

// Every usage error must exit with status 2, name the problem on standard error and leave standard
// output empty.
TEST_P(CliUsage, WrongUsageExitsTwo) {
  const auto result = run_in_process(GetParam().args);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(GetParam().err_contains), std::string::npos) << result.err;
  EXPECT_TRUE(result.out.empty());
}

// The last lambda names each instance after `name`, so names must stay unique and valid
// identifiers. The expected text for RetryOfTheSettingsFile is built from the test's working
// directory, because the program reports the relative "o.ini" as an absolute path.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsage,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "missing command"},
        UsageCase{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
        UsageCase{"RunWithoutList", {"run", "--out", "p.csv"}, "missing --list"},
        UsageCase{"RunWithoutOut", {"run", "--list", "l.txt"}, "missing --out"},
        UsageCase{"FlagWithoutValue", {"run", "--list"}, "missing value for --list"},
        UsageCase{"UnknownFlag",
                  {"run", "--list", "l", "--out", "o", "--fast"},
                  "unknown argument '--fast'"},
        UsageCase{"BadTimeout",
                  {"run", "--list", "l", "--out", "o", "--timeout", "0"},
                  "bad value for --timeout: 0"},
        UsageCase{"MissingOptionsFile",
                  {"run", "--list", "l", "--out", "o", "--options", "/nonexistent/options.ini"},
                  "--options /nonexistent/options.ini: no such file"},
        UsageCase{
            "FlagGivenTwice", {"run", "--list", "l", "--out", "o", "--out=p"}, "--out given twice"},
        UsageCase{"SwitchGivenTwice",
                  {"run", "--list", "l", "--out", "o", "-q", "--quiet"},
                  "--quiet given twice"},
        UsageCase{"FreshStillNeedsAList", {"run", "--fresh", "--out", "o"}, "missing --list"},
        UsageCase{
            "RetryWithoutPackage", {"run", "--retry-failed"}, "missing value for --retry-failed"},
        UsageCase{"RetryWithAList",
                  {"run", "--retry-failed", "p.csv", "--list", "l"},
                  "--list cannot be given with --retry-failed"},
        UsageCase{"RetryWithAnOut",
                  {"run", "--out", "o.csv", "--retry-failed", "p.csv"},
                  "--out cannot be given with --retry-failed"},
        UsageCase{"RetryAndResume",
                  {"run", "--retry-failed", "p.csv", "--resume"},
                  "--resume and --retry-failed cannot be given together"},
        UsageCase{"RetryOfTheSettingsFile",
                  {"run", "--retry-failed", "o.ini", "--options", "o.ini"},
                  "--retry-failed " + (std::filesystem::current_path() / "o.ini").string() +
                      " is the file of --options"},
        UsageCase{"RetryOfAMissingPackage",
                  {"run", "--retry-failed", "/nonexistent/shop.csv"},
                  "--retry-failed /nonexistent/shop.csv: no such file"},
        UsageCase{"ResumeWithoutOut", {"run", "--resume"}, "missing --out"},
        UsageCase{"ResumeAndFresh",
                  {"run", "--resume", "--out", "o", "--fresh"},
                  "--resume and --fresh cannot be given together"},
        UsageCase{"ResumeWithAList",
                  {"run", "--resume", "--out", "o", "--list", "l"},
                  "--list cannot be given with --resume"},
        UsageCase{"ResumeGivenTwice",
                  {"run", "--resume", "--out", "o", "--resume"},
                  "--resume given twice"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both the top-level --help and run --help must exit 0 and print the usage to standard output. The
// second search also pins the wrapped summary line and its 12-space indent.
TEST(Cli, HelpDescribesTheRunCommand) {
  for (const auto& args : {std::vector<std::string>{"--help"}, {"run", "--help"}}) {
    const auto result = run_in_process(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("zantiro-cli run --list LIST.txt --out PACKAGE.csv"),
              std::string::npos);
    EXPECT_NE(result.out.find("summary total=N succeeded=S failed=F not_done=D pictures_failed=P\n"
                              "            package=PATH"),
              std::string::npos);
  }
}

// A sandbox with its endpoints and list files and a settings file beside them.
class CliRun : public ::testing::Test {
 protected:
  // The sandbox is asked to write its endpoints file and item list into the temp folder, and a
  // valid settings file with type 4 is written beside them. It must run before run_args is used,
  // since run_args names exactly these files.
  void start_market(std::vector<std::string> args) {
    args.insert(args.end(), {"--write-server-ini", (dir_ / "server.ini").string(), "--write-list",
                             (dir_ / "list.txt").string()});
    sandbox_ = std::make_unique<SandboxProcess>(args);
    write_options(dir_ / "options.ini", "4");
  }
  // package_ is read at call time, so a test that changes package_ must do so before calling this.
  std::vector<std::string> run_args() const {
    return {"run",
            "--list",
            (dir_ / "list.txt").string(),
            "--out",
            package_.string(),
            "--options",
            (dir_ / "options.ini").string(),
            "--server",
            (dir_ / "server.ini").string()};
  }

  // Declared before package_ because package_'s initializer reads dir_; members initialize in
  // declaration order.
  TempDir dir_{"zantiro-cli"};
  // The fixture does not create "out"; in FullRunInProcessWritesThePackage the run itself has to.
  std::filesystem::path package_ = dir_ / "out" / "shop.csv";
  // Null until start_market; the sandbox lives as long as the fixture.
  std::unique_ptr<SandboxProcess> sandbox_;
};

// Why no credential could be loaded, after the fixed message: the address
// tried and the reason.
struct CredentialCase {
  const char* name;
  // Extra flags for the sandbox, on top of those start_market adds.
  std::vector<std::string> sandbox_args;
  bool dead_port;  // the endpoints file points the vendor server at a closed port
  // A regex fragment matched right after the address and file name, at the end of both the error
  // line and the summary.
  std::string reason_pattern;
};

void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }

// Combines the CliRun fixture with a CredentialCase parameter.
class CliCredentials : public CliRun, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(CliCredentials, FailedLoadSaysWhereAndWhy) {
  const CredentialCase& c = GetParam();
  start_market(c.sandbox_args);
  std::string vendor = sandbox_->base_url();
  // Only the vendor_api line is rewritten; group 1 keeps the key and the port becomes 1. `vendor`
  // is updated too, so the expected address follows. If the file had no such line, nothing would
  // change and the address check would fail.
  if (c.dead_port) {
    // The same file with the vendor server moved to a port where nothing listens.
    const std::string text = file_bytes(dir_ / "server.ini");
    vendor = "http://127.0.0.1:1";
    std::ofstream(dir_ / "server.ini", std::ios::binary) << std::regex_replace(
        text, std::regex(R"((vendor_api=)http://127\.0\.0\.1:\d+)"), "$1" + vendor);
  }
  const auto result = run_in_process(run_args());
  EXPECT_EQ(result.status, 1);
  const std::string address = std::regex_replace(vendor, std::regex(R"([.])"), R"(\.)");
  // regex_match covers the whole of standard error: exactly the fixed message line, then the
  // program's line. \S* allows any path before app3.xml.
  EXPECT_TRUE(std::regex_match(result.err,
                               std::regex("预定信息 加载失败，请重新启动--\n"
                                          "zantiro-cli run: no credentials from " +
                                          address + "/\\S*app3\\.xml: " + c.reason_pattern + "\n")))
      << result.err;
  // Only the folders were logged, then the summary that says nothing was done and why.
  const auto lines = lines_after_folders(result.out);
  // ASSERT, so lines[0] below is only read when it exists.
  ASSERT_EQ(lines.size(), 1u) << result.out;
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("summary total=0 succeeded=0 failed=0 not_done=0 pictures_failed=0 "
                           "package=\\S+ error=no credentials from " +
                           address + "/\\S*app3\\.xml: " + c.reason_pattern)))
      << lines[0];
  // A run that never got credentials leaves no package behind.
  EXPECT_FALSE(std::filesystem::exists(package_));
}

// EmptyDocument has the sandbox serve zero credentials; NothingListens keeps the credentials but
// uses the closed-port endpoints file.
INSTANTIATE_TEST_SUITE_P(
    Loads, CliCredentials,
    ::testing::Values(CredentialCase{"EmptyDocument",
                                     {"--items", "3", "--credentials", "0"},
                                     false,
                                     "文件中没有App信息"},
                      CredentialCase{"NothingListens", {"--items", "3"}, true, "连接失败"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values of the settings file that break their rules are named once at the
// start, on standard error and in the log, and the run goes on without them:
// the prices of a -50 % adjustment stay as fetched.
TEST_F(CliRun, SettingsOutsideTheirRulesAreNamedOnceAndNotUsed) {
  start_market({"--items", "3"});
  // This replaces the valid file start_market wrote. download=maybe and price=-50 break their
  // rules, and several keys are left out entirely.
  std::ofstream(dir_ / "options.ini", std::ios::binary) << text::utf8_to_gbk(
      "[DL_PIC]\r\ndownload=maybe\r\nfall=3\r\n[PR_INFO]\r\np_type=1\r\nprice=-50\r\n"
      "[SAVE]\r\ntype=4\r\n");
  const auto result = run_in_process(run_args());
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string file = (dir_ / "options.ini").string();
  // Exact equality: the two complaints, in file order, and nothing else on standard error.
  EXPECT_EQ(result.err,
            "zantiro-cli run: the settings file " + file +
                ": DL_PIC.download=maybe breaks its rule (真 or 假 (true/false and 1/0 are taken "
                "too)): counts as 假\n"
                "zantiro-cli run: the settings file " +
                file +
                ": PR_INFO.price=-50 breaks its rule (a number above 0 and at most 1000): prices "
                "stay as they are\n");
  // Counts log lines ending in the combined message; it must appear exactly once.
  std::size_t logged = 0;
  for (const std::string& line : lines_of(result.out)) {
    if (line.ends_with("  设置文件中有无效的值：DL_PIC.download=maybe（按 假 处理）；"
                       "PR_INFO.price=-50（价格保持不变）")) {
      ++logged;
    }
  }
  EXPECT_EQ(logged, 1u) << result.out;
  // No ",-" in the decoded package means no field begins with a minus sign, so the -50 %
  // adjustment was not applied.
  EXPECT_EQ(text::gbk_to_utf8(file_bytes(package_)).find(",-"), std::string::npos)
      << "a negative number in the package";
}

TEST_F(CliRun, FullRunInProcessWritesThePackage) {
  start_market({"--items", "12"});
  const auto result = run_in_process(run_args());
  EXPECT_EQ(result.status, 0) << result.err;
  // 12 items in the sandbox give 12 successes, and the summary ends with the exact package path
  // given by --out.
  EXPECT_EQ(
      last_line(result.out),
      "summary total=12 succeeded=12 failed=0 not_done=0 pictures_failed=0 package=" + package_.string());
  // Log lines are printed without their carriage return.
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
  EXPECT_NE(result.out.find(" 文件写成功！\n"), std::string::npos);
  // type=4: the 4.x header and the 4.x lines.
  const std::string package = text::gbk_to_utf8(file_bytes(package_));
  // rfind with position 0 is a starts-with test on the header that type 4 selects.
  EXPECT_EQ(package.rfind("宝贝名称,宝贝类目,店铺类目,", 0), 0u);
  // The picture folder takes the package's name without .csv and sits beside it.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "out" / "shop"));
}

// What a run leaves on disk and how it ends, for runs that do not simply succeed.
struct OutcomeCase {
  const char* name;
  std::vector<std::string> sandbox_args;
  // Prepares the output folder (dir, package path) before the run.
  void (*prepare)(const std::filesystem::path& dir, const std::filesystem::path& package);
  // Set before run_args is built, so it becomes the --out value.
  std::string out_argument;  // relative to the temp folder; empty: out/shop.csv
  int status;
  std::string summary_pattern;  // the summary line, as a regex; empty: no summary line
  // Empty accepts any standard error, since find("") is 0.
  std::string err_contains;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

// One item more in the list than the market holds: it fails.
void add_gone_item(const std::filesystem::path& dir, const std::filesystem::path&) {
  // The extra row is a fifth item the sandbox cannot serve, so it fails. The ASSERT inside a void
  // helper returns only from the helper; the failure still counts against the test.
  auto list = store::import_item_list(dir / "list.txt");
  list.rows.push_back({"gone", "", "http://127.0.0.1/item.htm?id=1", "1"});
  ASSERT_EQ(store::export_item_list(dir / "list.txt", list.rows).error, "");
}
void old_package(const std::filesystem::path&, const std::filesystem::path& package) {
  // Puts "old" where the package goes; the test later checks it is untouched.
  std::ofstream(package, std::ios::binary) << "old";
}
void folder_in_the_way(const std::filesystem::path&, const std::filesystem::path& package) {
  // A directory at the package path itself.
  std::filesystem::create_directories(package);
}
void file_in_the_way(const std::filesystem::path& dir, const std::filesystem::path&) {
  // A plain file where the picture folder "out/shop" would go. It relies on "out" being created
  // before prepare runs.
  std::ofstream(dir / "out" / "shop") << "x";
}

class CliOutcome : public CliRun, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CliOutcome, ExitStatusSummaryAndFilesTellTheTruth) {
  const OutcomeCase& c = GetParam();
  start_market(c.sandbox_args);
  // Created before prepare, because every helper writes into "out".
  std::filesystem::create_directories(dir_ / "out");
  if (!c.out_argument.empty()) package_ = dir_ / c.out_argument;
  // Runs before run_args, so both the helpers and --out see the overridden package_.
  if (c.prepare != nullptr) c.prepare(dir_.path(), package_);
  std::vector<std::string> args = run_args();
  const auto result = run_in_process(args);
  EXPECT_EQ(result.status, c.status) << result.err;
  // Without a pattern, no "summary " may appear anywhere on standard output.
  if (c.summary_pattern.empty()) {
    EXPECT_EQ(result.out.find("summary "), std::string::npos) << result.out;
  } else {
    EXPECT_TRUE(std::regex_match(last_line(result.out), std::regex(c.summary_pattern)))
        << last_line(result.out);
  }
  EXPECT_NE(result.err.find(c.err_contains), std::string::npos) << result.err;
  // What the summary names is on disk.
  std::smatch match;
  const std::string summary = last_line(result.out);
  // If the summary names a rescue copy, that file must exist.
  if (std::regex_search(summary, match, std::regex(" rescue=(\\S+)"))) {
    EXPECT_TRUE(std::filesystem::is_regular_file(match[1].str())) << match[1];
  }
  // The items that lost pictures, each with its address and every lost picture.
  if (std::regex_search(summary, match, std::regex(" pictures_lost_list=(\\S+)"))) {
    // The lost-pictures list must parse and name at least one item, each with an address and a
    // reason carrying the picture fragment.
    const run::FailureList::Read lost = run::FailureList::read(match[1].str());
    ASSERT_TRUE(lost.ok()) << lost.error;
    EXPECT_FALSE(lost.failures.empty());
    for (const model::FailedItem& item : lost.failures) {
      EXPECT_FALSE(item.row.address.empty()) << item.row.id;
      EXPECT_NE(item.reason.find("宝贝主图数据 1/"), std::string::npos) << item.reason;
    }
  }
  if (c.prepare == old_package) {
    EXPECT_EQ(file_bytes(package_), "old");
  }
}

// Any counts, followed by a space; the Outcome and rescue patterns use it as their prefix.
const std::string kCounts =
    R"(summary total=\d+ succeeded=\d+ failed=\d+ not_done=\d+ pictures_failed=\d+ )";

// The \1 backreference makes each failed_list, pictures_lost_list or error path share the
// package's folder. Exit 3 marks a written package with failures, 1 a run that wrote none, and 0
// full success. FailedItemExitsThree expects total=5: four sandbox items plus the gone row.
// NameWithoutExtensionGainsCsv passes "out/shop" and expects shop.csv in the summary.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliOutcome,
    ::testing::Values(
        OutcomeCase{
            "FailedItemExitsThree",
            {"--items", "4"},
            add_gone_item,
            "",
            3,
            R"(summary total=5 succeeded=4 failed=1 not_done=0 pictures_failed=0 package=(\S+)shop\.csv )"
            R"(failed_list=\1shop\.failed\.txt)",
            ""},
        OutcomeCase{"LostPicturesExitThree",
                    {"--items", "3", "--empty-pictures-rate", "1"},
                    nullptr,
                    "",
                    3,
                    R"(summary total=3 succeeded=3 failed=0 not_done=0 pictures_failed=[1-9]\d* )"
                    R"(package=(\S+)shop\.csv pictures_lost_list=\1shop\.pictures-lost\.txt)",
                    ""},
        OutcomeCase{"NothingSucceededKeepsTheOldPackage",
                    {"--items", "3", "--error-all"},
                    old_package,
                    "",
                    1,
                    kCounts + R"(package=(\S+)shop\.csv failed_list=\1shop\.failed\.txt )"
                              R"(error=没有宝贝下载成功，数据包没有写入)",
                    ""},
        OutcomeCase{"PackageIsAFolderDoesNotStart",
                    {"--items", "3"},
                    folder_in_the_way,
                    "",
                    1,
                    kCounts + R"(package=(\S+)/out/shop\.csv error=--out \1/out/shop\.csv: )"
                              R"(\1/out/shop\.csv is a folder)",
                    "/out/shop.csv is a folder\n"},
        OutcomeCase{"PictureFolderBlockedDoesNotStart",
                    {"--items", "3"},
                    file_in_the_way,
                    "",
                    1,
                    kCounts + R"(package=\S+ error=--out \S+: a file is in the way of the )"
                              R"(folder \S+/out/shop)",
                    "a file is in the way of the folder "},
        OutcomeCase{
            "NameWithoutExtensionGainsCsv",
            {"--items", "2"},
            nullptr,
            "out/shop",
            0,
            R"(summary total=2 succeeded=2 failed=0 not_done=0 pictures_failed=0 package=\S+/out/shop\.csv)",
            ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A package path that was free when the run was checked but is blocked by
// the time the package is written: the lines go to a rescue copy.
TEST_F(CliRun, PackageBlockedDuringTheRunIsRescued) {
  // A 300 ms latency per answer leaves time to block the package path after the run has started
  // but before it writes.
  start_market({"--items", "3", "--latency-ms", "300"});
  CliResult result;
  // The thread writes `result`; it is read only after join, which makes the write visible.
  std::thread run([&] { result = run_in_process(run_args()); });
  // The picture folder appears when the run starts, long before its first answer.
  const bool started = testing::wait_until(
      [&] { return std::filesystem::is_directory(dir_ / "out" / "shop"); }, 20s);
  // The directory is created whether or not the wait succeeded. Joining before any ASSERT keeps
  // the thread from outliving `result`.
  std::filesystem::create_directories(package_);
  run.join();
  ASSERT_TRUE(started) << result.err;
  EXPECT_EQ(result.status, 1) << result.err;
  std::smatch match;
  const std::string summary = last_line(result.out);
  // The rescue file sits beside the package, named with an 8-digit and a 6-digit stamp. Group 1
  // captures its path for the file check.
  ASSERT_TRUE(std::regex_match(
      summary, match,
      std::regex(
          kCounts +
          R"(package=\S+/out/shop\.csv rescue=(\S+/out/shop\.rescue-\d{8}-\d{6}\.csv) error=.+)")))
      << summary;
  EXPECT_TRUE(std::filesystem::is_regular_file(match[1].str())) << match[1];
}

testing::ChildProcess spawn_cli(const std::vector<std::string>& args,
                                const std::filesystem::path& out,
                                const std::filesystem::path& err) {
  // Starts the built binary with standard output and standard error sent to the two files.
  return spawn_program(ZANTIRO_CLI_BIN, args, out, err);
}

TEST_F(CliRun, BuiltProgramRunsEndToEnd) {
  start_market({"--items", "8"});
  auto cli = spawn_cli(run_args(), dir_ / "stdout.txt", dir_ / "stderr.txt");
  ASSERT_TRUE(cli.started()) << cli.error();
  // Allows the real process up to 60 s; standard error is shown on failure.
  EXPECT_EQ(cli.wait_exit(60s), 0) << file_bytes(dir_ / "stderr.txt");
  EXPECT_EQ(last_line(file_bytes(dir_ / "stdout.txt")),
            "summary total=8 succeeded=8 failed=0 not_done=0 pictures_failed=0 package=" +
                package_.string());
  // Standard error is no terminal here: no progress line.
  EXPECT_EQ(file_bytes(dir_ / "stderr.txt"), "");
}

TEST_F(CliRun, InterruptStopsTheRunAndWritesNothing) {
  // 60 items at 100 ms each keep the run busy long enough to interrupt it mid-download.
  start_market({"--items", "60", "--latency-ms", "100"});
  auto cli = spawn_cli(run_args(), dir_ / "stdout.txt", dir_ / "stderr.txt");
  ASSERT_TRUE(cli.started()) << cli.error();
  // Polls the redirected standard output until the run logs its download start, up to 20 s.
  const bool started = testing::wait_until(
      [&] { return file_bytes(dir_ / "stdout.txt").find("开始下载") != std::string::npos; }, 20s);
  // Sent even if the wait timed out, so the child does not run on; `started` is checked only
  // afterwards.
  cli.interrupt();
  EXPECT_TRUE(started) << file_bytes(dir_ / "stdout.txt");
  // The process must end within 10 s with status 130.
  EXPECT_EQ(cli.wait_exit(10s), 130);
  const std::string out = file_bytes(dir_ / "stdout.txt");
  // The summary still reports all 60 listed items as the total.
  EXPECT_NE(last_line(out).find("summary total=60 "), std::string::npos) << out;
  EXPECT_NE(last_line(out).find(" error=已停止，数据包没有写入"), std::string::npos);
  // No file-writing log line appears, and no package exists.
  EXPECT_EQ(out.find("正在写文件"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(package_));
}

}  // namespace
}  // namespace zantiro::cli
