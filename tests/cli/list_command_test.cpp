// zantiro-cli list: usage errors, help, a shop crawl and single items into an
// item-list file, and a list file that cannot be written.

#include "cli/cli_app.h"


#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "model/item_row.h"
#include "store/item_list_file.h"
#include "text/atomic_file.h"

namespace zantiro::cli {
namespace {

using testing::SandboxProcess;
using testing::TempDir;

// One bad command line: its name titles the test instance, `args` go to run_in_process unchanged,
// and `err_contains` is a piece that standard error must hold.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string err_contains;
};

// GoogleTest prints a failing parameter with this; printing only the name keeps the failure
// message short instead of dumping the argument vector.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ListUsage : public ::testing::TestWithParam<UsageCase> {};

// Status 2 sets usage errors apart from the statuses the other tests expect: 1 when nothing is
// written and 3 when a list is written but something went wrong. A usage error must also print
// nothing on standard output.
TEST_P(ListUsage, WrongUsageExitsTwo) {
  const auto result = run_in_process(GetParam().args);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(GetParam().err_contains), std::string::npos) << result.err;
  EXPECT_TRUE(result.out.empty());
}

// The cases use both "--out l.txt" and "--mode=shop" spellings. MissingValue puts --out last, so
// it has no value to take. BadTimeout shows that a fractional --timeout is a usage error.
// MissingServerFile shows that --server is checked as a usage error before anything is fetched.
// The lambda names each instance after its case, so names must stay letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ListUsage,
    ::testing::Values(
        UsageCase{"MissingMode", {"list", "--out", "l.txt", "http://a/"}, "missing --mode"},
        UsageCase{"BadMode",
                  {"list", "--mode", "store", "--out", "l.txt", "http://a/"},
                  "bad value for --mode: store"},
        UsageCase{"MissingOut", {"list", "--mode", "shop", "http://a/"}, "missing --out"},
        UsageCase{"MissingAddress", {"list", "--mode=shop", "--out=l.txt"}, "missing ADDRESS"},
        UsageCase{"MissingValue",
                  {"list", "--mode", "shop", "http://a/", "--out"},
                  "missing value for --out"},
        UsageCase{"UnknownArgument",
                  {"list", "--mode", "shop", "--out", "l.txt", "--fast", "http://a/"},
                  "unknown argument '--fast'"},
        UsageCase{"MissingServerFile",
                  {"list", "--mode", "shop", "--out", "l.txt", "--server",
                   "/nonexistent/server.ini", "http://a/"},
                  "--server /nonexistent/server.ini: no such file"},
        UsageCase{"BadTimeout",
                  {"list", "--mode", "shop", "--out", "l.txt", "--timeout", "1.5", "http://a/"},
                  "bad value for --timeout: 1.5"}),
    [](const auto& info) { return std::string(info.param.name); });

// rfind with position 0 is a starts-with test on the usage text. In the overview, the newline plus
// two spaces requires "list" to begin its own indented line.
TEST(ListHelp, PrintsUsageAndIsListedInTheOverview) {
  const auto help = run_in_process({"list", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("zantiro-cli list --mode item|list|shop", 0), 0u) << help.out;
  const auto overview = run_in_process({"--help"});
  EXPECT_NE(overview.out.find("\n  list    "), std::string::npos) << overview.out;
}

// All tests of this fixture share one temporary folder and one sandbox. The sandbox has 24 items,
// 2 to a page, so a shop needs several pages. It writes the server.ini that every command receives
// through --server.
class ListCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>("zantiro-list-cli");
    sandbox_ = std::make_unique<SandboxProcess>(
        std::vector<std::string>{"--items", "24", "--page-size", "2", "--write-server-ini",
                                 (*dir_ / "server.ini").string()});
  }
  // The sandbox is reset before the folder, so the process stops before the folder holding its
  // server.ini is removed.
  static void TearDownTestSuite() {
    sandbox_.reset();
    dir_.reset();
  }
  static std::string server() { return (*dir_ / "server.ini").string(); }
  // Each shop is a subdomain of localhost on the sandbox's port. Which number is given selects the
  // shop behaviour the tests' comments describe.
  static std::string shop(int n) {
    return "http://shop" + std::to_string(n) + ".localhost:" + std::to_string(sandbox_->port()) +
           "/";
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<SandboxProcess> sandbox_;
};

std::unique_ptr<TempDir> ListCommand::dir_;
std::unique_ptr<SandboxProcess> ListCommand::sandbox_;

TEST_F(ListCommand, CrawlsShopsOneAfterTheOtherIntoTheListFile) {
  const auto list = (*dir_ / "shops.txt").string();
  // Shop 2 ("旺铺") lists all its 6 items, shop 3 ("店铺街") repeats the last
  // item of pages 1 and 2 on pages 2 and 3.
  const auto result = run_in_process(
      {"list", "--mode", "shop", "--server", server(), "--out", list, shop(2), shop(3)});
  // ASSERT, because a failed command leaves no list file to read below. Standard error is printed
  // to explain the failure.
  ASSERT_EQ(result.status, 0) << result.err;
  // The log opens with the folders, naming the endpoints file given.
  EXPECT_NE(result.out.substr(0, result.out.find('\n')).find("服务器配置 " + server()),
            std::string::npos)
      << result.out;
  const auto lines = lines_after_folders(result.out);
  ASSERT_FALSE(lines.empty());
  // With no --unique, rows repeated by shop 3 are kept: 14 = 6 from shop 2 + 8 from shop 3.
  EXPECT_EQ(lines.back(), "summary rows=14 list=" + list);
  // The first line after the folders is shop 2's announced count. The next check requires log
  // lines to end in LF only, with no CR.
  EXPECT_NE(lines.front().find("  共搜索到：6 个商品"), std::string::npos) << lines.front();
  EXPECT_EQ(lines.front().find('\r'), std::string::npos);

  const auto file = store::import_item_list(list);
  ASSERT_TRUE(file.ok()) << file.error;
  ASSERT_EQ(file.rows.size(), 14u);
  // Every row's address must point at an item page on the sandbox host with the row's own id, not
  // at the shop subdomain it was found on.
  for (std::size_t i = 0; i < file.rows.size(); ++i) {
    EXPECT_EQ(file.rows[i].address,
              "http://" + sandbox_->host() + "/item.htm?id=" + file.rows[i].id);
  }
  // Each of the two shops must end its crawl with its own completion line, so at least two such
  // lines must appear.
  int crawl_ends = 0;
  for (const auto& line : lines) {
    if (line.find("  宝贝下载完成") != std::string::npos) ++crawl_ends;
  }
  EXPECT_GE(crawl_ends, 2);
}

// Shop 1 ("普通") links every fifth item so that it cannot be recognised: the
// crawl reads fewer items than its first page announced, says so in the log
// and on standard error, and the list is written with status 3.
TEST_F(ListCommand, CrawlThatReadsFewerThanAnnouncedSaysSoAndExitsThree) {
  const auto list = (*dir_ / "short.txt").string();
  // The result must have status 3: the list is written but incomplete.
  const auto result =
      run_in_process({"list", "--mode", "shop", "--server", server(), "--out", list, shop(1)});
  EXPECT_EQ(result.status, 3) << result.err;
  std::smatch counts;
  // Three numbers are captured: announced, read and unrecognised. For example, 10 announced and 8
  // read must report 2 unrecognised. Standard error must then be exactly one line repeating the
  // same three numbers.
  ASSERT_TRUE(std::regex_search(result.out, counts,
                                std::regex("  共搜索到 (\\d+) 个，读取到 (\\d+) 个，(\\d+) "
                                           "个链接无法识别\n")))
      << result.out;
  const int announced = std::stoi(counts[1].str());
  const int read = std::stoi(counts[2].str());
  EXPECT_GT(announced, read);
  EXPECT_EQ(std::stoi(counts[3].str()), announced - read);
  EXPECT_EQ(result.err, "zantiro-cli list: " + shop(1) + ": the listing announced " +
                            counts[1].str() + " items but " + counts[2].str() + " were read; " +
                            counts[3].str() + " links were not recognised\n");
  // Both the summary and the written file count only the rows actually read, not the announced
  // total.
  EXPECT_EQ(lines_of(result.out).back(), "summary rows=" + counts[2].str() + " list=" + list);
  const auto file = store::import_item_list(list);
  ASSERT_TRUE(file.ok()) << file.error;
  EXPECT_EQ(file.rows.size(), static_cast<std::size_t>(read));
}

TEST_F(ListCommand, SingleItemsAndAFailedOneGiveAListOfTheGoodOnes) {
  const auto list = (*dir_ / "items.txt").string();
  // An item address with an empty id, which the command cannot recognise as an item.
  const std::string item = "http://" + sandbox_->host() + "/item.htm?id=";
  // The ids of a 24-item sandbox are not known here: take them from a crawl.
  const auto crawl = (*dir_ / "crawl.txt").string();
  // A shop crawl is run first to get two real item addresses for the item mode below.
  ASSERT_EQ(
      run_in_process({"list", "--mode", "shop", "--server", server(), "--out", crawl, shop(2)})
          .status,
      0);
  const auto crawled = store::import_item_list(crawl);
  ASSERT_GE(crawled.rows.size(), 2u);

  // The bad address sits between two good ones, so a failure in the middle must not stop the
  // addresses after it.
  const auto result = run_in_process({"list", "--mode", "item", "--server", server(), "--out", list,
                                      crawled.rows[0].address, item, crawled.rows[1].address});
  // Written, but one address gave nothing: that one is named on standard error.
  ASSERT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.err, "zantiro-cli list: " + item + ": 地址输入不正确，未识别到宝贝！\n");
  const auto lines = lines_after_folders(result.out);
  // Item mode logs no line for a good item: only the failed address's line and the summary follow
  // the folder lines.
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_TRUE(lines[0].ends_with("  地址输入不正确，未识别到宝贝！")) << lines[0];
  EXPECT_EQ(lines[1], "summary rows=2 list=" + list);
  const auto file = store::import_item_list(list);
  ASSERT_EQ(file.rows.size(), 2u);
  // Rows keep the order in which their addresses were given.
  EXPECT_EQ(file.rows[0].id, crawled.rows[0].id);
  EXPECT_EQ(file.rows[1].id, crawled.rows[1].id);
  // Item mode leaves the price empty.
  EXPECT_EQ(file.rows[0].price, "");
}

// Shop 2 twice, then shop 3 whose pager repeats items: a plain add keeps
// every row, --unique keeps one row of each id. (Pages are crawled in
// parallel, so the order of rows may differ from one crawl to the next.)
TEST_F(ListCommand, UniqueKeepsOneRowOfEachItemAndSaysHowManyWent) {
  const auto plain_list = (*dir_ / "plain.txt").string();
  const auto plain = run_in_process({"list", "--mode", "shop", "--server", server(), "--out",
                                     plain_list, shop(2), shop(2), shop(3)});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto all = store::import_item_list(plain_list);
  ASSERT_TRUE(all.ok()) << all.error;
  std::set<std::string> ids;
  for (const auto& row : all.rows) ids.insert(row.id);
  // The number of rows whose id appeared earlier. Shop 2 given twice repeats its 6 items, so
  // repeats are at least 6. Shop 3's pager repeats can add more.
  const std::size_t repeats = all.rows.size() - ids.size();
  ASSERT_GE(repeats, 6u) << "shop 2 given twice repeats all its items";

  const auto unique_list = (*dir_ / "unique.txt").string();
  const auto unique = run_in_process({"list", "--mode", "shop", "--server", server(), "--out",
                                      unique_list, "--unique", "-q", shop(2), shop(2), shop(3)});
  ASSERT_EQ(unique.status, 0) << unique.err;
  // With --unique, the summary gains duplicates_removed, which equals the repeats counted from the
  // plain run. The row count equals the number of distinct ids.
  EXPECT_EQ(lines_of(unique.out).back(), "summary rows=" + std::to_string(ids.size()) +
                                             " list=" + unique_list +
                                             " duplicates_removed=" + std::to_string(repeats));
  const auto kept = store::import_item_list(unique_list);
  ASSERT_TRUE(kept.ok()) << kept.error;
  // A multiset, so an id kept twice counts 2 and fails the comparison. Comparing sets ignores row
  // order, which parallel page crawls do not fix.
  std::multiset<std::string> kept_ids;
  for (const auto& row : kept.rows) kept_ids.insert(row.id);
  EXPECT_EQ(kept_ids, std::multiset<std::string>(ids.begin(), ids.end()));

  // Shop 2 twice gives 12 rows, 6 of them repeats, so 6 are kept and 6 removed. The trailing comma
  // in each search pins the whole number, so 60 would not match. This run overwrites unique.txt.
  const auto json = run_in_process({"list", "--mode", "shop", "--server", server(), "--out",
                                    unique_list, "--unique", "--json", "-q", shop(2), shop(2)});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(R"("rows":6,)"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("duplicates_removed":6,)"), std::string::npos) << json.out;
}

TEST_F(ListCommand, AnEmptyResultLeavesTheOldListAndExitsOne) {
  const auto list = *dir_ / "kept.txt";
  // A one-row list written beforehand, so the test can show a failed crawl leaves it byte for
  // byte.
  const std::vector<model::ItemRow> good = {{"a", "1.00", "http://x/item.htm?id=7", "7"}};
  ASSERT_EQ(store::export_item_list(list, good).error, "");
  const std::string before = text::read_file_bytes(list).bytes;
  // An item page given as a shop, and a shop on a port where nothing listens.
  for (const std::string& address :
       {"http://" + sandbox_->host() + "/item.htm?id=1", std::string("http://127.0.0.1:1/")}) {
    const auto result = run_in_process(
        {"list", "--mode", "shop", "--server", server(), "--out", list.string(), address});
    // Status 1 means nothing was written. The summary says so, and standard error names the list
    // as left as it was.
    EXPECT_EQ(result.status, 1) << address;
    EXPECT_EQ(lines_of(result.out).back(),
              "summary rows=0 list=" + list.string() +
                  " error=no item found (see the log), nothing written");
    EXPECT_NE(result.err.find(list.string() + " left as it was"), std::string::npos) << result.err;
    EXPECT_EQ(text::read_file_bytes(list).bytes, before) << address;
  }
}

TEST_F(ListCommand, AListInAMissingFolderIsWrittenThere) {
  // Two folders that do not exist lie between dir_ and the list; the command must create them.
  const auto list = *dir_ / "no-such-folder" / "below" / "list.txt";
  const auto result = run_in_process(
      {"list", "--mode", "shop", "--server", server(), "--out", list.string(), shop(2)});
  EXPECT_EQ(result.status, 0) << result.err;
  // Only the summary's prefix is checked, since shop 2's row count is checked elsewhere.
  EXPECT_EQ(lines_of(result.out).back().rfind("summary rows=", 0), 0u);
  EXPECT_TRUE(store::import_item_list(list).ok());
}

// A marketplace that accepts and never answers: --timeout gives up on each
// page long before the 90 s default would.
TEST(ListTimeout, AHangingShopGivesUpAfterTheTimeout) {
  TempDir dir("zantiro-list-timeout");
  SandboxProcess hanging(
      {"--items", "4", "--hang-rate", "1", "--write-server-ini", (dir / "server.ini").string()});
  const std::string shop = "http://shop1.localhost:" + std::to_string(hanging.port()) + "/";
  const auto list = dir / "list.txt";
  // Started as a child process so the test can bound its run time with wait_exit. -q is given so
  // the log stays short.
  auto cli = spawn_program(ZANTIRO_CLI_BIN,
                           {"list", "--mode", "shop", "--server", (dir / "server.ini").string(),
                            "--out", list.string(), "--timeout", "1", "-q", shop},
                           dir / "stdout.txt", dir / "stderr.txt");
  ASSERT_TRUE(cli.started()) << cli.error();
  // Without the time-out each page would wait 90 s.
  const int status = cli.wait_exit(std::chrono::seconds(40));
  // wait_exit gives -1 when the program has not ended in time.
  ASSERT_NE(status, -1) << "still waiting on a page after 40 s";
  // After the timeout the command ends with 1: an error naming the shop and mentioning the
  // timeout, and no list file.
  EXPECT_EQ(status, 1);
  const std::string err = text::read_file_bytes(dir / "stderr.txt").bytes;
  EXPECT_NE(err.find("zantiro-cli list: " + shop + ": "), std::string::npos) << err;
  EXPECT_NE(err.find("超时"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(list));
}

TEST(ListInterrupt, CtrlCStopsTheCrawlWritesNothingAndExits130) {
  TempDir dir("zantiro-list-interrupt");
  // 60 items at 2 to a page, with 200 ms latency, keep the crawl going long enough to interrupt it
  // mid-way.
  SandboxProcess slow({"--items", "60", "--page-size", "2", "--latency-ms", "200",
                       "--write-server-ini", (dir / "server.ini").string()});
  const std::string shop = "http://shop2.localhost:" + std::to_string(slow.port()) + "/";
  const auto list = dir / "list.txt";
  auto cli = spawn_program(ZANTIRO_CLI_BIN,
                           {"list", "--mode", "shop", "--server", (dir / "server.ini").string(),
                            "--out", list.string(), shop},
                           dir / "stdout.txt", dir / "stderr.txt");
  ASSERT_TRUE(cli.started()) << cli.error();
  // Re-reads the child's standard output file on each call, so each wait check sees the latest
  // log.
  const auto out = [&] { return text::read_file_bytes(dir / "stdout.txt").bytes; };
  const bool crawling =
      testing::wait_until([&] { return out().find("正在读取宝贝列表") != std::string::npos; },
                          std::chrono::seconds(20));
  // The interrupt is sent even when the wait timed out, so the child is not left running. The
  // wait's result is checked only afterwards.
  cli.interrupt();
  EXPECT_TRUE(crawling) << out();
  // 130 is the shell convention of 128 plus SIGINT's number 2.
  EXPECT_EQ(cli.wait_exit(std::chrono::seconds(10)), 130);
  // The stopped crawl writes no list, and its summary says so.
  EXPECT_TRUE(lines_of(out()).back().ends_with(" error=stopped, nothing written")) << out();
  EXPECT_FALSE(std::filesystem::exists(list));
}

}  // namespace
}  // namespace zantiro::cli
