// Collection runs end to end against the sandbox marketplace: the cursor,
// credential rotation, failed items, hung requests, pause/continue/stop, the
// end-of-run package write and its one layout.

#include "run/collection_run.h"
#include "run/failure_list.h"
#include "run/item_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/answering_proxy.h"
#include "common/recording_sink.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "model/processing_options.h"
#include "net/http_requester.h"
#include "net/run_control.h"
#include "openplatform/credential_pool.h"
#include "package/data_package_writer.h"
#include "package/item_record.h"
#include "store/endpoints_file.h"
#include "store/item_list_file.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"
#include "text/text_helpers.h"

namespace zantiro::run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::SandboxProcess;
using testing::scaled;
using testing::TempDir;
using testing::wait_until;

// A sandbox with its endpoints and item-list files, and the run
// configuration that points at it.
struct Market {
  // Appends the two file switches to the caller's arguments, so the sandbox writes its endpoints
  // and its item list into the temporary folder. The constructor then builds a run configuration
  // from what it reads back. Failures go through EXPECT, so a bad file is reported but
  // construction still finishes with whatever was loaded.
  explicit Market(std::vector<std::string> args) {
    args.insert(args.end(), {"--write-server-ini", (dir / "server.ini").string(), "--write-list",
                             (dir / "list.txt").string()});
    // Started before the two loads below, because they read the files this process was told to
    // write.
    sandbox = std::make_unique<SandboxProcess>(args);
    const auto endpoints = store::load_endpoints(dir / "server.ini");
    EXPECT_TRUE(endpoints.ok()) << endpoints.error;
    auto list = store::import_item_list(dir / "list.txt");
    EXPECT_TRUE(list.ok()) << list.error;
    config.rows = std::move(list.rows);
    config.endpoints = endpoints.endpoints;
    // The credential pool comes from the preset information for the vendor API named in the
    // endpoints file. The test cases that need another pool replace it afterwards.
    config.credentials = *openplatform::LoadPresetInfo(endpoints.endpoints.vendor_api).pool;
    // The package goes into an "out" subfolder. Other tests rely on the picture folder lying
    // beside it in that same folder.
    config.package_path = dir / "out" / "package.csv";
    // Ten seconds per request is the default here. FetchFailure overrides it per case, for example
    // with one second for the hung gateway.
    config.request_timeout_seconds = 10;
    // The package's parent folder must exist before a run starts; only "out" itself is created
    // here.
    std::filesystem::create_directories(dir / "out");
  }

  // Declared before the sandbox, so it is destroyed after it. The folder the sandbox wrote into
  // outlives the sandbox process.
  TempDir dir{"zantiro-run"};
  std::unique_ptr<SandboxProcess> sandbox;
  RunConfig config;
};

// The default options for most runs: layout version 5 with the layout-4 radio button off, and
// description picture mode 3.
model::ProcessingOptions layout5_options() {
  model::ProcessingOptions options;
  options.layout_version = 5;
  options.layout4_checked = false;
  options.description_picture_mode = 3;
  return options;
}

// Runs `config` to its end and returns what the sink was told.
std::unique_ptr<RecordingSink> run_to_end(
    const RunConfig& config, const model::ProcessingOptions& options_at_start = layout5_options()) {
  // The sink is returned on the heap so it outlives the run, the options and the control, which
  // all end with this function.
  auto sink = std::make_unique<RecordingSink>();
  model::OptionsSnapshot options(options_at_start);
  net::RunControl control;
  CollectionRun run(*sink, options, control);
  // Only a start that reports `started` counts. Any other kind is a test failure, but wait() is
  // still called.
  EXPECT_EQ(run.start(config).kind, StartKind::started);
  // Blocks until the run has ended, so the returned sink holds every line and the summary.
  run.wait();
  return sink;
}

// The log line without its stamp; the stamp must be a well-formed date-time.
std::string message_of(const std::string& line) {
  // The hour, minute and second groups nest, so a stamp may only drop fields from its end. A stamp
  // with hours and minutes but no seconds matches. Minutes without hours do not.
  static const std::regex stamp(
      R"(^\d{4}年\d{1,2}月\d{1,2}日(\d{1,2}时(\d{1,2}分(\d{1,2}秒)?)?)?)");
  std::smatch match;
  EXPECT_TRUE(std::regex_search(line, match, stamp)) << line;
  // The message keeps everything after the matched stamp, including its leading spaces and the
  // closing CR LF. The regexes below spell those out.
  return line.substr(match.length(0));
}

// Applies message_of to every recorded line, so each line's stamp is checked as well.
std::vector<std::string> messages(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& line : sink.lines()) out.push_back(message_of(line));
  return out;
}

// Uses regex_match, which must cover the whole message. That is why every pattern passed here ends
// in \r\n.
int count_matching(const std::vector<std::string>& lines, const std::regex& pattern) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& m) {
    return std::regex_match(m, pattern);
  }));
}

// The failure line of one item, after its thread number.
std::string failure_tail(int index, int total, const std::string& id, const std::string& reason) {
  // Starts after the thread tag, so count_ending_with can find an item's failure line whichever of
  // the five threads logged it.
  return "  获取失败 第：" + std::to_string(index) + "/" + std::to_string(total) + " 个宝贝 ID：" +
         id + " 原因：" + reason + "\r\n";
}

// Counts by suffix, so the thread number in front of the tail does not matter.
int count_ending_with(const std::vector<std::string>& lines, const std::string& tail) {
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(tail); }));
}

// kLine1 is a worker starting an item. The thread tag allows threads 1 to 5, and the item name
// after the colon may be anything.
const std::regex kLine1(R"(线程：[1-5]  开始下载 第：\d+/\d+ 个宝贝:.*\r\n)");
// kLine2 is the line for moving on to the next credential. Every test treats each occurrence as
// one more gateway request for the current item.
const std::regex kLine2(
    R"(线程：[1-5]  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App\r\n)");
// kLine3 is the "interface busy" line. The tests expect one per item that has run through every
// credential.
const std::regex kLine3(
    R"(线程：[1-5] ####################淘宝接口忙,请点'暂停'按钮，停五分钟后点'继续'按钮接着处理\r\n)");
// kLine4 and kLine5 are the start and the success of fetching an item's basic information.
const std::regex kLine4(R"(线程：[1-5]  开始获取 第：\d+/\d+ 个宝贝   基本信息！\r\n)");
const std::regex kLine5(R"(线程：[1-5]  获取成功 第：\d+/\d+ 个宝贝   基本信息！\r\n)");
// kLine12 is the item-done line. Unlike the others it begins with a space before the thread tag.
const std::regex kLine12(R"( 线程：[1-5] 第：\d+/\d+ 个宝贝 下载完成！\r\n)");
// kFailureLine is any item's failure line. The id must be numeric and the reason non-empty.
const std::regex kFailureLine(R"(线程：[1-5]  获取失败 第：\d+/\d+ 个宝贝 ID：\d+ 原因：.+\r\n)");

// The package file decoded, split into lines (CR LF removed).
std::vector<std::string> package_lines(const std::filesystem::path& path) {
  // Returns no lines at all when the file cannot be read. The tests that check for an untouched
  // package read its bytes instead.
  const text::ReadResult read = text::read_file_bytes(path);
  if (!read.ok()) return {};
  const std::string text = text::gbk_to_utf8(read.bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final CR LF yields no empty last line, because the loop ends once start reaches the size. A
  // last line without CR LF is still kept.
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Number of CSV columns of a line, quotes respected.
int column_count(const std::string& line) {
  // A doubled quote inside a quoted field flips `quoted` twice and so leaves it unchanged. Only
  // commas outside quotes start a new column.
  int columns = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++columns;
  }
  return columns;
}

// kHeader4Start is how the single layout-4 header line begins. The test only checks this prefix.
const std::string kHeader4Start = "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式";
// "version 1.00" followed by 43 commas makes 44 columns. That is the same count every layout-5
// data line must have.
const std::string kHeader5First = "version 1.00" + std::string(43, ',');

// Stops the run and waits for its workers; returns how long that took.
std::chrono::steady_clock::duration time_to_stop(CollectionRun& run) {
  // The time is taken just before stop() and just after wait(), so it covers both asking for the
  // stop and the workers ending.
  const auto asked = std::chrono::steady_clock::now();
  run.stop();
  run.wait();
  return std::chrono::steady_clock::now() - asked;
}

// The full happy path: one credential pool, 200 items and no faults. Every count below is exactly
// 200.
TEST(CollectionRun, TwoHundredItemsAllSucceedEachLineOnce) {
  Market market({"--items", "200", "--seed", "7"});
  ASSERT_EQ(market.config.rows.size(), 200u);
  const auto rows = market.config.rows;
  // Copied before the run, because run_to_end only takes the configuration by reference.
  const auto path = market.config.package_path;

  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;

  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->total, 200);
  EXPECT_EQ(summary->succeeded, 200);
  EXPECT_EQ(summary->failed, 0);
  EXPECT_TRUE(summary->package_written) << summary->error;
  EXPECT_EQ(summary->package_path, path.string());
  // One finished run, even though five workers each reach the end of the list.
  EXPECT_EQ(sink.runs_finished(), 1);

  std::set<int> finished;
  for (const auto& [index, ok] : sink.items()) {
    EXPECT_TRUE(ok) << index;
    // insert() returns false for an index already present, so an item reported twice fails here.
    EXPECT_TRUE(finished.insert(index).second) << "item " << index << " reported twice";
  }
  EXPECT_EQ(finished.size(), 200u);

  const auto lines = package_lines(path);
  // 203 lines are the three layout-5 header lines plus one line per item.
  ASSERT_EQ(lines.size(), 203u);
  EXPECT_EQ(lines[0], kHeader5First);
  std::map<std::string, int> seen;
  // Data lines start after the three header lines. An id counts as present when it stands between
  // two commas, so it cannot match inside a longer number.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    EXPECT_EQ(column_count(lines[i]), 44) << lines[i];
    for (const auto& row : rows) {
      if (lines[i].find("," + row.id + ",") != std::string::npos) ++seen[row.id];
    }
  }
  for (const auto& row : rows) EXPECT_EQ(seen[row.id], 1) << row.id;

  const auto m = messages(sink);
  // Each of these lines appears once per item. A retry or a skipped step would move one of the
  // counts away from 200.
  for (const auto* pattern : {&kLine1, &kLine4, &kLine5, &kLine12}) {
    EXPECT_EQ(count_matching(m, *pattern), 200);
  }
  // A clean pool never moves on to another credential.
  EXPECT_EQ(count_matching(m, kLine2), 0);
  EXPECT_EQ(count_matching(m, std::regex(R"(  开始下载 第：\d+/200  个宝贝   宝贝主图数据！\r\n)")),
            200);
  EXPECT_EQ(
      count_matching(m, std::regex(R"(  下载完毕 第：\d+/200  个宝贝   销售属性图片数据！\r\n)")),
      200);
  // Whichever worker took the first item names it exactly.
  const std::string first_prefix = "  开始下载 第：1/200 个宝贝:";
  // The first line that names item 1 of 200. Whichever thread took it, the text after the prefix
  // must be exactly the first row's name.
  const auto first_item = std::find_if(m.begin(), m.end(), [&](const std::string& line) {
    return line.find(first_prefix) != std::string::npos;
  });
  ASSERT_NE(first_item, m.end());
  // Everything before the prefix must be a thread tag and nothing else.
  EXPECT_TRUE(std::regex_match(first_item->substr(0, first_item->find(first_prefix)),
                               std::regex("线程：[1-5]")));
  EXPECT_EQ(first_item->substr(first_item->find(first_prefix) + first_prefix.size()),
            rows[0].name + "\r\n");
  // The last two messages are the end-of-run line, which announces the write with the totals, and
  // the write's success.
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m.back(), " 文件写成功！\r\n");
  EXPECT_TRUE(std::regex_match(
      m[m.size() - 2],
      std::regex(
          R"( 线程：[1-5] 第：\d+/200 个宝贝 下载完成！成功： 200 失败：0 正在写文件\.\.\.\r\n)")))
      << m[m.size() - 2];
}

// Rotation: requests per item = line 1 + line 2 lines, never above N + 1.
struct RotationCase {
  // The fields hold the case's name, its extra sandbox switches, the pool size, and the expected
  // numbers of credential-change and busy lines per item. The last field says whether the items
  // end well.
  const char* name;
  std::vector<std::string> args;
  int credentials;
  int line2_per_item;
  int line3_per_item;
  bool items_succeed;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class CredentialRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(CredentialRotation, RotatesAndStaysWithinTheBound) {
  const RotationCase& c = GetParam();
  // Twelve items with the case's pool size. The case's own switches are added after these.
  std::vector<std::string> args = {"--items", "12", "--credentials", std::to_string(c.credentials)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Market market(args);
  // Checks that the sandbox produced as many credentials as the case asked for before counting
  // anything.
  ASSERT_EQ(market.config.credentials.size(), c.credentials);

  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;

  const auto m = messages(sink);
  EXPECT_EQ(count_matching(m, kLine1), 12);
  // The per-item counts are multiplied by the 12 items. For example, 12 × 2 = 24 change lines when
  // two of three credentials are unknown.
  EXPECT_EQ(count_matching(m, kLine2), 12 * c.line2_per_item);
  EXPECT_EQ(count_matching(m, kLine3), 12 * c.line3_per_item);
  EXPECT_EQ(count_matching(m, kLine12), c.items_succeed ? 12 : 0);
  EXPECT_EQ(count_matching(m, kFailureLine), c.items_succeed ? 0 : 12);

  // Per thread, the requests of each item: its line 1 plus the line 2s up to
  // its next line 1.
  for (int thread = 1; thread <= 5; ++thread) {
    const std::string tag = "线程：" + std::to_string(thread) + "  ";
    int requests = 0;
    for (const auto& line : m) {
      // The count of the previous item is checked before it is reset to this item's first request.
      // The check after the loop covers each thread's last item.
      if (line.rfind(tag + "开始下载", 0) == 0) {
        // N + 1 is the most any item may cost. For AllRefusedOfThree, one start plus three change
        // lines makes 4 requests with 3 credentials.
        EXPECT_LE(requests, c.credentials + 1);
        requests = 1;
      } else if (line.rfind(tag + "通过当前App参数", 0) == 0) {
        ++requests;
      }
    }
    EXPECT_LE(requests, c.credentials + 1);
  }

  // Failed items are counted in the summary. With none succeeding, no package is written.
  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, c.items_succeed ? 12 : 0);
  EXPECT_EQ(summary->failed, c.items_succeed ? 0 : 12);
  EXPECT_EQ(summary->package_written, c.items_succeed);
}

// Each case's name also becomes the test's name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Pools, CredentialRotation,
    ::testing::Values(
        // The first two credentials are unknown: every item moves on twice
        // (each item starts one further on, so a worker meets 1, 2, 3 again).
        RotationCase{"TwoInvalidOfThree", {"--invalid-credentials", "2"}, 3, 2, 0, true},
        // Every credential refused: N changes, the "busy" line, N + 1 requests.
        RotationCase{"AllRefusedOfThree", {"--error-all"}, 3, 3, 1, false},
        RotationCase{"OneCredentialRefused", {"--error-all"}, 1, 1, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The second entry of the pool has no secret, so nothing can be signed
// with it: it counts as refused. Each worker's items start at entry 1, then
// one entry further each (wrapping), and after a full failed cycle (a missing
// item) at entry 1 again; the rotation lines of each item show where it began.
TEST(CollectionRun, EntryThatCannotSignIsSkippedLikeARefusal) {
  // A first sandbox with the same item count and seed is made only to learn the ids. It is
  // destroyed at the brace, before the real one starts.
  std::vector<model::ItemRow> rows;
  {
    Market probe({"--items", "16", "--seed", "5"});
    rows = probe.config.rows;
  }
  ASSERT_EQ(rows.size(), 16u);
  // Items 2, 7 and 12 (1-based) are the ones the sandbox will report as missing.
  const std::set<std::string> missing = {rows[1].id, rows[6].id, rows[11].id};
  Market market({"--items", "16", "--seed", "5", "--credentials", "2", "--missing-items",
                 rows[1].id + "," + rows[6].id + "," + rows[11].id});
  ASSERT_EQ(market.config.credentials.size(), 2);
  const auto& valid = market.config.credentials.entries();
  // The pool is rebuilt as valid[0], an entry with a changed key and an empty secret, and
  // valid[1]. Entry 2 is the one that cannot sign.
  const int pool_size = 3;
  market.config.credentials =
      openplatform::CredentialPool({valid[0], {valid[1].key + "-unsigned", ""}, valid[1]});

  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;

  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 13);
  EXPECT_EQ(summary->failed, 3);

  // Per worker: the items it took in order, and the rotation lines of each.
  const std::regex taken(R"(线程：([1-5])  开始下载 第：(\d+)/16 个宝贝:.*\r\n)");
  // For each worker, a list of (item index, credential-change lines) pairs. Each change line is
  // added to the last item that worker started.
  std::map<int, std::vector<std::pair<int, int>>> per_worker;
  for (const auto& line : messages(sink)) {
    std::smatch match;
    if (std::regex_match(line, match, taken)) {
      per_worker[std::stoi(match[1])].emplace_back(std::stoi(match[2]), 0);
    } else if (std::regex_match(line, kLine2)) {
      // The digit right after the tag's bytes is the worker number. std::string size counts the
      // UTF-8 bytes of "线程：", so indexing lands on that digit.
      const int worker = line[std::string("线程：").size()] - '0';
      ASSERT_FALSE(per_worker[worker].empty()) << line;
      ++per_worker[worker].back().second;
    }
  }
  // The app_key of every gateway request, per item in arrival order.
  std::map<std::string, std::vector<std::string>> keys_used;
  {
    // The sandbox's gateway log is read as whitespace-separated id and key pairs. Its keys per id
    // are kept in arrival order.
    std::istringstream log(net::http_get(market.sandbox->base_url() + "/_diag/gateway-log"));
    for (std::string id, key; log >> id >> key;) keys_used[id].push_back(key);
  }
  const auto& pool = market.config.credentials;

  int items = 0;
  for (const auto& [worker, taken_items] : per_worker) {
    // The cursor is 1-based and is passed to pool.at as it is. It starts at 0 for each worker, so
    // that worker's first item begins at entry 1.
    int cursor = 0;
    for (const auto& [index, changes] : taken_items) {
      ++items;
      const std::string& id = rows[static_cast<std::size_t>(index - 1)].id;
      const bool gone = missing.count(id) != 0;
      // Each item starts one entry further on, wrapping after entry 3. From cursor 3, 3 % 3 + 1
      // gives 1.
      cursor = cursor % pool_size + 1;
      std::vector<std::string> expected_keys;
      int expected = 0;
      // Models one item. Entry 2 is never sent, so it adds no key, but it still costs a change
      // line. The loop stops at the first signable entry of an item that exists, or after a full
      // cycle of 3 changes.
      for (;;) {
        // Trace for a present item starting at entry 2: no key, then it moves to 3 with expected
        // 1, then adds key 3 and stops. Trace for a missing item from 1: keys 1, 3, 1 with
        // expected 3.
        if (cursor != 2) expected_keys.push_back(pool.at(cursor).key);
        if (!(gone || cursor == 2) || expected == pool_size) break;
        cursor = cursor % pool_size + 1;
        ++expected;
      }
      // After a full failed cycle the next item starts at entry 1 again, because cursor 0 becomes
      // 1 at the next item.
      if (expected == pool_size) cursor = 0;
      EXPECT_EQ(changes, expected) << "worker " << worker << " item " << index;
      EXPECT_EQ(keys_used[id], expected_keys) << "worker " << worker << " item " << index;
    }
  }
  // Every one of the 16 items must have been started by some worker.
  EXPECT_EQ(items, 16);
}

TEST(CollectionRun, MissingItemsAreCountedAsFailed) {
  std::vector<model::ItemRow> rows;
  {
    Market probe({"--items", "10", "--seed", "3"});
    rows = probe.config.rows;
  }
  ASSERT_EQ(rows.size(), 10u);
  // The same seed as the probe, with rows[2] and rows[7] reported missing. These are items 3 and 8
  // in the log's 1-based numbering.
  Market market({"--items", "10", "--seed", "3", "--missing-items", rows[2].id + "," + rows[7].id});

  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;

  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 8);
  EXPECT_EQ(summary->failed, 2);
  std::map<int, bool> outcome;
  for (const auto& [index, ok] : sink.items()) outcome[index] = ok;
  EXPECT_FALSE(outcome[3]);
  EXPECT_FALSE(outcome[8]);
  const auto lines = package_lines(market.config.package_path);
  // Three header lines and only the eight items that were found.
  ASSERT_EQ(lines.size(), 3u + 8u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("," + rows[2].id + ","), std::string::npos);
    EXPECT_EQ(line.find("," + rows[7].id + ","), std::string::npos);
  }
  // A missing item costs a full credential cycle, then fails with the platform's words.
  const auto m = messages(sink);
  // One busy line per missing item, because each of the two runs through the whole pool first.
  EXPECT_EQ(count_matching(m, kLine3), 2);
  for (const int index : {3, 8}) {
    const std::string tail =
        failure_tail(index, 10, rows[static_cast<std::size_t>(index - 1)].id,
                     "接口错误 15：Remote service error (该商品已被删除或不存在)");
    EXPECT_EQ(count_ending_with(m, tail), 1) << tail;
  }
  EXPECT_EQ(count_matching(m, kLine12), 8);
  const std::string reason = "接口错误 15：Remote service error (该商品已被删除或不存在)";
  // The summary keeps a kind for each failure. What is read back from the failure list file has
  // only the row and the reason.
  const std::vector<model::FailedItem> expected = {
      {market.config.rows[2], reason, "platform-error"},
      {market.config.rows[7], reason, "platform-error"}};
  EXPECT_EQ(summary->failures, expected);
  const std::vector<model::FailedItem> read_back = {{market.config.rows[2], reason},
                                                    {market.config.rows[7], reason}};
  EXPECT_EQ(FailureList::read(FailureList::path_for(market.config.package_path)).failures,
            read_back);
}

// Every credential's day is used up: the items never handed out fail with
// that reason (said once in the log), the ones that were fetched are
// written, and the failure list holds every other item in list order.
TEST(CollectionRun, UsedUpDailyQuotaFailsTheItemsNeverTaken) {
  // One credential with a quota of two calls lets exactly two items through. The other ten are
  // never fetched.
  Market market({"--items", "12", "--credentials", "1", "--daily-quota", "2"});
  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;
  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 2);
  EXPECT_TRUE(summary->package_written) << summary->error;
  EXPECT_EQ(package_lines(market.config.package_path).size(), 3u + 2u);

  const std::string reason = kDailyQuotaReason;
  // The written ids are found from the package itself, because which two items got through depends
  // on the workers.
  std::set<std::string> written_ids;
  for (const auto& line : package_lines(market.config.package_path)) {
    for (const model::ItemRow& row : market.config.rows) {
      if (line.find("," + row.id + ",") != std::string::npos) written_ids.insert(row.id);
    }
  }
  std::vector<model::FailedItem> expected;
  std::vector<model::FailedItem> read_back;
  // Expected failures follow the list order and skip only the written ids.
  for (const model::ItemRow& row : market.config.rows) {
    if (written_ids.contains(row.id)) continue;
    expected.push_back({row, reason, kDailyQuotaKind});
    read_back.push_back({row, reason});
  }
  EXPECT_EQ(expected.size(), 10u);
  EXPECT_EQ(summary->failures, expected);
  EXPECT_EQ(sink.failures(), expected);
  EXPECT_FALSE(sink.failed_after_finished());
  // Progress is reported for all 12 items, including the ten that were never handed out.
  EXPECT_EQ(sink.items().size(), 12u);  // progress reaches the end
  // The quota reason is logged once, in one summary line, not once per item.
  EXPECT_EQ(count_matching(messages(sink),
                           std::regex(R"( \d+ 个宝贝未获取，记为失败：)" + reason + "\r\n")),
            1);
  EXPECT_EQ(FailureList::read(FailureList::path_for(market.config.package_path)).failures,
            read_back);
}

// A retry adds its lines after the package's own, whose bytes stay as they
// were, in the package's layout, and an item already in it is not added
// again.
TEST(CollectionRun, RetryAppendsToTheExistingPackageOnce) {
  // The first run writes rows 0 and 1. The retry then asks for rows 1, 2 and 3.
  Market market({"--items", "4"});
  const std::vector<model::ItemRow> rows = market.config.rows;
  RunConfig first = market.config;
  first.rows = {rows[0], rows[1]};
  const auto old_run = run_to_end(first, layout5_options());
  ASSERT_TRUE(old_run->summary()->package_written);
  // The old package's exact bytes, which the retry must keep as its prefix.
  const std::string old_bytes = text::read_file_bytes(market.config.package_path).bytes;

  package::PackageRead existing = package::read_data_package(market.config.package_path);
  ASSERT_TRUE(existing.ok()) << existing.error;
  ASSERT_EQ(std::set<std::string>(existing.content.ids.begin(), existing.content.ids.end()),
            (std::set<std::string>{rows[0].id, rows[1].id}));
  RunConfig retry = market.config;
  retry.rows = {rows[1], rows[2], rows[3]};
  // The retry takes the layout found in the existing package. The package's contents are then
  // handed to the run as shared read-only data.
  retry.layout = existing.content.layout;
  retry.existing_package =
      std::make_shared<const package::PackageContent>(std::move(existing.content));
  model::ProcessingOptions settings_now = layout5_options();
  // The settings say layout 4. The 44-column check below shows that the package's layout 5 was
  // used instead.
  settings_now.layout_version = 4;  // the package's layout wins
  const auto recorded = run_to_end(retry, settings_now);

  const auto summary = recorded->summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(summary->package_written) << summary->error;
  const std::string bytes = text::read_file_bytes(market.config.package_path).bytes;
  // Appending keeps every earlier byte. Any rewrite of the old lines fails here.
  ASSERT_TRUE(bytes.starts_with(old_bytes));
  const auto lines = package_lines(market.config.package_path);
  // Three header lines and four items. Row 1 was already present and is not added a second time.
  ASSERT_EQ(lines.size(), 3u + 4u);
  for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(column_count(lines[i]), 44) << i;
  for (const model::ItemRow& row : rows) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.find("," + row.id + ",") != std::string::npos;
                            }),
              1)
        << row.id;
  }
}

// A resumed run does not fetch what the journal holds, puts the journal's
// lines first, and removes the journal once the package is written.
TEST(CollectionRun, ResumeSkipsTheJournalsItemsAndWritesThemFirst) {
  Market market({"--items", "5"});
  RunConfig config = market.config;
  // The journal lives in its own folder under the test directory.
  config.journal_folder = market.dir / "journal";
  JournalHead head;
  head.package_path = config.package_path;
  head.layout = model::PackageLayout::v5;
  head.rows = config.rows;
  // A journal is created for all five rows. Item 2 is then marked as done with one package line.
  JournalOpen opened = RunJournal::create(config.journal_folder, head);
  ASSERT_TRUE(opened.ok()) << opened.error;
  // The journal takes this text as item 2's line. The expected line below shows its "|*|" written
  // into the package as a quote character.
  const std::string kept = "from the journal,\"|*|\"\r\n";
  ASSERT_EQ(opened.journal->record(2, kept).error, "");
  // Closes the journal before it is read back, as a resumed run would find it.
  opened.journal.reset();
  const JournalRead read = read_journal(config.journal_folder, config.package_path);
  ASSERT_TRUE(read.content.has_value()) << read.error;
  // The run resumes with what the journal records as done, and with the layout it recorded.
  config.resume = RunConfig::Resume{read.content->done, read.content->whole_size};
  config.layout = read.content->head.layout;

  const auto recorded = run_to_end(config);
  const auto summary = recorded->summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 5);
  EXPECT_TRUE(summary->package_written) << summary->error;
  std::set<int> fetched;
  for (const auto& [index, ok] : recorded->items()) fetched.insert(index);
  // Item 2 came from the journal, so progress is reported only for the other four items.
  EXPECT_EQ(fetched, (std::set<int>{1, 3, 4, 5}));
  const auto lines = package_lines(config.package_path);
  ASSERT_EQ(lines.size(), 3u + 5u);
  // The journal's line is the first data line, after the three header lines.
  EXPECT_EQ(lines[3], "from the journal,\"\"\"");
  // After a successful write, neither the journal's content nor its file remains.
  EXPECT_FALSE(read_journal(config.journal_folder, config.package_path).content.has_value());
  EXPECT_FALSE(fs::exists(journal_file(config.journal_folder, config.package_path)));
}

// Items whose answer never becomes an item answer: each is named in a
// failure line with its reason, never logged as fetched or done, and a run
// in which nothing succeeded leaves the old package as it was.
struct FetchFailureCase {
  const char* name;
  std::vector<std::string> args;
  int timeout_seconds;
  std::string reason;
  std::string kind;
  int line2_per_item;
  // 0 keeps the options' own bound. Only TooLarge sets a small one.
  std::size_t max_answer_bytes = 0;  // 0: the default bound
  // The run's proxy: what it answers every request (0: nothing listens
  // there); -1: no proxy.
  int proxy_status = -1;
};

void PrintTo(const FetchFailureCase& c, std::ostream* os) { *os << c.name; }

class FetchFailure : public ::testing::TestWithParam<FetchFailureCase> {};

TEST_P(FetchFailure, EveryItemIsLoggedAsFailedWithItsReason) {
  const FetchFailureCase& c = GetParam();
  std::vector<std::string> args = {"--items", "3", "--credentials", "2"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Market market(args);
  market.config.request_timeout_seconds = c.timeout_seconds;
  // A proxy that answers every request with proxy_status is started only for positive values. For
  // 0, an address where nothing listens is used instead.
  std::optional<testing::AnsweringProxy> proxy;
  if (c.proxy_status > 0) proxy.emplace(c.proxy_status);
  // This helper object is held for the whole run whenever the run is given a proxy, whether a live
  // one or the dead address.
  std::optional<testing::ProxyVariablesCleared> through_proxy;
  if (c.proxy_status >= 0) {
    through_proxy.emplace();
    market.config.proxy = proxy ? proxy->address() : testing::dead_proxy_address();
  }
  const auto path = market.config.package_path;
  // A package already exists. A run with no success must leave these exact bytes.
  std::ofstream(path, std::ios::binary) << "the last good package";

  model::ProcessingOptions bounded = layout5_options();
  // The answer bound is set only when the case gives one. TooLarge uses 200 bytes.
  if (c.max_answer_bytes != 0) bounded.max_answer_bytes = c.max_answer_bytes;
  const auto recorded = run_to_end(market.config, bounded);
  const RecordingSink& sink = *recorded;

  const auto m = messages(sink);
  for (int index = 1; index <= 3; ++index) {
    const std::string tail = failure_tail(
        index, 3, market.config.rows[static_cast<std::size_t>(index - 1)].id, c.reason);
    EXPECT_EQ(count_ending_with(m, tail), 1) << tail;
  }
  EXPECT_EQ(count_matching(m, kLine5), 0);
  EXPECT_EQ(count_matching(m, kLine12), 0);
  // Only refused credentials cause credential changes. The other faults give 0 changes per item.
  EXPECT_EQ(count_matching(m, kLine2), 3 * c.line2_per_item);
  for (const auto& [index, ok] : sink.items()) EXPECT_FALSE(ok) << index;
  EXPECT_EQ(sink.items().size(), 3u);

  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->failed, 3);
  EXPECT_FALSE(summary->package_written);
  // Nothing to write is its own outcome, with a fixed error message, and is different from a
  // failed write.
  EXPECT_TRUE(summary->nothing_to_write);
  EXPECT_EQ(summary->error, kNothingSucceededError);
  ASSERT_GE(m.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      m[m.size() - 2], std::regex(R"( 线程：[1-5] 第：\d/3 个宝贝 下载完成！成功： 0 失败：3 )"
                                  R"(没有宝贝下载成功，不写文件，原有文件保持不变！\r\n)")))
      << m[m.size() - 2];
  EXPECT_EQ(text::read_file_bytes(path).bytes, "the last good package");

  // Every item goes to the failure list, in list order, with the reason its
  // log line gave; the last line names the list.
  const fs::path list = FailureList::path_for(path);
  EXPECT_EQ(summary->failed_list_path, list.string());
  // The final log line names the failure list file, which lies beside the package.
  EXPECT_EQ(m.back(), " 失败的 3 个宝贝已写入：" + list.string() + "\r\n");
  std::vector<model::FailedItem> expected;
  std::vector<model::FailedItem> read_back;  // the file keeps no kind
  for (const model::ItemRow& row : market.config.rows) {
    expected.push_back({row, c.reason, c.kind});
    read_back.push_back({row, c.reason});
  }
  EXPECT_EQ(summary->failures, expected);
  EXPECT_EQ(FailureList::read(list).failures, read_back);
  EXPECT_EQ(sink.failures(), expected);
  EXPECT_FALSE(sink.failed_after_finished());
}

// Three items and two credentials per case. The reason and kind give each fault's own wording and
// category.
INSTANTIATE_TEST_SUITE_P(
    Faults, FetchFailure,
    ::testing::Values(
        // No answer is no error answer: no credential change.
        FetchFailureCase{"HungWithShortTimeout", {"--hang-rate", "1"}, 1, "超时", "time-out", 0},
        FetchFailureCase{
            "ConnectionReset", {"--reset-rate", "1"}, 10, "连接失败", "connection-failed", 0},
        FetchFailureCase{
            "GarbledAnswer", {"--garbage-rate", "1"}, 10, "不是商品数据", "not-an-item-answer", 0},
        FetchFailureCase{"EveryCredentialRefused",
                         {"--error-all"},
                         10,
                         "接口错误 11：Insufficient isv permissions (该应用没有调用此接口的权限)",
                         "platform-error",
                         2},
        FetchFailureCase{"TooLarge", {}, 10, "文件过大", "too-large", 0, 200},
        // The proxy's own failures are the proxy's, never "no item answer".
        FetchFailureCase{
            "ProxyNotListening", {}, 10, "代理服务器连接失败", "proxy-failed", 0, 0, 0},
        FetchFailureCase{"ProxyRefusesTheGatewayCall",
                         {},
                         10,
                         "代理服务器连接失败（HTTP 状态 403）",
                         "proxy-failed",
                         0,
                         0,
                         403},
        FetchFailureCase{"ProxyCannotReachTheGateway",
                         {},
                         10,
                         "代理服务器连接失败（HTTP 状态 502）",
                         "proxy-failed",
                         0,
                         0,
                         502}),
    [](const auto& info) { return std::string(info.param.name); });

// Gateway answers that break on their way (the sandbox breaks only the first
// N calls of each item): two more calls after a short pause get the item;
// a third break fails it with the transfer's reason, after three calls and
// no credential change. (A time-out is retried alike; FetchFailure's hung
// gateway shows it: hung answers hold the sandbox's threads for minutes.)
struct TransitCase {
  // The fault field names the sandbox switch that breaks a gateway call. The reason is what the
  // third break leaves as the failure.
  const char* name;
  std::string fault;  // the sandbox's switch
  std::string reason;
};

void PrintTo(const TransitCase& c, std::ostream* os) { *os << c.name; }

// Each call of run_with makes its own sandbox and returns the results. The rows are copied out,
// because the Market is gone once it returns.
class BrokenInTransit : public ::testing::TestWithParam<TransitCase> {
 protected:
  // Runs 3 items whose first `breaks` gateway calls each break; returns the
  // sink and the gateway calls per item id.
  std::pair<std::unique_ptr<RecordingSink>, std::map<std::string, int>> run_with(int breaks) {
    // The fault rate 1 breaks every call the sandbox is asked to break. --fault-attempts limits
    // that to the first `breaks` calls of each item.
    Market market({"--items", "3", "--credentials", "2", GetParam().fault, "1", "--fault-attempts",
                   std::to_string(breaks)});
    auto sink = run_to_end(market.config);
    std::map<std::string, int> calls;
    std::istringstream log(net::http_get(market.sandbox->base_url() + "/_diag/gateway-log"));
    // Counts gateway calls per item id, whatever key each call used.
    for (std::string id, key; log >> id >> key;) ++calls[id];
    rows_ = market.config.rows;
    return {std::move(sink), calls};
  }
  std::vector<model::ItemRow> rows_;
};

TEST_P(BrokenInTransit, IsAskedForTwiceMoreBeforeTheItemFails) {
  // With 2 breaks the third call gets the item. With 3 breaks the third call also breaks and the
  // item fails. Both cases use three calls.
  for (const int breaks : {2, 3}) {
    SCOPED_TRACE("breaks " + std::to_string(breaks));
    const auto [sink, calls] = run_with(breaks);
    const auto summary = sink->summary();
    ASSERT_TRUE(summary.has_value());
    const auto m = messages(*sink);
    EXPECT_EQ(count_matching(m, kLine2), 0) << "a broken answer changed the credential";
    // Two retry lines per item times three items. Each line names a pause of either 500 or 1000
    // milliseconds.
    EXPECT_EQ(count_matching(m, std::regex(R"(线程：[1-5]  淘宝接口应答传输失败（.+），)"
                                           R"((500|1000) 毫秒后重试\r\n)")),
              3 * 2);
    // at() fails loudly for an id the gateway never saw.
    for (const model::ItemRow& row : rows_) EXPECT_EQ(calls.at(row.id), 3) << row.id;
    if (breaks == 2) {
      EXPECT_EQ(summary->succeeded, 3);
      EXPECT_TRUE(summary->package_written) << summary->error;
    } else {
      EXPECT_EQ(summary->failed, 3);
      for (const auto& failure : summary->failures) EXPECT_EQ(failure.reason, GetParam().reason);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenInTransit,
    ::testing::Values(TransitCase{"ConnectionReset", "--reset-rate", "连接失败"},
                      TransitCase{"CutShort", "--truncate-rate", "传输中断"},
                      TransitCase{"Garbled", "--garbage-rate", "不是商品数据"}),
    [](const auto& info) { return std::string(info.param.name); });

// The write errors the log and the summary show lead in Chinese; the path
// and the system's own words stay.
TEST(FileErrorText, LeadsInChinese) {
  // Only the "cannot create / replace / write" leads are translated. The path and the system's
  // text after the colon stay as they were.
  EXPECT_EQ(file_error_text("cannot create /a/b.csv: Permission denied"),
            "无法创建 /a/b.csv: Permission denied");
  EXPECT_EQ(file_error_text("cannot replace /a/b.csv: No space left on device"),
            "无法替换 /a/b.csv: No space left on device");
  EXPECT_EQ(file_error_text("cannot write /a/b.csv: File too large"),
            "无法写入 /a/b.csv: File too large");
  // Text that begins with none of the known leads passes through unchanged.
  EXPECT_EQ(file_error_text("/a/b.csv is not a data package"), "/a/b.csv is not a data package");
}

// Sixty items with 40 ms latency keep the run going long enough to pause or stop it part-way. The
// members outlive each test's run object.
class PauseAndStop : public ::testing::Test {
 protected:
  PauseAndStop() : market_({"--items", "60", "--latency-ms", "40"}) {}

  Market market_;
  RecordingSink sink_;
  model::OptionsSnapshot options_{layout5_options()};
  net::RunControl control_;
};

TEST_F(PauseAndStop, PauseHoldsEveryWorkerAndContinueFinishes) {
  CollectionRun run(sink_, options_, control_);
  ASSERT_EQ(run.start(market_.config).kind, StartKind::started);
  // Twenty log lines means the workers are well into the list before anything is paused.
  ASSERT_TRUE(wait_until([&] { return sink_.lines().size() >= 20; }, 20s));

  run.pause();
  const auto held = sink_.lines().size();
  const auto held_items = sink_.items().size();
  // 600 ms without one new line or item shows that no worker moved on while paused.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(sink_.lines().size(), held);
  EXPECT_EQ(sink_.items().size(), held_items);
  // A paused run still counts as running.
  EXPECT_TRUE(run.running());

  run.resume();
  run.wait();
  const auto summary = sink_.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 60);
  EXPECT_TRUE(summary->package_written);
}

TEST_F(PauseAndStop, StopEndsAtOnceWritesNothingAndLogsNothingMore) {
  CollectionRun run(sink_, options_, control_);
  ASSERT_EQ(run.start(market_.config).kind, StartKind::started);
  ASSERT_TRUE(wait_until([&] { return sink_.lines().size() >= 20; }, 20s));

  const auto asked = std::chrono::steady_clock::now();
  run.stop();
  // Counted right after stop() returns. Any later line would mean a worker logged after the stop.
  const auto lines_at_stop = sink_.lines().size();
  run.wait();
  // wait() must return within the scaled three-second bound, even though many items remain.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, scaled(3s));
  EXPECT_FALSE(run.running());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sink_.lines().size(), lines_at_stop);
  // A stopped run never reports itself finished, and writes neither a package nor a failure list.
  EXPECT_EQ(sink_.runs_finished(), 0);
  EXPECT_FALSE(std::filesystem::exists(market_.config.package_path));
  EXPECT_FALSE(std::filesystem::exists(FailureList::path_for(market_.config.package_path)));
}

TEST_F(PauseAndStop, StopWhilePausedEndsTheRun) {
  CollectionRun run(sink_, options_, control_);
  ASSERT_EQ(run.start(market_.config).kind, StartKind::started);
  ASSERT_TRUE(wait_until([&] { return sink_.lines().size() >= 10; }, 20s));
  // The stop is asked while the workers are held by the pause. It must still end them within the
  // bound.
  run.pause();
  const auto held = sink_.lines().size();
  EXPECT_LT(time_to_stop(run), scaled(3s));
  EXPECT_EQ(sink_.lines().size(), held);
  EXPECT_FALSE(std::filesystem::exists(market_.config.package_path));
}

TEST_F(PauseAndStop, StartAfterStopResetsEverything) {
  CollectionRun run(sink_, options_, control_);
  ASSERT_EQ(run.start(market_.config).kind, StartKind::started);
  ASSERT_TRUE(wait_until([&] { return !sink_.items().empty(); }, 20s));
  // stop() without wait(). The next start on the same object must still begin a fresh run.
  run.stop();

  RunConfig small = market_.config;
  // Only six rows, so the summary's totals show that nothing was left over from the stopped run.
  small.rows.resize(6);
  ASSERT_EQ(run.start(small).kind, StartKind::started);
  run.wait();
  const auto summary = sink_.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->total, 6);
  EXPECT_EQ(summary->succeeded, 6);
  EXPECT_EQ(package_lines(small.package_path).size(), 3u + 6u);
}

TEST(CollectionRun, StopEndsHungRequestsPromptly) {
  // Every gateway request hangs. With a 120-second timeout, no item can end on its own within the
  // test's bound.
  Market market({"--items", "10", "--hang-rate", "1"});
  // Far beyond the stop bound, so only ending the hung requests passes.
  market.config.request_timeout_seconds = 120;
  RecordingSink sink;
  model::OptionsSnapshot options(layout5_options());
  net::RunControl control;
  CollectionRun run(sink, options, control);
  ASSERT_EQ(run.start(market.config).kind, StartKind::started);
  ASSERT_TRUE(wait_until([&] { return sink.lines().size() >= 5; }, 10s));
  std::this_thread::sleep_for(scaled(100ms));  // lets the workers' requests reach the sandbox
  const auto lines_at_stop = sink.lines().size();
  // Ending within the bound needs the hung requests themselves to be ended, not just the loop over
  // items.
  EXPECT_LT(time_to_stop(run), scaled(3s));
  EXPECT_EQ(sink.lines().size(), lines_at_stop);
  EXPECT_FALSE(std::filesystem::exists(market.config.package_path));
}

// With fewer items than the five thread tags allow, some workers have no item at all.
class FewItems : public ::testing::TestWithParam<int> {};

TEST_P(FewItems, IdleWorkersFinishAndTheFifthWritesThePackage) {
  const int count = GetParam();
  Market market({"--items", "10"});
  market.config.rows.resize(static_cast<std::size_t>(count));
  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;

  const auto m = messages(sink);
  ASSERT_GE(m.size(), 2u);
  // The end-of-run line carries the index of the last item of whichever worker ends last. That
  // index is captured and checked rather than fixed.
  const std::regex final_line(R"( 线程：[1-5] 第：(\d+)/)" + std::to_string(count) +
                              R"( 个宝贝 下载完成！成功： )" + std::to_string(count) +
                              R"( 失败：0 正在写文件\.\.\.\r\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(m[m.size() - 2], match, final_line)) << m[m.size() - 2];
  // 0 when the last worker to end took no item, so the bound is ≤ count.
  EXPECT_LE(std::stoi(match[1]), count);  // 0 when the last worker took no item
  EXPECT_EQ(m.back(), " 文件写成功！\r\n");
  EXPECT_EQ(sink.runs_finished(), 1);
  // Each count gives three header lines plus one line per item.
  EXPECT_EQ(package_lines(market.config.package_path).size(), 3u + static_cast<std::size_t>(count));
}

INSTANTIATE_TEST_SUITE_P(Counts, FewItems, ::testing::Values(1, 2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Items"; });

// A kill during an earlier run's final write left its temporary package;
// the next run of the package removes it, not one begun since the program
// started (a write going on).
TEST(CollectionRun, StartRemovesTemporaryPackagesThatKilledWritesLeft) {
  Market market({"--items", "2"});
  const fs::path folder = market.config.package_path.parent_path();
  // Two leftover temporary packages beside the package. Only Old is back-dated, below.
  for (const char* name : {".package.csv.tmp-Old123", ".package.csv.tmp-New456"}) {
    std::ofstream(folder / name, std::ios::binary) << "half a package";
  }
  // One hour before the program's start time makes Old123 a leftover of an earlier run. New456
  // keeps its fresh time and so counts as a write begun since start.
  fs::last_write_time(folder / ".package.csv.tmp-Old123",
                      text::program_start_time() - std::chrono::hours(1));
  const auto sink = run_to_end(market.config);
  EXPECT_FALSE(fs::exists(folder / ".package.csv.tmp-Old123"));
  EXPECT_TRUE(fs::exists(folder / ".package.csv.tmp-New456"));
  const auto m = messages(*sink);
  // The log names one removed file, which is Old123 only.
  EXPECT_NE(std::find(m.begin(), m.end(), " 已删除以前中断的写入留下的 1 个临时文件\r\n"), m.end());
}

// The same run object writes twice to one path. The second package holds only its own three items.
TEST(CollectionRun, SecondRunToTheSamePathReplacesTheFirst) {
  Market market({"--items", "8"});
  RecordingSink sink;
  model::OptionsSnapshot options(layout5_options());
  net::RunControl control;
  CollectionRun run(sink, options, control);
  ASSERT_EQ(run.start(market.config).kind, StartKind::started);
  run.wait();
  ASSERT_EQ(package_lines(market.config.package_path).size(), 3u + 8u);

  RunConfig second = market.config;
  second.rows.resize(3);
  ASSERT_EQ(run.start(second).kind, StartKind::started);
  run.wait();
  EXPECT_EQ(package_lines(market.config.package_path).size(), 3u + 3u);
  EXPECT_EQ(sink.runs_finished(), 2);
}

TEST(CollectionRun, StartRefusesAnEmptyListAndAnEmptyPath) {
  RecordingSink sink;
  model::OptionsSnapshot options(layout5_options());
  net::RunControl control;
  CollectionRun run(sink, options, control);
  RunConfig config;
  // A configuration with no rows is refused first, as an empty list.
  const StartResult empty_list = run.start(config);
  EXPECT_EQ(empty_list.kind, StartKind::empty_list);
  EXPECT_FALSE(empty_list.ok());
  // With one row but still no package path, the start fails on the path. The message is the run's
  // own constant.
  config.rows.push_back({"a", "", "http://x/item.htm?id=1", "1"});
  const StartResult empty_path = run.start(config);
  EXPECT_EQ(empty_path.kind, StartKind::empty_path);
  EXPECT_EQ(empty_path.error, CollectionRun::kEmptyPathMessage);
  EXPECT_FALSE(run.running());
  // Neither refused start logs anything or leaves the run running.
  EXPECT_TRUE(sink.lines().empty());
}

TEST(CollectionRun, UnwritablePackageGoesToARescueCopyBesideThePictures) {
  Market market({"--items", "3"});
  // A folder in the way of the package file; the picture folder is fine.
  std::filesystem::create_directories(market.config.package_path);
  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;

  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_FALSE(summary->package_written);
  EXPECT_FALSE(summary->error.empty());
  EXPECT_EQ(summary->succeeded, 3);
  // The rescue copy goes into the package's folder, named after the package's stem. The name
  // continues with "rescue-", eight digits, a dash, six digits, and ".csv".
  const std::filesystem::path rescue = summary->rescue_path;
  EXPECT_EQ(rescue.parent_path(), market.config.package_path.parent_path());
  EXPECT_TRUE(std::regex_match(rescue.filename().string(),
                               std::regex(R"(package\.rescue-\d{8}-\d{6}\.csv)")))
      << rescue;
  EXPECT_EQ(package_lines(rescue).size(), 3u + 3u);
  const auto m = messages(sink);
  ASSERT_GE(m.size(), 2u);
  // The last two lines are the write failure with the summary's error, and then the rescue path.
  EXPECT_EQ(m[m.size() - 2], " 文件写失败！" + summary->error + "\r\n");
  EXPECT_EQ(m.back(), " 数据已另存为：" + rescue.string() + "\r\n");
  EXPECT_EQ(std::count(m.begin(), m.end(), " 文件写成功！\r\n"), 0);
}

TEST(CollectionRun, PackagePathWithoutExtensionGainsCsv) {
  Market market({"--items", "2"});
  // A path with no extension gets ".csv" added for the package itself.
  market.config.package_path = market.dir / "out" / "pkg";
  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;

  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(summary->package_written) << summary->error;
  EXPECT_EQ(summary->package_path, (market.dir / "out" / "pkg.csv").string());
  EXPECT_EQ(package_lines(market.dir / "out" / "pkg.csv").size(), 3u + 2u);
  // The extension-less path is left to the picture folder, which is created as a directory of that
  // name.
  EXPECT_TRUE(std::filesystem::is_directory(market.dir / "out" / "pkg"));
}

TEST(CollectionRun, PictureFolderThatCannotBeMadeStopsTheStart) {
  Market market({"--items", "2"});
  // A file where the picture folder should be.
  std::ofstream(market.dir / "out" / "package") << "x";
  RecordingSink sink;
  model::OptionsSnapshot options(layout5_options());
  net::RunControl control;
  CollectionRun run(sink, options, control);
  const StartResult started = run.start(market.config);
  // The start fails before any logging, and leaves no package behind.
  EXPECT_EQ(started.kind, StartKind::no_picture_folder);
  EXPECT_TRUE(started.error.starts_with("无法创建图片文件夹 " +
                                        (market.dir / "out" / "package").string() + "："))
      << started.error;
  EXPECT_FALSE(run.running());
  EXPECT_TRUE(sink.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(market.config.package_path));
}

TEST(CollectionRun, LostPicturesAreCounted) {
  // Every picture answer comes back empty. The items still succeed, and each lost picture is
  // counted.
  Market market({"--items", "4", "--empty-pictures-rate", "1"});
  const auto recorded = run_to_end(market.config);
  const RecordingSink& sink = *recorded;

  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 4);
  EXPECT_TRUE(summary->package_written);
  // At least one lost picture per item.
  EXPECT_GE(summary->pictures_failed, 4);
}

TEST(CollectionRun, UnusableNumberSettingIsLoggedOnceAtTheStart) {
  Market market({"--items", "3"});
  model::ProcessingOptions typed = layout5_options();
  typed.adjust_price = true;
  // With price adjustment on, "abc" cannot be read as a percentage. unusable_number_settings gives
  // the line the run must log.
  typed.price_percent = "abc";
  const auto expected = package::unusable_number_settings(typed);
  ASSERT_EQ(expected.size(), 1u);
  const auto recorded = run_to_end(market.config, typed);
  const RecordingSink& sink = *recorded;

  const auto m = messages(sink);
  ASSERT_FALSE(m.empty());
  // The warning is the run's first message and appears only once, not once per worker or item.
  EXPECT_EQ(m.front(), expected.front());
  EXPECT_EQ(std::count(m.begin(), m.end(), expected.front()), 1);
}

// Stops the run from another thread the moment the end-of-run line that
// announces the write arrives, and lets the write go on only once the stop
// has been asked for: the stop lands after the write has begun, every time.
class StopAtTheWriteSink : public RecordingSink {
 public:
  // Holds the same RunControl as the run, so it can see when the stop has been asked.
  explicit StopAtTheWriteSink(net::RunControl& control) : control_(control) {}
  // Must be called before start(), because log_line uses the pointer once the write line arrives.
  void attach(CollectionRun* run) { run_ = run; }
  void join_stopper() {
    if (stopper_.joinable()) stopper_.join();
  }
  // Joins any stopper thread so it never outlives the sink.
  ~StopAtTheWriteSink() override { join_stopper(); }

  // Records the line first. Then, only for the line that announces the write, it starts a thread
  // that calls stop() and spins until the shared control reports the stop. Assigning stopper_
  // while it still holds a joinable thread would call std::terminate, so this line must come once
  // per run.
  void log_line(const std::string& text) override {
    RecordingSink::log_line(text);
    if (text.find("正在写文件") == std::string::npos) return;
    stopper_ = std::thread([this] {
      run_->stop();
      stop_returned_.store(true);
    });
    while (!control_.stop_requested()) std::this_thread::sleep_for(1ms);
  }

  // Set by the stopper once stop() has returned. The test reads it after joining the stopper.
  std::atomic<bool> stop_returned_{false};

 private:
  net::RunControl& control_;
  CollectionRun* run_ = nullptr;
  std::thread stopper_;
};

TEST(CollectionRun, StopOnceTheWriteHasBegunWaitsForItAndReportsWritten) {
  Market market({"--items", "3"});
  net::RunControl control;
  StopAtTheWriteSink sink(control);
  model::OptionsSnapshot options(layout5_options());
  {
    // The run lives in this scope only. The stopper is joined inside it because the stopper thread
    // uses the pointer to the run.
    CollectionRun run(sink, options, control);
    sink.attach(&run);
    ASSERT_EQ(run.start(market.config).kind, StartKind::started);
    run.wait();
    sink.join_stopper();
    EXPECT_TRUE(sink.stop_returned_.load());
    // A stop that arrives after the write has begun still lets the run complete and report the
    // package as written.
    EXPECT_TRUE(run.completed());
    EXPECT_TRUE(run.summary().package_written);
  }
  const auto summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(summary->package_written);
  EXPECT_EQ(package_lines(market.config.package_path).size(), 3u + 3u);
  // The write's success line is still the last message, after the stop.
  EXPECT_EQ(messages(sink).back(), " 文件写成功！\r\n");
}

// The CSV fields of a line, quotes respected ("" inside a quoted field is one quote).
std::vector<std::string> fields_of(const std::string& line) {
  // Starts with one empty field, so an empty line gives one field. A doubled quote inside quotes
  // adds one quote character and skips the second.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The type codes in a picture column ("name:type:position:properties|;" per
// entry), main entries (no properties) and property entries apart.
struct PictureTypes {
  // Type codes from entries whose properties are empty go in main. All others go in property.
  std::set<std::string> main;
  std::set<std::string> property;
};

// Entries end in "|;". For an entry "n:2:0:p", the text between the first and second colons, here
// "2", is its type.
void add_picture_types(const std::string& column, PictureTypes& types) {
  std::size_t start = 0;
  while (start < column.size()) {
    std::size_t end = column.find("|;", start);
    if (end == std::string::npos) end = column.size();
    const std::string entry = column.substr(start, end - start);
    const std::size_t first = entry.find(':');
    const std::size_t second = entry.find(':', first + 1);
    const std::size_t third = entry.find(':', second + 1);
    // Each entry needs three colons. The ASSERT stops this helper only, and the calling test then
    // checks HasFatalFailure through gtest.
    ASSERT_NE(third, std::string::npos) << entry;
    const std::string type = entry.substr(first + 1, second - first - 1);
    (third + 1 == entry.size() ? types.main : types.property).insert(type);
    // Skips the two characters of "|;". A column that ends without them ends at its last entry.
    start = end + 2;
  }
}

// A run resolves its package layout once, when it starts, from the saved
// layout_version. Neither the radio button as the window shows it nor a save
// during the run reaches that run: header, lines and picture codes agree.
struct LayoutCase {
  const char* name;
  // layout_version is what a run resolves its layout from. layout4_at_start is only the radio
  // button's state, and layout4 is the layout the package must have.
  int layout_version;     // saved when the run starts
  bool layout4_at_start;  // the radio button when the run starts
  bool layout4;           // the package's layout
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class HeaderAndLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderAndLayout, OneLayoutFromTheStartForHeaderLinesAndPictureCodes) {
  const LayoutCase& c = GetParam();
  Market market({"--items", "6", "--latency-ms", "20"});
  model::ProcessingOptions start_options = layout5_options();
  start_options.layout_version = c.layout_version;
  start_options.layout4_checked = c.layout4_at_start;
  model::OptionsSnapshot options(start_options);
  RecordingSink sink;
  net::RunControl control;
  CollectionRun run(sink, options, control);
  ASSERT_EQ(run.start(market.config).kind, StartKind::started);
  // The other layout is chosen and saved during the run.
  run.pause();
  model::ProcessingOptions changed = start_options;
  // Saves the opposite layout, both its radio state and its version, into the shared snapshot the
  // run was started with.
  changed.layout4_checked = !c.layout4;
  changed.layout_version = c.layout4 ? 5 : 4;
  options.set(changed);
  run.resume();
  run.wait();

  const auto lines = package_lines(market.config.package_path);
  // Layout 4 has one header line, layout 5 has three.
  const std::size_t header_lines = c.layout4 ? 1 : 3;
  ASSERT_EQ(lines.size(), header_lines + 6);
  if (c.layout4) {
    EXPECT_EQ(lines[0].rfind(kHeader4Start, 0), 0u) << lines[0];
    // The layout-4 header line ends in a space.
    EXPECT_EQ(lines[0].back(), ' ');
  } else {
    EXPECT_EQ(lines[0], kHeader5First);
  }
  const std::size_t columns = c.layout4 ? 46 : 44;
  // Index of the "新图片" column: 35 of 46 columns in layout 4, 28 of 44 in layout 5.
  const std::size_t picture_column = c.layout4 ? 35 : 28;  // "新图片"
  PictureTypes types;
  for (std::size_t i = header_lines; i < lines.size(); ++i) {
    const auto fields = fields_of(lines[i]);
    ASSERT_EQ(fields.size(), columns) << lines[i];
    add_picture_types(fields[picture_column], types);
  }
  // Layout 4 uses code 0 for main pictures and 1 for property pictures. Layout 5 uses 1 and 2.
  EXPECT_EQ(types.main, (std::set<std::string>{c.layout4 ? "0" : "1"}));
  EXPECT_EQ(types.property, (std::set<std::string>{c.layout4 ? "1" : "2"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, HeaderAndLayout,
                         ::testing::Values(LayoutCase{"Saved4", 4, true, true},
                                           LayoutCase{"Saved5", 5, false, false},
                                           LayoutCase{"Saved5RadioShows4", 5, true, false},
                                           LayoutCase{"Saved4RadioShows5", 4, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// How pictures are fetched: each address once per run, several at once within
// an item, and never in a way the package can tell.

// Requests the sandbox has received, by target (path and query).
std::map<std::string, int> requests_seen(const Market& market) {
  // Each line of the sandbox's request report is a count, a space and a target. Lines starting
  // with "total" and lines without a space are skipped.
  std::map<std::string, int> counts;
  std::istringstream text(net::http_get(market.sandbox->base_url() + "/_diag/requests"));
  std::string line;
  while (std::getline(text, line)) {
    const auto space = line.find(' ');
    if (line.rfind("total", 0) == 0 || space == std::string::npos) continue;
    counts[line.substr(space + 1)] = std::stoi(line.substr(0, space));
  }
  return counts;
}

// Sums the counts of targets under /img/, the picture paths.
int picture_requests(const std::map<std::string, int>& counts) {
  int total = 0;
  for (const auto& [target, count] : counts) {
    if (target.rfind("/img/", 0) == 0) total += count;
  }
  return total;
}

// Description pictures on, with the given mode and number of picture transfers at once.
model::ProcessingOptions with_description_pictures(int mode, int parallel = 4) {
  model::ProcessingOptions options = layout5_options();
  options.download_description_pictures = true;
  options.description_picture_mode = mode;
  options.picture_parallel = parallel;
  return options;
}

std::string masked(std::string text, const std::regex& pattern, const std::string& by) {
  return std::regex_replace(text, pattern, by);
}

// What a run leaves behind, with what differs by nature between two runs
// masked: the time-stamped picture names, stamps, thread numbers and the order
// in which the workers finish their items.
struct RunProducts {
  // csv holds the masked package lines, with the data lines sorted. Description files are keyed by
  // their path in the picture folder. Main files and log lines are multisets, because their order
  // varies between runs.
  std::vector<std::string> csv;
  std::map<std::string, std::string> description_files;  // path in the picture folder -> bytes
  std::multiset<std::string> main_files;                 // bytes of each .tbi file
  std::multiset<std::string> log;

  bool operator==(const RunProducts&) const = default;
};

RunProducts run_and_collect(const Market& market, const model::ProcessingOptions& options) {
  const std::filesystem::path folder = package::image_folder_for(market.config.package_path);
  // Removes the previous run's pictures and package, so the second run of a test starts with
  // nothing.
  std::filesystem::remove_all(folder);
  std::filesystem::remove(market.config.package_path);
  const auto sink = run_to_end(market.config, options);
  // Picture names are 32 hex characters. They are masked in the package and the log because they
  // differ between runs.
  const std::regex name("[0-9a-f]{32}");
  const std::regex thread("线程：[1-5]");
  RunProducts products;
  for (const auto& line : package_lines(market.config.package_path)) {
    products.csv.push_back(masked(line, name, "NAME"));
  }
  // Five workers finish their items in any order, in one run as in another.
  const std::size_t header = options.layout_version == 4 ? 1 : 3;
  // Only the data lines are sorted. The header lines stay in place.
  if (products.csv.size() > header) std::sort(products.csv.begin() + header, products.csv.end());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = text::read_file_bytes(entry.path()).bytes;
    // Files directly in the picture folder must be .tbi main pictures. Files in the item
    // subfolders are description pictures.
    if (entry.path().parent_path() == folder) {
      EXPECT_EQ(entry.path().extension(), ".tbi") << entry.path();
      products.main_files.insert(std::move(bytes));
    } else {
      products.description_files[entry.path().lexically_relative(folder).string()] =
          std::move(bytes);
    }
  }
  // The end-of-run line names the last item of whichever worker ends last.
  const std::regex last_item("第：\\d+/(\\d+ 个宝贝 下载完成！成功)");
  for (const auto& line : messages(*sink)) {
    products.log.insert(
        masked(masked(masked(line, name, "NAME"), thread, "线程：N"), last_item, "第：I/$1"));
  }
  return products;
}

struct SameProductsCase {
  const char* name;
  int layout_version;
};

void PrintTo(const SameProductsCase& c, std::ostream* os) { *os << c.name; }

class PictureFetching : public ::testing::TestWithParam<SameProductsCase> {};

TEST_P(PictureFetching, ParallelFetchingGivesWhatOneAtATimeGives) {
  // One market serves both runs. --shared-pictures 2 puts some pictures in several items.
  Market market({"--items", "24", "--seed", "11", "--shared-pictures", "2", "--latency-ms", "5"});
  model::ProcessingOptions options = with_description_pictures(3, 1);
  options.layout_version = GetParam().layout_version;
  options.layout4_checked = GetParam().layout_version == 4;

  // One transfer at a time first, then four. Everything must come out the same.
  const RunProducts one_at_a_time = run_and_collect(market, options);
  options.picture_parallel = 4;
  const RunProducts parallel = run_and_collect(market, options);

  ASSERT_EQ(one_at_a_time.csv.size(), (GetParam().layout_version == 4 ? 1u : 3u) + 24u);
  EXPECT_FALSE(one_at_a_time.description_files.empty());
  EXPECT_FALSE(one_at_a_time.main_files.empty());
  ASSERT_EQ(parallel.csv.size(), one_at_a_time.csv.size());
  for (std::size_t i = 0; i < parallel.csv.size(); ++i) {
    EXPECT_EQ(parallel.csv[i], one_at_a_time.csv[i]) << "line " << i;
  }
  EXPECT_EQ(parallel.description_files, one_at_a_time.description_files);
  EXPECT_EQ(parallel.main_files, one_at_a_time.main_files);
  std::vector<std::string> only_parallel;
  std::vector<std::string> only_one_at_a_time;
  // The two set differences, with repeats counted, are empty only when both logs hold the same
  // lines the same number of times.
  std::set_difference(parallel.log.begin(), parallel.log.end(), one_at_a_time.log.begin(),
                      one_at_a_time.log.end(), std::back_inserter(only_parallel));
  std::set_difference(one_at_a_time.log.begin(), one_at_a_time.log.end(), parallel.log.begin(),
                      parallel.log.end(), std::back_inserter(only_one_at_a_time));
  EXPECT_EQ(only_parallel, std::vector<std::string>{});
  EXPECT_EQ(only_one_at_a_time, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Layouts, PictureFetching,
                         ::testing::Values(SameProductsCase{"Layout4", 4},
                                           SameProductsCase{"Layout5", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The files of one address in every item folder of the picture folder.
std::vector<std::filesystem::path> copies_of(const Market& market, const std::string& address) {
  // Looks one level deep in each item's subfolder. A copy is a file whose stem is Md5Hex of the
  // address.
  const std::filesystem::path folder = package::image_folder_for(market.config.package_path);
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_directory()) continue;
    for (const auto& file : std::filesystem::directory_iterator(entry.path())) {
      if (file.path().stem() == text::Md5Hex(address, true)) copies.push_back(file.path());
    }
  }
  return copies;
}

TEST(PictureFetchingRun, PictureSharedByItemsIsFetchedOnceAndInEveryItemsFolder) {
  // One shop and one shared picture. All six items show the same picture.
  Market market({"--items", "6", "--shops", "1", "--shared-pictures", "1", "--latency-ms", "20"});
  const auto sink = run_to_end(market.config, with_description_pictures(3));
  ASSERT_TRUE(sink->summary().has_value());
  EXPECT_EQ(sink->summary()->succeeded, 6);

  // The request count is read before the test's own http_get below, so that fetch does not change
  // it.
  EXPECT_EQ(requests_seen(market)["/img/shop/1_1.jpg"], 1);
  const std::string address =
      "taobao-img.localhost:" + std::to_string(market.sandbox->port()) + "/img/shop/1_1.jpg";
  const std::string served = net::http_get("http://" + address);
  ASSERT_FALSE(served.empty());
  const auto copies = copies_of(market, address);
  // The one fetch is copied into each of the six items' folders, byte for byte.
  EXPECT_EQ(copies.size(), 6u);
  for (const auto& copy : copies) EXPECT_EQ(text::read_file_bytes(copy).bytes, served) << copy;
}

// An empty answer is never remembered: the next item that shows the picture
// asks for it again (and in mode 3 the item itself asks once more).
struct EmptyFirstCase {
  const char* name;
  // mode is the description picture mode. items_with_the_file is how many item folders end up with
  // the shared picture.
  int mode;
  std::size_t items_with_the_file;
};

void PrintTo(const EmptyFirstCase& c, std::ostream* os) { *os << c.name; }

class EmptySharedPicture : public ::testing::TestWithParam<EmptyFirstCase> {};

TEST_P(EmptySharedPicture, IsFetchedAgainForTheNextItem) {
  // The sandbox answers the shared picture's first request with an empty answer.
  Market market({"--items", "4", "--shops", "1", "--shared-pictures", "1", "--shared-empty-first"});
  const auto sink = run_to_end(market.config, with_description_pictures(GetParam().mode));
  ASSERT_TRUE(sink->summary().has_value());
  EXPECT_EQ(sink->summary()->succeeded, 4);

  // Two requests in both modes. In mode 1 the second request comes from the next item. In mode 3
  // the first item asks again, so all four items get the file.
  EXPECT_EQ(requests_seen(market)["/img/shop/1_1.jpg"], 2);
  const std::string address =
      "taobao-img.localhost:" + std::to_string(market.sandbox->port()) + "/img/shop/1_1.jpg";
  EXPECT_EQ(copies_of(market, address).size(), GetParam().items_with_the_file);
}

INSTANTIATE_TEST_SUITE_P(Modes, EmptySharedPicture,
                         ::testing::Values(EmptyFirstCase{"KeepOnFailure", 1, 3},
                                           EmptyFirstCase{"FetchAgainOnFailure", 3, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureFetchingRun, StopDuringParallelPictureTransfersEndsTheRunWithinASecond) {
  // Every picture request hangs, so the workers' transfers are all still open when the stop comes.
  Market market({"--items", "10", "--hang-picture-rate", "1"});
  RecordingSink sink;
  model::OptionsSnapshot options(with_description_pictures(3));
  net::RunControl control;
  CollectionRun run(sink, options, control);
  ASSERT_EQ(run.start(market.config).kind, StartKind::started);
  // Several workers, each with several pictures under way.
  ASSERT_TRUE(wait_until([&] { return picture_requests(requests_seen(market)) >= 8; }, 20s));
  const auto lines_at_stop = sink.lines().size();
  // Stopping within the scaled one-second bound needs every open picture transfer to be ended.
  EXPECT_LT(time_to_stop(run), scaled(1s));
  EXPECT_EQ(sink.lines().size(), lines_at_stop);
  EXPECT_FALSE(std::filesystem::exists(market.config.package_path));
}

TEST(PictureFetchingRun, HungPictureIsNotAskedForAgainInTheSameRun) {
  Market market(
      {"--items", "3", "--shops", "1", "--shared-pictures", "1", "--hang-picture-rate", "1"});
  model::ProcessingOptions options = with_description_pictures(3);
  // A one-second picture timeout, so the hangs end as timeouts during the run.
  options.picture_timeout_seconds = 1;
  const auto sink = run_to_end(market.config, options);
  ASSERT_TRUE(sink->summary().has_value());
  EXPECT_EQ(sink->summary()->succeeded, 3);
  const auto counts = requests_seen(market);
  // Asked once at most: after two time-outs its host is not asked at all.
  for (const auto& [target, count] : counts) {
    if (target.rfind("/img/", 0) == 0) {
      // Each picture target is asked for exactly once, because no picture is asked for twice in a
      // run.
      EXPECT_EQ(count, 1) << target;
    }
  }
  // The shared picture is lost in each of the three items.
  EXPECT_GE(sink->summary()->pictures_failed, picture_requests(counts) + 2);
}

TEST(PictureFetchingRun, ItemOutOfTimeSkipsItsRemainingPicturesWithOneLine) {
  Market market({"--items", "3", "--hang-picture-rate", "1"});
  model::ProcessingOptions options = with_description_pictures(3);
  // A one-second budget per item. The hung pictures use it up, so each item ends its picture work
  // early.
  options.item_budget_seconds = 1;
  const auto sink = run_to_end(market.config, options);
  const auto summary = sink->summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 3);
  const auto m = messages(*sink);
  for (int index = 1; index <= 3; ++index) {
    // One skip line for each item, naming that item's index.
    const std::regex skipped(R"( 线程：[1-5] 第：)" + std::to_string(index) +
                             R"(/3 个宝贝 图片超时，跳过剩余图片\r\n)");
    EXPECT_EQ(count_matching(m, skipped), 1) << index;
  }
  // Nothing was saved: every picture of every item is counted as lost.
  const std::filesystem::path folder = package::image_folder_for(market.config.package_path);
  // Hung pictures are never saved, so the picture folder may hold folders but no files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
  // Every requested picture is lost, and pictures never requested may be counted too. That is why
  // the bound is ≥.
  EXPECT_GE(summary->pictures_failed, picture_requests(requests_seen(market)));
  EXPECT_GE(summary->pictures_failed, 3);
}

}  // namespace
}  // namespace zantiro::run
