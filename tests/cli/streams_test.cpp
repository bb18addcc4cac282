// What zantiro-cli puts on each stream: the log and the summary (or its JSON
// object) on standard output, failed items on standard error, --quiet; a
// reader that closes standard output early; the progress line on a real
// terminal (tmux) at two widths; and addresses typed without "http://".

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
#include "store/item_list_file.h"
#include "text/text_codec.h"

namespace zantiro::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_bytes;
using testing::SandboxProcess;
using testing::TempDir;

// A sandbox of four items and a list of five: the fifth names an item the
// marketplace does not have, with a name that needs escaping in JSON.
class Streams : public ::testing::Test {
 protected:
  // The name holds double quotes, a backslash and a non-ASCII character: standard error shows it
  // as is, while the JSON failed_items entry must escape the quotes and the backslash (see
  // expected_tail).
  static constexpr const char* kGoneName = R"(gone "quoted" \ 名)";

  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>("zantiro-cli-streams");
    sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{
        "--items", "4", "--write-server-ini", (*dir_ / "server.ini").string(), "--write-list",
        (*dir_ / "list.txt").string()});
    auto list = store::import_item_list(*dir_ / "list.txt");
    list.rows.push_back({kGoneName, "", "http://127.0.0.1/item.htm?id=1", "1"});
    // An empty error string means the export worked; otherwise the setup stops here.
    ASSERT_EQ(store::export_item_list(*dir_ / "list.txt", list.rows).error, "");
    // The options file is built from CRLF text encoded by text::utf8_to_gbk, written in binary
    // mode so the bytes stay as given, and shared by every run.
    std::ofstream(*dir_ / "options.ini", std::ios::binary)
        << text::utf8_to_gbk("[DL_PIC]\r\ndownload=假\r\n[SAVE]\r\ntype=4\r\n");
  }
  // Released in the reverse order of SetUpTestSuite: the sandbox first, then the folder its files
  // were written to.
  static void TearDownTestSuite() {
    sandbox_.reset();
    dir_.reset();
  }
  // A run over the suite's list, options and server files that writes its package to `package`;
  // tests append their own flags after these.
  static std::vector<std::string> run_args(const fs::path& package) {
    return {"run",
            "--list",
            (*dir_ / "list.txt").string(),
            "--out",
            package.string(),
            "--options",
            (*dir_ / "options.ini").string(),
            "--server",
            (*dir_ / "server.ini").string()};
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<SandboxProcess> sandbox_;
};

std::unique_ptr<TempDir> Streams::dir_;
std::unique_ptr<SandboxProcess> Streams::sandbox_;

// One output mode: flags are appended to run_args, log_shown says whether log lines come before
// the summary, and json says whether the summary is a JSON object.
struct ModeCase {
  const char* name;
  std::vector<std::string> flags;
  bool log_shown;
  bool json;
};

// gtest prints a parameter with this, so only the case name appears in failure messages.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class OutputModes : public Streams, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OutputModes, FailedItemsGoToErrorAndTheSummaryComesLast) {
  const ModeCase& c = GetParam();
  TempDir out_dir("zantiro-cli-modes");
  const fs::path package = out_dir / "shop.csv";
  std::vector<std::string> args = run_args(package);
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  // Every mode ends with status 3 here, because item 5 fails while the other four succeed.
  const auto result = run_in_process(args);
  ASSERT_EQ(result.status, 3) << result.err;

  // Standard error: the one failed item, by position, id, name and reason.
  const auto errors = lines_of(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  // The whole error line must match; group 1 captures the reason, which is checked again in the
  // log line and in the JSON reason field. In the raw pattern, `\\` matches one backslash of the
  // name.
  std::smatch reason;
  ASSERT_TRUE(std::regex_match(
      errors[0], reason,
      std::regex(R"(zantiro-cli run: item 5/5 failed \(id 1, gone "quoted" \\ 名\): (.+))")))
      << errors[0];
  // The captured reason must differ from this fixed text.
  EXPECT_NE(reason[1].str(), "没有给出原因");

  const auto lines = lines_of(result.out);
  ASSERT_FALSE(lines.empty());
  // With the log shown there is more than the summary line; --quiet and -q leave exactly one line.
  EXPECT_EQ(lines.size() > 1, c.log_shown) << result.out;
  if (c.log_shown) {
    // The log's own line for item 5/5 with ID 1 must carry the same reason as standard error.
    EXPECT_NE(result.out.find("获取失败 第：5/5 个宝贝 ID：1 原因：" + reason[1].str()),
              std::string::npos)
        << result.out;
  }
  const std::string& last = lines.back();
  // In text modes "summary " occurs only once, so its first position equals its last. In JSON
  // modes it must not occur at all.
  EXPECT_EQ(result.out.find("summary "), c.json ? std::string::npos : result.out.rfind("summary "));
  const fs::path failed_list = out_dir / "shop.failed.txt";
  // The failed list sits next to the package and takes its stem: shop.csv gives shop.failed.txt.
  EXPECT_TRUE(fs::is_regular_file(failed_list));
  if (!c.json) {
    EXPECT_EQ(last, "summary total=5 succeeded=4 failed=1 not_done=0 pictures_failed=0 package=" +
                        package.string() + " failed_list=" + failed_list.string());
    return;
  }
  // The JSON fields up to elapsed_seconds, in a fixed order, are compared as a prefix because the
  // elapsed time changes from run to run.
  const std::string expected_head =
      R"({"command":"run","status":3,"total":5,"succeeded":4,"failed":1,"not_done":0,"pictures_failed":0,)"
      R"("package":")" +
      package.string() + R"(","package_written":true,"failed_list":")" + failed_list.string() +
      R"(","pictures_lost_list":null,"rescue":null,"error":null,"stopped":false,)"
      R"("skipped_lines":0,"elapsed_seconds":)";
  EXPECT_EQ(last.substr(0, expected_head.size()), expected_head) << last;
  const std::string expected_tail = R"(,"failed_items":[{"index":5,"id":"1",)"
                                    R"("name":"gone \"quoted\" \\ 名","reason":")" +
                                    reason[1].str() + R"(","kind":"platform-error"}]})";
  // This guards the substr below against a line shorter than the expected tail.
  ASSERT_GE(last.size(), expected_tail.size());
  EXPECT_EQ(last.substr(last.size() - expected_tail.size()), expected_tail) << last;
  // Only the elapsed seconds may lie between the head and the tail, with exactly three decimals,
  // e.g. 2.047.
  EXPECT_TRUE(std::regex_match(
      last.substr(expected_head.size(), last.size() - expected_head.size() - expected_tail.size()),
      std::regex(R"(\d+\.\d{3})")))
      << last;
}

// Short and long quiet flags must behave alike. QuietJson checks that --quiet removes the log but
// keeps the JSON object as the last line.
INSTANTIATE_TEST_SUITE_P(Modes, OutputModes,
                         ::testing::Values(ModeCase{"Default", {}, true, false},
                                           ModeCase{"Quiet", {"--quiet"}, false, false},
                                           ModeCase{"ShortQuiet", {"-q"}, false, false},
                                           ModeCase{"Json", {"--json"}, true, true},
                                           ModeCase{"QuietJson", {"-q", "--json"}, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The list command: an address that gives nothing is named on standard
// error, and the list of the others is still written (status 3).
TEST_F(Streams, ListNamesTheAddressThatGaveNothing) {
  TempDir out_dir("zantiro-cli-list-modes");
  const fs::path list = out_dir / "list.txt";
  // The sandbox serves the shop under the host shop1.localhost on its own port.
  const std::string shop = "http://shop1.localhost:" + std::to_string(sandbox_->port()) + "/";
  const std::string dead = "http://127.0.0.1:1/";
  const auto result =
      run_in_process({"list", "--mode", "shop", "--server", (*dir_ / "server.ini").string(),
                      "--out", list.string(), "-q", shop, dead});
  EXPECT_EQ(result.status, 3) << result.err;
  // The match is anchored, so standard error must be exactly one line: it names the failing
  // address and ends with a non-empty reason after the marker text.
  EXPECT_TRUE(std::regex_match(
      result.err, std::regex("zantiro-cli list: http://127\\.0\\.0\\.1:1/: .*原因：.+\n")))
      << result.err;
  const auto lines = lines_of(result.out);
  // Because of -q, standard output holds only the summary; rows must be 1 or more, all of them
  // from the working address.
  ASSERT_EQ(lines.size(), 1u) << result.out;
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex("summary rows=[1-9]\\d* list=" + list.string())))
      << lines[0];
  // The list written despite the failure must still read back.
  EXPECT_TRUE(store::import_item_list(list).ok());
}

// `zantiro-cli run ... | head -1`: the reader goes after the first line; the
// run goes on, writes its package and ends with the run's own status.
TEST_F(Streams, ClosedOutputPipeDoesNotEndTheRun) {
  TempDir out_dir("zantiro-cli-pipe");
  const fs::path package = out_dir / "shop.csv";
  testing::ChildOptions options;
  options.args = run_args(package);
  // Standard error goes to a file so it can be read after the exit. options.out is left empty, so
  // standard output is a pipe that read_line reads.
  options.err = out_dir / "stderr.txt";
  testing::ChildProcess cli(ZANTIRO_CLI_BIN, options);
  ASSERT_TRUE(cli.started()) << cli.error();
  const std::string first = cli.read_line(testing::scaled(60s));
  // The reading end is closed after one line, as `head -1` does, so every later write to standard
  // output meets a pipe with no reader.
  cli.close_output();
  const fs::path err_path = options.err;
  // The first line must be the log's opening line, the one that contains this fixed text.
  EXPECT_NE(first.find("目录：配置文件 "), std::string::npos) << first;
  // The status must be the run's own 3 and not a failure caused by the closed pipe; wait_exit
  // gives -1 if the child did not end in time.
  EXPECT_EQ(cli.wait_exit(60s), 3) << file_bytes(err_path);
  EXPECT_TRUE(fs::is_regular_file(package));
  EXPECT_NE(file_bytes(err_path).find("item 5/5 failed"), std::string::npos);
}

// Only the exit status of `tmux -V` counts; its output is discarded.
bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// The text is put in POSIX single quotes, and each ' becomes '\'' (close, escaped quote, reopen).
// For example, it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The output of a shell command.
std::string command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r"); pipe != nullptr) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, n);
    }
    ::pclose(pipe);
  }
  return output;
}

class ProgressOnATerminal : public Streams, public ::testing::WithParamInterface<int> {};

// A run in a tmux window of the given width, its standard output in a file:
// while it runs, the window shows its progress on exactly one line.
TEST_P(ProgressOnATerminal, StaysOnOneLineCutToTheWidth) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  const int width = GetParam();
  TempDir out_dir("zantiro-cli-tmux");
  // A sandbox of its own with 40 slow items, so the run is still going while the pane is captured.
  SandboxProcess slow({"--items", "40", "--latency-ms", "150", "--write-server-ini",
                       (out_dir / "server.ini").string(), "--write-list",
                       (out_dir / "list.txt").string()});
  // The tmux server's environment is not the test's: the folders are given
  // on the command line.
  std::string command = "env";
  // Each variable from private_home goes to `env` as one quoted NAME=VALUE argument.
  for (const auto& [name, value] : private_home(out_dir.path())) {
    command += " " + shell_quoted(name + "=" + value);
  }
  command += " " + shell_quoted(ZANTIRO_CLI_BIN);
  for (const std::string& arg :
       {std::string("run"), std::string("--list"), (out_dir / "list.txt").string(),
        std::string("--out"), (out_dir / "shop.csv").string(), std::string("--options"),
        (*dir_ / "options.ini").string(), std::string("--server"),
        (out_dir / "server.ini").string()}) {
    command += " " + shell_quoted(arg);
  }
  // Standard output goes to a file, so the pane shows only what the program writes elsewhere.
  // `sleep 30` keeps the window alive after the run so its screen can still be captured.
  command += " >" + shell_quoted((out_dir / "stdout.txt").string()) + "; sleep 30";
  // A server of its own, so no user's tmux is touched.
  const std::string tmux =
      "tmux -L " +
      shell_quoted("zantiro-test-" + std::to_string(::getpid()) + "-" + std::to_string(width)) +
      " ";
  // -d starts the session detached, and -x/-y fix the pane at `width` columns by 10 rows. The
  // whole command is passed as one quoted string, which tmux hands to a shell.
  ASSERT_EQ(std::system((tmux + "new-session -d -s run -x " + std::to_string(width) + " -y 10 " +
                         shell_quoted(command))
                            .c_str()),
            0);
  std::string capture;
  // The pane is polled until it shows a count such as "3/40 items, "; [1-9] and \b keep out 0/40
  // and counts that are part of a larger number.
  const bool shown = testing::wait_until(
      [&] {
        capture = command_output(tmux + "capture-pane -p -t run");
        return std::regex_search(capture, std::regex(R"(\b[1-9]\d*/40 items, )"));
      },
      60s);
  // The server is killed before any assertion, so a failed ASSERT, which returns at once, does not
  // leave it running.
  std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
  ASSERT_TRUE(shown) << capture;
  std::vector<std::string> shown_lines;
  // Lines made only of spaces are dropped, and exactly one line must remain, so the progress line
  // is redrawn in place rather than adding lines.
  for (const std::string& line : lines_of(capture)) {
    if (line.find_first_not_of(' ') != std::string::npos) shown_lines.push_back(line);
  }
  ASSERT_EQ(shown_lines.size(), 1u) << capture;
  const std::string& line = shown_lines[0];
  // The line must stay at most width - 1 columns. size() counts bytes, which is the same as
  // columns here because the text is ASCII.
  EXPECT_LT(static_cast<int>(line.size()), width) << line;
  const std::string full = R"(\d+/40 items, \d+ failed, \d+\.\d items/s, (\?|\d+:\d\d) left)";
  // At 120 columns the whole line fits. At 40 it is cut to exactly 39 characters, yet it still
  // starts with the item count and the failed count.
  if (width >= 60) {
    EXPECT_TRUE(std::regex_match(line, std::regex(full))) << line;
  } else {
    EXPECT_EQ(static_cast<int>(line.size()), width - 1) << line;
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d+/40 items, \d+ failed, .*)"))) << line;
  }
  // The capture is printed so the pane can be seen in the test log.
  std::cout << "capture at " << width << " columns:\n" << capture;
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgressOnATerminal, ::testing::Values(40, 120),
                         [](const auto& info) { return std::to_string(info.param) + "Columns"; });

// Addresses as users type them: without "http://", or without the closing
// "/"; the log shows the form that was used.
struct AddressCase {
  const char* name;
  // This builds the typed form of the address from the sandbox port.
  std::string (*address)(int port);
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressForms : public Streams, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressForms, ListAShopAsTyped) {
  TempDir out_dir("zantiro-cli-address");
  const fs::path list = out_dir / "list.txt";
  const auto result =
      run_in_process({"list", "--mode", "shop", "--server", (*dir_ / "server.ini").string(),
                      "--out", list.string(), GetParam().address(sandbox_->port())});
  // Every typed form must list the shop without error.
  EXPECT_EQ(result.status, 0) << result.err << result.out;
  const std::string used = "http://shop1.localhost:" + std::to_string(sandbox_->port()) + "/";
  // For a typed form that differs from the full one, the log must show the full form that was
  // actually used; the Full case skips this check.
  if (GetParam().address(sandbox_->port()) != used) {
    EXPECT_NE(result.out.find(used), std::string::npos) << result.out;
  }
  const auto file = store::import_item_list(list);
  ASSERT_TRUE(file.ok()) << file.error;
  EXPECT_FALSE(file.rows.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Typed, AddressForms,
    ::testing::Values(
        AddressCase{
            "Full",
            [](int port) { return "http://shop1.localhost:" + std::to_string(port) + "/"; }},
        AddressCase{"WithoutScheme",
                    [](int port) { return "shop1.localhost:" + std::to_string(port); }},
        AddressCase{"WithoutClosingSlash",
                    [](int port) { return "http://shop1.localhost:" + std::to_string(port); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::cli
