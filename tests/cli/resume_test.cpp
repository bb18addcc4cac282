// zantiro-cli after a run that did not get everything: retrying the failed
// items into the same package, and taking up a run that was stopped or killed
// (SIGKILL at random points) until every item is in the package exactly once.
// The built program runs against a sandbox, with its own XDG folders so the
// journals it keeps are this test's alone.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "common/file_bytes.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "net/http_requester.h"
#include "store/item_list_file.h"
#include "text/text_codec.h"

namespace zantiro::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_bytes;
using testing::SandboxProcess;
using testing::TempDir;

// The records of a CSV text: quoted fields may hold commas, doubled quotes
// and line breaks; records end with CR LF or LF.
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    any = true;
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

// How many data lines of the package hold each item id, read from the
// header's "数字ID" column. A package that does not parse fails the test.
std::map<std::string, int> package_ids(const fs::path& package) {
  std::map<std::string, int> ids;
  const auto records = csv_records(text::gbk_to_utf8(file_bytes(package)));
  EXPECT_FALSE(records.empty()) << package;
  if (records.empty()) return ids;
  const auto& header = records.front();
  const auto column = std::find(header.begin(), header.end(), "数字ID");
  EXPECT_NE(column, header.end()) << "no 数字ID column";
  if (column == header.end()) return ids;
  const auto at = static_cast<std::size_t>(column - header.begin());
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].size(), header.size()) << "line " << i + 1 << " of " << package;
    if (records[i].size() > at) ++ids[records[i][at]];
  }
  return ids;
}

std::map<std::string, int> once_each(const std::vector<model::ItemRow>& rows) {
  std::map<std::string, int> ids;
  for (const auto& row : rows) ids[row.id] = 1;
  return ids;
}

// A settings file in GBK: layout 4.x, pictures downloaded.
void write_options(const fs::path& path) {
  std::ofstream(path, std::ios::binary) << text::utf8_to_gbk(
      "[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n[SAVE]\r\ntype=4\r\n");
}

// The items a run's log says it finished (the run's closing line, which
// counts successes, is none of them).
std::size_t items_done(const std::string& out) {
  std::size_t count = 0;
  for (const std::string& line : lines_of(out)) {
    if (line.find("个宝贝 下载完成！") != std::string::npos &&
        line.find("成功：") == std::string::npos) {
      ++count;
    }
  }
  return count;
}

class CliResume : public ::testing::Test {
 protected:
  // A sandbox whose item list is list.txt and whose endpoints are `server`.
  std::unique_ptr<SandboxProcess> start_market(std::vector<std::string> args,
                                               const std::string& server = "server.ini") {
    args.insert(args.end(), {"--write-server-ini", (dir_ / server).string(), "--write-list",
                             (dir_ / "list.txt").string()});
    auto market = std::make_unique<SandboxProcess>(args);
    write_options(dir_ / options_name_);
    return market;
  }
  std::vector<model::ItemRow> list_rows() const {
    const auto list = store::import_item_list(dir_ / "list.txt");
    EXPECT_TRUE(list.ok()) << list.error;
    return list.rows;
  }
  std::vector<std::string> common_args(const std::string& server = "server.ini") const {
    return {"--options", (dir_ / options_name_).string(), "--server", (dir_ / server).string()};
  }
  std::vector<std::string> args(std::vector<std::string> head,
                                const std::string& server = "server.ini") const {
    const auto tail = common_args(server);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
  std::vector<std::string> list_run(std::vector<std::string> extra = {}) const {
    auto a = args({"run", "--list", (dir_ / "list.txt").string(), "--out", package_.string()});
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  std::vector<std::string> resume_run() const {
    return args({"run", "--resume", "--out", package_.string()});
  }

  testing::ChildProcess spawn(const std::vector<std::string>& a,
                              const fs::path& program = ZANTIRO_CLI_BIN) {
    ++runs_;
    return spawn_program(program, a, out_path(), err_path(),
                         {{"XDG_CONFIG_HOME", (dir_ / "xdg-config").string()},
                          {"XDG_CACHE_HOME", (dir_ / "xdg-cache").string()},
                          {"XDG_DATA_HOME", (dir_ / "xdg-data").string()}});
  }
  // The whole run of the program, within a wide bound.
  CliResult run(const std::vector<std::string>& a, const fs::path& program = ZANTIRO_CLI_BIN) {
    auto cli = spawn(a, program);
    CliResult result;
    EXPECT_TRUE(cli.started()) << cli.error();
    if (!cli.started()) return result;
    result.status = cli.wait_exit(120s);
    result.out = file_bytes(out_path());
    result.err = file_bytes(err_path());
    return result;
  }
  // Starts the list's run and stops it with Ctrl-C once `items` are done.
  void interrupt_list_run_after(std::size_t items) {
    auto cli = spawn(list_run());
    ASSERT_TRUE(cli.started()) << cli.error();
    const bool progressed =
        testing::wait_until([&] { return items_done(file_bytes(out_path())) >= items; }, 60s);
    cli.interrupt();
    ASSERT_TRUE(progressed) << file_bytes(out_path());
    ASSERT_EQ(cli.wait_exit(20s), 130) << file_bytes(err_path());
  }
  fs::path out_path() const { return dir_ / ("stdout" + std::to_string(runs_) + ".txt"); }
  fs::path err_path() const { return dir_ / ("stderr" + std::to_string(runs_) + ".txt"); }

  // The files in the journal folder of the working-files folder the last
  // run's log named.
  std::vector<fs::path> journals() const {
    std::smatch match;
    const std::string out = file_bytes(out_path());
    std::vector<fs::path> files;
    if (!std::regex_search(out, match, std::regex("工作文件目录 (\\S+)，另存数据目录"))) {
      ADD_FAILURE() << "no working-files folder in the log:\n" << out;
      return files;
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(match[1].str()) / "journal", error)) {
      files.push_back(entry.path());
    }
    return files;
  }

  TempDir dir_{"zantiro-cli-resume"};
  fs::path package_ = dir_ / "out" / "shop.csv";
  std::string options_name_ = "options.ini";
  int runs_ = 0;
};

// Items the marketplace lacks fail into the failure list; a retry against the
// marketplace that has them again adds them to the package, which then holds
// every item once, and the failure list goes. A retry in which nothing
// succeeds leaves the package and the list as they were.
TEST_F(CliResume, RetryAddsTheFailedItemsToThePackage) {
  const auto good = start_market({"--items", "12", "--seed", "7"}, "good.ini");
  const auto rows = list_rows();
  ASSERT_EQ(rows.size(), 12u);
  const std::vector<std::string> gone = {rows[1].id, rows[4].id, rows[11].id};
  SandboxProcess lacking({"--items", "12", "--seed", "7", "--missing-items",
                          gone[0] + "," + gone[1] + "," + gone[2], "--write-server-ini",
                          (dir_ / "lacking.ini").string()});

  const auto first = run(args(
      {"run", "--list", (dir_ / "list.txt").string(), "--out", package_.string()}, "lacking.ini"));
  ASSERT_EQ(first.status, 3) << first.err;
  const fs::path failed_list = dir_ / "out" / "shop.failed.txt";
  EXPECT_TRUE(lines_of(first.out).back().ends_with(" failed_list=" + failed_list.string()))
      << first.out;
  for (const std::size_t i : {1u, 4u, 11u}) {
    EXPECT_NE(first.err.find("zantiro-cli run: item " + std::to_string(i + 1) + "/12 failed (id " +
                             rows[i].id + ", " + rows[i].name + "): "),
              std::string::npos)
        << first.err;
  }
  auto expected = once_each(rows);
  for (const auto& id : gone) expected.erase(id);
  EXPECT_EQ(package_ids(package_), expected);
  // The failure list imports as a plain list of the failed rows.
  const auto listed = store::import_item_list(failed_list);
  ASSERT_TRUE(listed.ok()) << listed.error;
  EXPECT_EQ(listed.rows, (std::vector<model::ItemRow>{rows[1], rows[4], rows[11]}));
  EXPECT_TRUE(listed.skipped_lines.empty());

  const std::string package_before = file_bytes(package_);
  const std::string list_before = file_bytes(failed_list);
  const auto still_gone = run(args({"run", "--retry-failed", package_.string()}, "lacking.ini"));
  EXPECT_EQ(still_gone.status, 1) << still_gone.err;
  EXPECT_EQ(file_bytes(package_), package_before);
  EXPECT_EQ(file_bytes(failed_list), list_before);

  const auto retry = run(args({"run", "--retry-failed", package_.string()}, "good.ini"));
  ASSERT_EQ(retry.status, 0) << retry.err;
  EXPECT_EQ(lines_of(retry.out).back(),
            "summary total=3 succeeded=3 failed=0 not_done=0 pictures_failed=0 package=" + package_.string());
  EXPECT_EQ(package_ids(package_), once_each(rows));
  // The old lines stay as they were, ahead of the new ones.
  EXPECT_EQ(file_bytes(package_).substr(0, package_before.size()), package_before);
  EXPECT_FALSE(fs::exists(failed_list));
  EXPECT_TRUE(journals().empty());
}

// What a retry needs is checked before any request: the credential server of
// these runs does not even listen.
struct RetryCheckCase {
  const char* name;
  const char* package;      // bytes of shop.csv; nullptr: none
  const char* failed_list;  // bytes of shop.failed.txt; nullptr: none
  std::string err_says;     // after "zantiro-cli run: --retry-failed PACKAGE: "; {list}
                            // stands for the failure list's path
};

void PrintTo(const RetryCheckCase& c, std::ostream* os) { *os << c.name; }

class RetryChecks : public ::testing::TestWithParam<RetryCheckCase> {};

TEST_P(RetryChecks, NameTheFileAtFaultBeforeAnyRequest) {
  const RetryCheckCase& c = GetParam();
  TempDir dir("zantiro-cli-retry-checks");
  std::ofstream(dir / "server.ini", std::ios::binary)
      << "[server]\r\nvendor_api=http://127.0.0.1:1\r\n";
  const fs::path package = dir / "shop.csv";
  if (c.package != nullptr) std::ofstream(package, std::ios::binary) << c.package;
  if (c.failed_list != nullptr) {
    std::ofstream(dir / "shop.failed.txt", std::ios::binary) << c.failed_list;
  }
  const auto result = run_in_process(
      {"run", "--retry-failed", package.string(), "--server", (dir / "server.ini").string()});
  EXPECT_EQ(result.status, 1);
  std::string says =
      std::regex_replace(c.err_says, std::regex("\\{list\\}"), (dir / "shop.failed.txt").string());
  says = std::regex_replace(says, std::regex("\\{package\\}"), package.string());
  EXPECT_EQ(result.err, "zantiro-cli run: --retry-failed " + package.string() + ": " + says);
  says.pop_back();  // the line's end
  EXPECT_EQ(lines_of(result.out).back(),
            "summary total=0 succeeded=0 failed=0 not_done=0 pictures_failed=0 package=" +
                package.string() + " error=--retry-failed " + package.string() + ": " + says)
      << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RetryChecks,
    ::testing::Values(RetryCheckCase{"NoFailureList", "x", nullptr,
                                     "nothing to retry: no failure list {list} beside it\n"},
                      RetryCheckCase{"FailureListOfCommentsOnly", "x", "# time-out\r\n",
                                     "nothing to retry: {list} holds no item\n"},
                      RetryCheckCase{
                          "PackageThatIsNoPackage", "not a package\r\n",
                          "# time-out\r\nname||4711||1.00||http://127.0.0.1/item.htm?id=4711\r\n",
                          "{package} is not a data package (unknown header)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C keeps what was collected: the next plain run refuses to start over
// without being told, the command the stop printed (its files quoted for the
// shell) completes the package when pasted, and then there is nothing left to
// resume.
TEST_F(CliResume, StoppedRunIsResumedAndNotSilentlyStartedOver) {
  options_name_ = "shop's options.ini";
  const auto market = start_market({"--items", "40", "--latency-ms", "40"});
  const auto rows = list_rows();
  ASSERT_NO_FATAL_FAILURE(interrupt_list_run_after(2));
  const auto err_lines = lines_of(file_bytes(err_path()));
  ASSERT_FALSE(err_lines.empty());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      err_lines.back(), match,
      std::regex("zantiro-cli run: stopped; (\\d+) of 40 items done, kept: zantiro-cli (.+) to go on")))
      << err_lines.back();
  const std::string resume_command = match[2].str();
  // The items never started are not done, not failed.
  std::smatch counts;
  const std::string summary = lines_of(file_bytes(out_path())).back();
  ASSERT_TRUE(std::regex_match(
      summary, counts,
      std::regex(R"(summary total=40 succeeded=(\d+) failed=0 not_done=(\d+) pictures_failed=\d+ )"
                 R"(package=\S+ error=已停止，数据包没有写入)")))
      << summary;
  EXPECT_EQ(std::stoi(counts[1].str()) + std::stoi(counts[2].str()), 40) << summary;
  EXPECT_GT(std::stoi(counts[2].str()), 0) << summary;
  EXPECT_EQ(resume_command, "run --resume --out " + package_.string() + " --options '" +
                                (dir_ / "shop'").string() + "\\''s options.ini' --server " +
                                (dir_ / "server.ini").string());
  const int done = std::stoi(match[1].str());
  EXPECT_GE(done, 2);
  EXPECT_FALSE(fs::exists(package_));

  const auto refused = run(list_run());
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(std::regex_search(
      refused.err,
      std::regex("--out \\S+shop\\.csv: an unfinished run of this package is kept \\(" +
                 std::to_string(done) +
                 " of 40 items done, started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\); add --resume "
                 "to go on with it, or --fresh to start afresh")))
      << refused.err;
  EXPECT_FALSE(fs::exists(package_));

  // As pasted into a shell.
  const auto resumed = run({"-c", "\"$0\" " + resume_command, ZANTIRO_CLI_BIN}, "/bin/sh");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // Only the items not done before were fetched again.
  EXPECT_EQ(items_done(resumed.out), static_cast<std::size_t>(40 - done));
  EXPECT_EQ(package_ids(package_), once_each(rows));
  EXPECT_TRUE(journals().empty());

  const auto nothing = run(resume_run());
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("--out " + package_.string() +
                             ": no unfinished run of this package to resume"),
            std::string::npos)
      << nothing.err;
}

TEST_F(CliResume, FreshStartsOverAndLeavesNoJournal) {
  const auto market = start_market({"--items", "20", "--latency-ms", "40"});
  const auto rows = list_rows();
  ASSERT_NO_FATAL_FAILURE(interrupt_list_run_after(1));
  ASSERT_FALSE(journals().empty());

  const auto fresh = run(list_run({"--fresh"}));
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(items_done(fresh.out), 20u);
  EXPECT_EQ(package_ids(package_), once_each(rows));
  EXPECT_TRUE(journals().empty());
}

// The picture files a package names: its main pictures (a name in the
// picture column, found with any extension in `pictures`) and the local
// pictures of its descriptions (file:// addresses).
std::vector<fs::path> pictures_named(const fs::path& package, const fs::path& pictures) {
  const std::string text = text::gbk_to_utf8(file_bytes(package));
  std::set<std::string> stems;
  const std::regex main_picture("([0-9a-f]{32}):[0-9]+:[0-9]+:");
  for (std::sregex_iterator it(text.begin(), text.end(), main_picture), end; it != end; ++it) {
    stems.insert((*it)[1].str());
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(pictures)) {
    if (stems.contains(entry.path().stem().string())) files.push_back(entry.path());
  }
  EXPECT_EQ(files.size(), stems.size()) << "a main picture of " << package << " is missing";
  const std::regex local("file://([^\"'<> ]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), local), end; it != end; ++it) {
    const std::string url = (*it)[1].str();
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
      if (url[i] == '%' && i + 2 < url.size()) {
        path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        path += url[i];
      }
    }
    files.push_back(fs::path(path));
  }
  return files;
}

// shop.csv and shop.v2.csv share the picture folder shop/. One run is
// abandoned, the other package is then written in full; starting the
// abandoned one afresh removes pictures only it wrote, never one the
// finished package names (newer than the abandoned run's start as they are).
class CliFreshBesideAnotherPackage : public CliResume,
                                     public ::testing::WithParamInterface<bool> {};

TEST_P(CliFreshBesideAnotherPackage, KeepsTheOtherPackagesPictures) {
  const fs::path abandoned = dir_ / "out" / (GetParam() ? "shop.v2.csv" : "shop.csv");
  const fs::path finished = dir_ / "out" / (GetParam() ? "shop.csv" : "shop.v2.csv");
  const fs::path pictures = dir_ / "out" / "shop";
  const auto market = start_market({"--items", "12", "--latency-ms", "40"});
  package_ = abandoned;
  ASSERT_NO_FATAL_FAILURE(interrupt_list_run_after(2));
  package_ = finished;
  const auto other = run(list_run());
  ASSERT_EQ(other.status, 0) << other.err;
  const std::vector<fs::path> named = pictures_named(finished, pictures);
  ASSERT_FALSE(named.empty());

  package_ = abandoned;
  const auto fresh = run(list_run({"--fresh"}));
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  std::smatch removed;
  ASSERT_TRUE(std::regex_search(fresh.out, removed,
                                std::regex("已删除未完成运行留下的 ([0-9]+) 个图片文件")))
      << fresh.out;
  EXPECT_GT(std::stoi(removed[1].str()), 0);
  for (const fs::path& file : named) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(package_ids(finished), once_each(list_rows()));
}

INSTANTIATE_TEST_SUITE_P(Orders, CliFreshBesideAnotherPackage, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "AbandonedV2" : "AbandonedFirst");
                         });

// Ctrl-C or SIGTERM while the credentials load (the sandbox answers them
// slowly): the command ends with 130 and a summary saying nothing was
// written, and asks the gateway nothing.
class CliInterruptBeforeRun : public CliResume, public ::testing::WithParamInterface<int> {};

TEST_P(CliInterruptBeforeRun, EndsWith130AndASummary) {
  const auto market = start_market({"--items", "5", "--credential-delay-ms", "4000"});
  auto cli = spawn(list_run());
  ASSERT_TRUE(cli.started()) << cli.error();
  // The folders are logged at start-up, before the credentials are asked for.
  const bool started = testing::wait_until(
      [&] { return file_bytes(out_path()).find("工作文件目录") != std::string::npos; }, 30s);
  std::this_thread::sleep_for(300ms);
  if (GetParam() == SIGINT) {
    cli.interrupt();
  } else {
    cli.terminate();
  }
  ASSERT_TRUE(started);
  EXPECT_EQ(cli.wait_exit(30s), 130) << file_bytes(err_path());
  const auto lines = lines_of(file_bytes(out_path()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "summary total=0 succeeded=0 failed=0 not_done=0 pictures_failed=0 "
            "package=" +
                package_.string() + " error=interrupted before the run began, nothing written");
  EXPECT_FALSE(fs::exists(package_));
  EXPECT_EQ(net::http_get(market->base_url() + "/_diag/gateway-log"), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptBeforeRun, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

// Interrupts that come once the package is written (from the moment the
// summary is printed until the program has ended) leave the status to the
// package: a shell never sees 130 for a written package.
TEST_F(CliResume, InterruptAfterTheWriteKeepsThePackagesStatus) {
  const auto market = start_market({"--items", "2"});
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    auto cli = spawn(list_run());
    ASSERT_TRUE(cli.started()) << cli.error();
    const auto limit = std::chrono::steady_clock::now() + testing::scaled(60s);
    while (file_bytes(out_path()).find("summary total=") == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
    }
    // Until the program has ended; a child not yet waited for keeps its
    // id, so the interrupt never reaches another process.
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
      cli.interrupt();
      ended = cli.ended();
      if (!ended) std::this_thread::sleep_for(1ms);
    }
    const int status = ended ? cli.exit_status() : cli.wait_exit(60s);
    ASSERT_NE(status, -1) << "did not end";
    ASSERT_NE(status, -2) << "ended by a signal";
    EXPECT_EQ(status, 0) << file_bytes(err_path());
  }
  EXPECT_EQ(package_ids(package_), once_each(list_rows()));
}

// The program is killed outright (no handler runs) at random points of a
// run and of the runs that resume it; the run that finally completes leaves
// every item in the package exactly once. ZANTIRO_TEST_SEED repeats a seed.
TEST_F(CliResume, KilledRunsResumeToEveryItemExactlyOnce) {
  unsigned seed = std::random_device()();
  if (const char* given = std::getenv("ZANTIRO_TEST_SEED")) seed = std::stoul(given);
  std::cout << "seed " << seed << " (ZANTIRO_TEST_SEED=" << seed << " repeats it)" << std::endl;
  SCOPED_TRACE("ZANTIRO_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  // Fewer items where sanitizers slow every run down.
  const int items = testing::time_scale() > 1 ? 18 : 36;
  const auto market = start_market({"--items", std::to_string(items), "--latency-ms", "30"});
  const auto rows = list_rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(items));

  // Kill points: after so many finished items in all (counted over every
  // run, so a kill can come after items whose journal line was lost), then
  // up to 60 ms more, so kills land inside requests and writes too.
  constexpr int kKills = 4;
  std::vector<int> after_items;
  std::uniform_int_distribution<int> item_draw(0, items - 1);
  for (int k = 0; k < kKills; ++k) after_items.push_back(item_draw(random));
  std::sort(after_items.begin(), after_items.end());
  std::uniform_int_distribution<int> extra_ms(0, 60);

  std::size_t finished_before = 0;  // done lines of the earlier runs
  int final_status = -1;
  for (int attempt = 0; attempt <= kKills && final_status < 0; ++attempt) {
    // Resume what the killed run kept; a kill before anything was kept
    // leaves nothing to resume, and the list starts again.
    std::vector<std::string> command = attempt == 0 ? list_run() : resume_run();
    for (bool fell_back = attempt == 0;;) {
      auto cli = spawn(command);
      ASSERT_TRUE(cli.started()) << cli.error();
      bool exited = false;
      const std::size_t target =
          attempt == kKills
              ? rows.size() * 4
              : static_cast<std::size_t>(after_items[static_cast<std::size_t>(attempt)]);
      const bool reached = testing::wait_until(
          [&] {
            if (cli.ended()) return exited = true;
            return finished_before + items_done(file_bytes(out_path())) >= target;
          },
          120s);
      if (exited) {
        const int status = cli.exit_status();
        if (status == 1 && !fell_back &&
            file_bytes(err_path()).find("no unfinished run") != std::string::npos) {
          command = list_run();
          fell_back = true;
          continue;
        }
        // It ran to its end before the kill point: that is the result.
        final_status = status;
        break;
      }
      if (!reached) {
        cli.kill();
        FAIL() << "run " << runs_ << " neither ended nor got on:\n" << file_bytes(out_path());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(extra_ms(random)));
      cli.kill();
      const std::size_t finished = items_done(file_bytes(out_path()));
      std::cout << "killed run " << runs_ << " (" << (command == list_run() ? "list" : "resume")
                << ") after " << finished << " finished item(s)" << std::endl;
      finished_before += finished;
      break;
    }
  }
  ASSERT_EQ(final_status, 0) << file_bytes(out_path()) << file_bytes(err_path());
  EXPECT_EQ(package_ids(package_), once_each(rows));
  EXPECT_TRUE(journals().empty());
}

}  // namespace
}  // namespace zantiro::cli
