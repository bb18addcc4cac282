/*
 * Drives Session end to end against a sandbox server process. It covers start-up reading
 * options.ini and server.ini, credential loading, crawls added by shop or item address, runs that
 * write a package, failure lists with retry, journal-based resume, and the item list kept between
 * starts. SessionTest builds a portable program folder under a temporary directory. start_market
 * launches the sandbox, which writes server.ini into the options folder and the whole market list
 * into all.txt, then reads that list into market_. Recorder collects the session's listener events
 * under a mutex because they arrive on session threads. Tests wait on them with wait_until and
 * compare summaries, log lines and package bytes.
 */
#include "session/session.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_sink.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/test_system.h"
#include "common/timing.h"
#include "run/collection_run.h"
#include "run/run_journal.h"
#include "session/list_keeper.h"
#include "store/endpoints_file.h"
#include "store/item_list_file.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::model {
// Declared in the model namespace, so gtest finds it by argument-dependent lookup when printing
// vectors of failures.
void PrintTo(const FailedItem& failure, std::ostream* os) {
  *os << "{" << failure.row.id << " '" << failure.row.name << "': " << failure.reason << "}";
}
}  // namespace zantiro::model

namespace zantiro::session {
// A refused start prints its kind and reason.
void PrintTo(const StartResult& result, std::ostream* os) {
  *os << "{kind " << static_cast<int>(result.kind) << ": '" << result.text << "'}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zantiro::testing::SandboxProcess;
using zantiro::testing::TempDir;
using zantiro::testing::wait_until;

// Records what the session reports; its calls come from session threads.
class Recorder : public SessionListener {
 public:
  // Taking the maximum keeps the highest id even if calls from different threads arrive out of
  // order.
  void log_appended(std::uint64_t last_id) override {
    std::lock_guard lock(mutex_);
    last_log_id_ = std::max(last_log_id_, last_id);
  }
  // Only done and total are kept, one pair per event, in arrival order.
  void item_finished(int, bool, int done, int total) override {
    std::lock_guard lock(mutex_);
    ++items_finished_;
    progress_.push_back({done, total});
  }
  void item_failed(int index, const model::FailedItem& failure) override {
    std::lock_guard lock(mutex_);
    failures_.emplace_back(index, failure);
  }
  void job_finished(const JobResult& result) override {
    std::lock_guard lock(mutex_);
    finished_.push_back(result);
  }
  // The failures told, in list order.
  std::vector<model::FailedItem> failures() const {
    std::lock_guard lock(mutex_);
    return testing::in_list_order(failures_);
  }
  std::vector<JobResult> finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  int items_finished() const {
    std::lock_guard lock(mutex_);
    return items_finished_;
  }
  // (done, total) of every progress event, in the order they came.
  std::vector<std::pair<int, int>> progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  std::uint64_t last_log_id() const {
    std::lock_guard lock(mutex_);
    return last_log_id_;
  }

 private:
  // Mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<JobResult> finished_;
  std::vector<std::pair<int, model::FailedItem>> failures_;
  int items_finished_ = 0;
  std::vector<std::pair<int, int>> progress_;
  std::uint64_t last_log_id_ = 0;
};

// A loopback socket that listens but never answers, or (after close) a port
// nobody listens on.
class SilentPort {
 public:
  // The port is read at construction, so port() still names it after close(), when nothing listens
  // there.
  SilentPort() : socket_(testing::LoopbackSocket::listening(8)), port_(socket_.port()) {}
  void close() { socket_.close(); }
  int port() const { return port_; }

 private:
  testing::LoopbackSocket socket_;
  int port_;
};

// How many data lines of the package name each item id (the 5.x numeric id
// column stands between commas).
std::map<std::string, int> ids_in_package(const fs::path& package,
                                          const std::vector<model::ItemRow>& rows) {
  // The package is converted from GBK to UTF-8 so ids can be searched as text. Each ",id," hit
  // counts, so an item written twice shows 2. The search restarts one byte past each hit.
  const std::string text = text::gbk_to_utf8(text::read_file_bytes(package).bytes);
  std::map<std::string, int> count;
  for (const model::ItemRow& row : rows) {
    const std::string needle = "," + row.id + ",";
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
      ++count[row.id];
    }
  }
  return count;
}

// The expected result of ids_in_package when every row appears exactly once.
std::map<std::string, int> each_once(const std::vector<model::ItemRow>& rows) {
  std::map<std::string, int> count;
  for (const model::ItemRow& row : rows) count[row.id] = 1;
  return count;
}

// Sorting lets lists be compared regardless of the order concurrent crawls appended rows in.
std::vector<std::string> sorted_ids(const std::vector<model::ItemRow>& rows) {
  std::vector<std::string> ids;
  for (const model::ItemRow& row : rows) ids.push_back(row.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A portable program folder whose server.ini points at a sandbox.
class SessionTest : public ::testing::Test {
 protected:
  // The options folder is created first, which makes the program folder portable. The extra flags
  // tell the sandbox where to write server.ini and the market list.
  void start_market(std::vector<std::string> args) {
    fs::create_directories(options_dir());
    args.insert(args.end(), {"--write-server-ini", (options_dir() / "server.ini").string(),
                             "--write-list", (dir_ / "all.txt").string()});
    sandbox_ = std::make_unique<SandboxProcess>(args);
    // market_ then holds the rows as an import of all.txt gives them, the form later compared with
    // the session's list.
    const store::ItemListImport market = store::import_item_list(dir_ / "all.txt");
    ASSERT_TRUE(market.ok()) << market.error;
    market_ = market.rows;
  }
  fs::path program_dir() const { return dir_ / "app"; }
  fs::path options_dir() const { return program_dir() / "options"; }
  // HOME for the session is a folder inside the temporary directory, so no real user folder is
  // touched.
  SessionOptions session_options() const {
    SessionOptions options;
    options.program_dir = program_dir();
    options.environment.home = (dir_ / "home").string();
    options.request_timeout_seconds = 30;
    return options;
  }
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // returning void.
  std::unique_ptr<Session> started_session() {
    auto session = std::make_unique<Session>(session_options(), &recorder_);
    const StartupResult started = session->start_up();
    EXPECT_TRUE(started.ok()) << started.error;
    return session;
  }
  // Host form shopN.localhost:port with a trailing slash.
  std::string shop_address(int shop) const {
    return "http://shop" + std::to_string(shop) + ".localhost:" + std::to_string(sandbox_->port()) +
           "/";
  }
  bool finished_once() const { return recorder_.finished().size() == 1; }
  // A run of the market's `items` items into `package`, stopped once a few
  // have finished (latency keeps it from ending first).
  std::unique_ptr<Session> stopped_run(int items, const fs::path& package) {
    start_market({"--items", std::to_string(items), "--latency-ms", "100"});
    auto session = started_session();
    EXPECT_TRUE(session->load_credentials().ok());
    EXPECT_TRUE(session->items().import_file(dir_ / "all.txt").ok());
    EXPECT_EQ(session->start_run(package), StartResult{});
    EXPECT_TRUE(wait_until([&] { return recorder_.items_finished() >= 3; }, 60s));
    session->run().stop();
    session->run().wait();
    return session;
  }

  TempDir dir_{"zantiro-session"};
  std::unique_ptr<SandboxProcess> sandbox_;
  std::vector<model::ItemRow> market_;
  Recorder recorder_;
};

// --- start-up ----------------------------------------------------------------

TEST_F(SessionTest, StartUpReadsTheFilesAndLogsTheFoldersFirst) {
  start_market({"--items", "3"});
  auto session = started_session();
  // Portable because start_market created the options folder beside the program.
  EXPECT_TRUE(session->folders().portable);
  EXPECT_EQ(session->options_file(), options_dir() / "options.ini");
  EXPECT_EQ(session->endpoints().item_host, sandbox_->host());
  // In portable mode packages go to the program folder, so the default save path lies there.
  EXPECT_EQ(session->default_save_path().parent_path(), program_dir());
  // The first two log lines must describe the folders in use before anything else is logged.
  const std::vector<LogLine> head = session->log().lines_after(0);
  ASSERT_GE(head.size(), 2u);
  EXPECT_TRUE(head[0].text.ends_with("便携目录：配置文件 " +
                                     (options_dir() / "options.ini").string() + "，服务器配置 " +
                                     (options_dir() / "server.ini").string() + "\r\n"))
      << head[0].text;
  const Folders& folders = session->folders();
  EXPECT_TRUE(head[1].text.ends_with("工作文件目录 " + folders.cache_dir.string() +
                                     "，另存数据目录 " + folders.data_dir.string() +
                                     "，数据包目录 " + folders.packages_dir.string() + "\r\n"))
      << head[1].text;
  // The listener must have been told about every log line written during start-up.
  EXPECT_EQ(recorder_.last_log_id(), session->log().last_id());
}

struct StartFailure {
  const char* name;
  const char* file;     // in the options folder
  // Made as a directory with a child inside it, so opening it as a file fails.
  const char* content;  // its bytes; nullptr: made a folder, so it exists but cannot be read
  const char* reason;   // what the error says after naming the file
};

void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class StartUpFails : public SessionTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartUpFails, NamesTheFileAndWhy) {
  const StartFailure& c = GetParam();
  start_market({"--items", "1"});
  const fs::path file = options_dir() / c.file;
  // Clears the file the sandbox wrote, so the case's content replaces it.
  fs::remove(file);
  if (c.content == nullptr) {
    fs::create_directories(file / "x");
  } else {
    // Binary mode keeps the "\r\n" bytes as written.
    std::ofstream(file, std::ios::binary) << c.content;
  }
  Session session(session_options(), &recorder_);
  const StartupResult result = session.start_up();
  EXPECT_FALSE(result.ok());
  // Every start-up error begins with the failing file's path and ": ".
  EXPECT_TRUE(result.error.starts_with(file.string() + ": ")) << result.error;
  EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFails,
    ::testing::Values(
        StartFailure{"UnreadableSettingsFile", "options.ini", nullptr, "Is a directory"},
        StartFailure{"UnreadableEndpointsFile", "server.ini", nullptr, "Is a directory"},
        StartFailure{"EndpointsSectionMisspelt", "server.ini",
                     "[sevrer]\r\ngateway=127.0.0.1:9\r\n", "no [server] section"},
        StartFailure{"EndpointsKeyMisspelt", "server.ini",
                     "[server]\r\ngateway=127.0.0.1:9\r\nvendorapi=http://127.0.0.1:9/\r\n",
                     "unknown key 'vendorapi' in [server]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both overrides replace the folder-derived paths. mine.ini does not exist, yet start_up still
// succeeds, so a missing options file is not a start-up error. No listener is passed here.
TEST_F(SessionTest, OverriddenFilesAreUsed) {
  start_market({"--items", "1"});
  const fs::path elsewhere = dir_ / "elsewhere.ini";
  model::Endpoints endpoints;
  endpoints.item_host = "other.localhost:1";
  ASSERT_EQ(store::save_endpoints(elsewhere, endpoints).error, "");
  SessionOptions options = session_options();
  options.endpoints_file = elsewhere;
  options.options_file = dir_ / "mine.ini";
  Session session(options);
  ASSERT_TRUE(session.start_up().ok());
  EXPECT_EQ(session.endpoints().item_host, "other.localhost:1");
  EXPECT_EQ(session.options_file(), dir_ / "mine.ini");
}

// --- credentials ---------------------------------------------------------------

TEST_F(SessionTest, CredentialsLoadOffTheCallersThread) {
  // The sandbox serves 4 credentials, which must all arrive in the pool.
  start_market({"--items", "1", "--credentials", "4"});
  auto session = started_session();
  // Returns a future; get() blocks the test until the load is done.
  const CredentialLoad load = session->load_credentials_async().get();
  EXPECT_TRUE(load.ok()) << load.error;
  EXPECT_EQ(load.pool->size(), 4);
  EXPECT_EQ(load.message, "");
}

struct CredentialFailure {
  const char* name;
  const char* reason;  // the start of CredentialLoad::error
};

void PrintTo(const CredentialFailure& c, std::ostream* os) { *os << c.name; }

class CredentialsFail : public SessionTest,
                        public ::testing::WithParamInterface<CredentialFailure> {};

TEST_P(CredentialsFail, SayWhy) {
  const CredentialFailure& c = GetParam();
  start_market({"--items", "1"});
  SilentPort silent;
  std::string vendor_api = sandbox_->base_url() + "/zntr_api/";
  // The reason selects how vendor_api fails. UnreachablePort closes the silent port so nothing
  // listens. ShortTimeOut keeps it listening but silent, so the one-second credential timeout
  // expires. HttpStatus points at a path the sandbox does not serve.
  if (c.reason == std::string("连接失败")) {
    silent.close();
    vendor_api = "http://127.0.0.1:" + std::to_string(silent.port()) + "/zntr_api/";
  } else if (c.reason == std::string("超时")) {
    vendor_api = "http://127.0.0.1:" + std::to_string(silent.port()) + "/zntr_api/";
  } else {
    vendor_api = sandbox_->base_url() + "/nowhere/";
  }
  model::Endpoints endpoints;
  endpoints.vendor_api = vendor_api;
  // server.ini is rewritten with only vendor_api set; the other endpoints keep their defaults.
  ASSERT_EQ(store::save_endpoints(options_dir() / "server.ini", endpoints).error, "");
  SessionOptions options = session_options();
  options.credential_timeout_seconds = 1;
  Session session(options);
  ASSERT_TRUE(session.start_up().ok());
  const CredentialLoad load = session.load_credentials();
  EXPECT_FALSE(load.ok());
  // pool is still set on failure; it is just empty.
  EXPECT_TRUE(load.pool->empty());
  EXPECT_TRUE(load.error.starts_with(c.reason)) << load.error;
  // What both front ends tell the seller, and where the document was sought.
  EXPECT_EQ(load.message, "预定信息 加载失败，请重新启动--");
  EXPECT_EQ(load.unsupported_message, "");
  // The address is plain string concatenation of vendor_api and "/app3.xml".
  EXPECT_EQ(load.address, vendor_api + "/app3.xml");
  session.items().append({{"a", "1", "http://x/item.htm?id=1", "1"}});
  // Even with a row in the list, a run without credentials is refused with the same message the
  // load gave.
  EXPECT_EQ(session.start_run(dir_ / "p.csv"),
            (StartResult{StartError::no_credentials, "预定信息 加载失败，请重新启动--"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CredentialsFail,
                         ::testing::Values(CredentialFailure{"UnreachablePort", "连接失败"},
                                           CredentialFailure{"ShortTimeOut", "超时"},
                                           CredentialFailure{"HttpStatus", "HTTP 状态"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the crawl -----------------------------------------------------------------

TEST_F(SessionTest, OverlappingAddsFillTheListAndFinishOnce) {
  // Latency keeps the first crawl going until the second add has started,
  // however slowly the test thread is scheduled.
  start_market({"--items", "30", "--shops", "2", "--page-size", "2", "--latency-ms", "50"});
  // Both adds below join one crawl job, so only one finished event is expected.
  auto session = started_session();
  session->add(model::CollectMode::shop, shop_address(1));
  session->add(model::CollectMode::shop, shop_address(2));
  session->crawl().wait();
  EXPECT_FALSE(session->crawl().running());
  // The sandbox puts market item I in shop (I mod 2) + 1; shop 1's layout
  // hides every fifth item of the shop from its listing, shop 2 shows all.
  std::vector<model::ItemRow> expected;
  for (std::size_t i = 0; i < market_.size(); ++i) {
    // An even i goes to shop 1 at position i/2, and positions with (i/2) % 5 == 4 are hidden. With
    // 30 items shop 1 holds i = 0,2,...,28, loses i = 8, 18 and 28, and 27 rows are expected.
    if (i % 2 == 1 || (i / 2) % 5 != 4) expected.push_back(market_[i]);
  }
  EXPECT_EQ(sorted_ids(session->items().snapshot()), sorted_ids(expected));
  const std::vector<JobResult> finished = recorder_.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].kind, JobKind::crawl);
  EXPECT_EQ(finished[0].outcome, JobOutcome::completed);
  // The crawl's total is the number of rows it collected.
  EXPECT_EQ(finished[0].summary.total, static_cast<int>(expected.size()));
  EXPECT_EQ(recorder_.last_log_id(), session->log().last_id());
}

TEST_F(SessionTest, AddTakesAShopAddressAsUsersTypeIt) {
  start_market({"--items", "6", "--shops", "1", "--page-size", "2"});
  auto session = started_session();
  const std::string typed = "shop1.localhost:" + std::to_string(sandbox_->port());
  const std::uint64_t before = session->log().last_id();
  session->add(model::CollectMode::shop, typed);
  session->crawl().wait();
  // Shop 1 hides every fifth item of the shop from its listing.
  EXPECT_EQ(session->items().size(), market_.size() - 1);
  const std::vector<LogLine> lines = session->log().lines_after(before);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].text.ends_with("  使用地址：http://" + typed + "/\r\n")) << lines[0].text;
}

TEST_F(SessionTest, CrawlPausesResumesAndStops) {
  // One item a page, every page slow: the crawl takes many rounds.
  start_market({"--items", "60", "--page-size", "1", "--latency-ms", "300"});
  auto session = started_session();
  session->add(model::CollectMode::shop, shop_address(1));
  ASSERT_TRUE(wait_until([&] { return session->items().size() > 0; }, 30s));
  session->crawl().pause();
  EXPECT_TRUE(session->crawl().paused());
  // Pages already answered may still land; after that nothing moves.
  std::this_thread::sleep_for(900ms);
  const std::size_t held = session->items().size();
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(session->items().size(), held);
  session->crawl().resume();
  ASSERT_TRUE(wait_until([&] { return session->items().size() > held; }, 30s));
  session->crawl().stop();
  session->crawl().wait();
  // Stopped before the 60 items could all be collected.
  EXPECT_LT(session->items().size(), market_.size());
  const std::vector<JobResult> finished = recorder_.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].outcome, JobOutcome::stopped);

  // A later add starts a fresh crawl job.
  session->items().clear();
  // An item address built from the sandbox host and the first market id starts a second job, which
  // must complete.
  session->add(model::CollectMode::single_item,
               "http://" + sandbox_->host() + "/item.htm?id=" + market_[0].id);
  session->crawl().wait();
  ASSERT_EQ(session->items().size(), 1u);
  EXPECT_EQ(session->items().row(0).id, market_[0].id);
  ASSERT_EQ(recorder_.finished().size(), 2u);
  EXPECT_EQ(recorder_.finished()[1].outcome, JobOutcome::completed);
}

// --- the run -------------------------------------------------------------------

TEST_F(SessionTest, RunCompletesWithTheSummary) {
  start_market({"--items", "6"});
  auto session = started_session();
  ASSERT_TRUE(session->load_credentials().ok());
  // Refused while the list is empty, before the import below.
  EXPECT_EQ(session->start_run(dir_ / "out.csv").kind, StartError::empty_list);
  ASSERT_TRUE(session->items().import_file(dir_ / "all.txt").ok());
  // A default StartResult is what an accepted start returns.
  ASSERT_EQ(session->start_run(dir_ / "out.csv"), StartResult{});
  session->run().wait();
  EXPECT_FALSE(session->run().running());
  const std::vector<JobResult> finished = recorder_.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].kind, JobKind::run);
  EXPECT_EQ(finished[0].outcome, JobOutcome::completed);
  EXPECT_EQ(finished[0].summary.succeeded, 6);
  EXPECT_TRUE(finished[0].summary.package_written);
  EXPECT_TRUE(fs::exists(dir_ / "out.csv"));
  // One item_finished event per item.
  EXPECT_EQ(recorder_.items_finished(), 6);
  EXPECT_EQ(recorder_.last_log_id(), session->log().last_id());
}

// Failed items count towards progress as they finish, not only at the end.
TEST_F(SessionTest, ProgressCountsFailedItemsAsTheyFinish) {
  // --error-all makes the sandbox fail every item, so all progress comes from failures.
  start_market({"--items", "5", "--error-all"});
  auto session = started_session();
  ASSERT_TRUE(session->load_credentials().ok());
  ASSERT_TRUE(session->items().import_file(dir_ / "all.txt").ok());
  ASSERT_EQ(session->start_run(dir_ / "out.csv"), StartResult{});
  session->run().wait();
  const std::vector<JobResult> finished = recorder_.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].summary.failed, 5);
  std::vector<int> done;
  for (const auto& [count, total] : recorder_.progress()) {
    done.push_back(count);
    EXPECT_EQ(total, 5);
  }
  // Each count from 1 to 5 must appear exactly once after sorting.
  std::sort(done.begin(), done.end());  // workers report side by side
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(SessionTest, RunPausesResumesAndStopsWithoutAPackage) {
  start_market({"--items", "60", "--latency-ms", "300"});
  auto session = started_session();
  ASSERT_TRUE(session->load_credentials().ok());
  ASSERT_TRUE(session->items().import_file(dir_ / "all.txt").ok());
  ASSERT_EQ(session->start_run(dir_ / "out.csv"), StartResult{});
  // A second start while the run goes on is refused as busy and does not disturb it.
  EXPECT_EQ(session->start_run(dir_ / "other.csv").kind, StartError::busy);
  ASSERT_TRUE(wait_until([&] { return recorder_.items_finished() > 0; }, 60s));
  session->run().pause();
  EXPECT_TRUE(session->run().paused());
  const int held = recorder_.items_finished();
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(recorder_.items_finished(), held);
  session->run().resume();
  ASSERT_TRUE(wait_until([&] { return recorder_.items_finished() > held; }, 60s));
  session->run().stop();
  session->run().wait();
  const std::vector<JobResult> finished = recorder_.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].outcome, JobOutcome::stopped);
  // The finished event's summary tells the truth on its own: the items not
  // started are not done rather than failed, and nothing was written.
  const model::RunSummary& summary = finished[0].summary;
  EXPECT_EQ(summary.total, 60);
  EXPECT_LT(summary.succeeded, 60);
  EXPECT_EQ(summary.failed, 0);  // the sandbox fails none of these items
  EXPECT_GT(summary.not_done, 0);
  // Every item is succeeded, failed or not done, so this identity must hold.
  EXPECT_EQ(summary.failed + summary.not_done, summary.total - summary.succeeded);
  EXPECT_FALSE(summary.package_written);
  EXPECT_EQ(summary.error, kStoppedError);
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
  // One line says so, and that the run can go on (its journal is kept).
  int stop_lines = 0;
  for (const LogLine& line : session->log().lines_after(0)) {
    // Exactly one line ends with kStoppedResumableLine plus the log's "\r\n".
    if (line.text.ends_with(std::string(kStoppedResumableLine) + "\r\n")) ++stop_lines;
  }
  EXPECT_EQ(stop_lines, 1);
}

// A proxy typed while a run goes on waits for the next run: every request of
// this one goes the way it started.
TEST_F(SessionTest, RunKeepsTheProxyItStartedWith) {
  start_market({"--items", "10", "--latency-ms", "100"});
  auto session = started_session();
  ASSERT_TRUE(session->load_credentials().ok());
  ASSERT_TRUE(session->items().import_file(dir_ / "all.txt").ok());
  ASSERT_EQ(session->start_run(dir_ / "out.csv"), StartResult{});
  model::Settings settings = session->settings();
  // Nothing listens on this port. The proxy is set while the run goes on, so if the run picked it
  // up its requests would fail; all 10 must still succeed. The proxy is cleared again after the
  // run.
  settings.proxy = "127.0.0.1:1";  // nothing listens there
  session->set_settings(settings);
  session->run().wait();
  settings.proxy.clear();
  session->set_settings(settings);
  ASSERT_EQ(recorder_.finished().size(), 1u);
  const model::RunSummary summary = recorder_.finished()[0].summary;
  EXPECT_EQ(summary.succeeded, 10) << (summary.failures.empty() ? "" : summary.failures[0].reason);
  EXPECT_TRUE(summary.package_written) << summary.error;
}

TEST_F(SessionTest, ImportedListLogsTheLinesItSkipped) {
  start_market({"--items", "2"});
  auto session = started_session();
  const fs::path list = dir_ / "broken.txt";
  std::ofstream(list, std::ios::binary) << "a||1||1.00||http://x/item.htm?id=1\r\n"
                                        << "half a line\r\n"
                                        << "b||2||2.00||http://x/item.htm?id=2\r\n";
  const std::uint64_t before = session->log().last_id();
  // Imported through the session rather than items(), because the session is what logs the skipped
  // line.
  const ListFileResult imported = session->import_list(list);
  ASSERT_TRUE(imported.ok()) << imported.error;
  EXPECT_EQ(session->items().size(), 2u);
  const std::vector<LogLine> lines = session->log().lines_after(before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.ends_with("宝贝列表第 2 行不是四项，已跳过！\r\n")) << lines[0].text;
  // The listener saw the id of exactly this new line.
  EXPECT_EQ(recorder_.last_log_id(), lines[0].id);
}

// --- failures, retry and resume ---------------------------------------------

// Missing items fail with the platform's words, go to the failure list
// beside the package, and a retry once they are back adds them to the same
// package: every item in it once, the old lines kept as they were.
TEST_F(SessionTest, FailedItemsAreListedAndARetryAddsThemOnce) {
  // The first sandbox only supplies the ids. The second, with the same seed, offers those items
  // but reports ids 1 and 4 as missing.
  start_market({"--items", "6", "--seed", "5"});
  const std::vector<model::ItemRow> all = market_;
  sandbox_.reset();
  start_market({"--items", "6", "--seed", "5", "--missing-items", all[1].id + "," + all[4].id});
  const fs::path package = dir_ / "out.csv";
  // The failure list sits beside the package: the package stem plus ".failed.txt".
  const fs::path list = dir_ / "out.failed.txt";
  {
    auto session = started_session();
    ASSERT_TRUE(session->load_credentials().ok());
    ASSERT_TRUE(session->items().import_file(dir_ / "all.txt").ok());
    ASSERT_EQ(session->start_run(package), StartResult{});
    session->run().wait();
    const std::string reason = "接口错误 15：Remote service error (该商品已被删除或不存在)";
    // The rows as imported: their addresses name this sandbox's port.
    const std::vector<model::FailedItem> expected = {{market_[1], reason, "platform-error"},
                                                     {market_[4], reason, "platform-error"}};
    ASSERT_EQ(recorder_.finished().size(), 1u);
    const model::RunSummary summary = recorder_.finished()[0].summary;
    EXPECT_EQ(summary.failures, expected);
    EXPECT_EQ(recorder_.failures(), expected);
    EXPECT_EQ(Session::failed_list_path(package), list);
    EXPECT_EQ(summary.failed_list_path, list.string());
    EXPECT_TRUE(summary.failed_list_exists);
    const std::vector<model::FailedItem> read_back = {{market_[1], reason}, {market_[4], reason}};
    EXPECT_EQ(Session::check_retry(package).failures, read_back);
    // A run that reached its end leaves no unfinished run behind.
    EXPECT_FALSE(session->unfinished_run(package).has_value());
  }
  // Kept to prove that the retry only appends to the package.
  const std::string old_bytes = text::read_file_bytes(package).bytes;

  sandbox_.reset();
  // A third sandbox with the same seed and no missing items, so the retry can recover both.
  start_market({"--items", "6", "--seed", "5"});
  Recorder retried;
  Session session(session_options(), &retried);
  ASSERT_TRUE(session.start_up().ok());
  ASSERT_TRUE(session.load_credentials().ok());
  // No failure list exists beside other.csv.
  EXPECT_EQ(session.start_retry(dir_ / "other.csv").kind, StartError::no_failed_list);
  ASSERT_EQ(session.start_retry(package), StartResult{});
  session.run().wait();
  ASSERT_EQ(retried.finished().size(), 1u);
  const model::RunSummary summary = retried.finished()[0].summary;
  EXPECT_EQ(summary.succeeded, 2);
  EXPECT_TRUE(summary.package_written) << summary.error;
  EXPECT_TRUE(summary.failures.empty());
  EXPECT_EQ(summary.failed_list_path, "");
  // Once every listed item is recovered, the failure list is removed.
  EXPECT_FALSE(fs::exists(list));
  const std::string bytes = text::read_file_bytes(package).bytes;
  EXPECT_TRUE(bytes.starts_with(old_bytes));
  // Across both runs each market id appears exactly once in the package.
  EXPECT_EQ(ids_in_package(package, all), each_once(all));
}

// A retry in which every item fails again leaves the package as it was and
// says so, not as a failed write; the failure list stays, and with it the retry.
TEST_F(SessionTest, RetryThatRecoversNothingKeepsThePackageAndTheRetry) {
  start_market({"--items", "4", "--seed", "7"});
  const std::vector<model::ItemRow> all = market_;
  sandbox_.reset();
  start_market({"--items", "4", "--seed", "7", "--missing-items", all[2].id});
  const fs::path package = dir_ / "out.csv";
  auto session = started_session();
  ASSERT_TRUE(session->load_credentials().ok());
  ASSERT_TRUE(session->items().import_file(dir_ / "all.txt").ok());
  ASSERT_EQ(session->start_run(package), StartResult{});
  session->run().wait();
  ASSERT_EQ(recorder_.finished().size(), 1u);
  ASSERT_TRUE(recorder_.finished()[0].summary.package_written);
  const std::string old_bytes = text::read_file_bytes(package).bytes;

  ASSERT_EQ(session->start_retry(package), StartResult{});
  session->run().wait();
  ASSERT_EQ(recorder_.finished().size(), 2u);
  const JobResult retry = recorder_.finished()[1];
  // A retry that recovers nothing ends as failed, with nothing_to_write set, while the package
  // bytes stay as they were.
  EXPECT_EQ(retry.outcome, JobOutcome::failed);  // nothing was written: the CLI exits 1
  EXPECT_EQ(retry.summary.succeeded, 0);
  EXPECT_FALSE(retry.summary.package_written);
  EXPECT_TRUE(retry.summary.nothing_to_write);
  EXPECT_EQ(retry.summary.error, run::kNothingRecoveredError);
  EXPECT_TRUE(retry.summary.failed_list_exists);
  EXPECT_EQ(text::read_file_bytes(package).bytes, old_bytes);
  EXPECT_TRUE(fs::exists(Session::failed_list_path(package)));
}

struct RetryRefusal {
  const char* name;
  // Both files are written as p.failed.txt and p.csv in the temporary directory.
  std::string list;     // the failure list's bytes; empty: no file
  std::string package;  // the package's bytes; empty: no file
  StartError error;
  // The reason's start, <list> and <package> standing for the two paths.
  std::string reason;
};

void PrintTo(const RetryRefusal& c, std::ostream* os) { *os << c.name; }

class RetryRefused : public SessionTest, public ::testing::WithParamInterface<RetryRefusal> {};

TEST_P(RetryRefused, BeforeAnythingStarts) {
  start_market({"--items", "1"});
  auto session = started_session();
  ASSERT_TRUE(session->load_credentials().ok());
  if (!GetParam().list.empty()) {
    ASSERT_TRUE(text::write_file_atomically(dir_ / "p.failed.txt", GetParam().list).ok());
  }
  if (!GetParam().package.empty()) {
    ASSERT_TRUE(text::write_file_atomically(dir_ / "p.csv", GetParam().package).ok());
  }
  const StartResult refused = session->start_retry(dir_ / "p.csv");
  EXPECT_EQ(refused.kind, GetParam().error);
  std::string reason = GetParam().reason;
  // Replaces the first occurrence of each placeholder with its real path before matching.
  for (const auto& [name, path] :
       {std::pair{"<list>", dir_ / "p.failed.txt"}, std::pair{"<package>", dir_ / "p.csv"}}) {
    if (const auto at = reason.find(name); at != std::string::npos) {
      reason.replace(at, std::string(name).size(), path.string());
    }
  }
  // A prefix match. The NotAPackage case gives an empty reason, so only its kind is checked.
  EXPECT_TRUE(refused.text.starts_with(reason)) << refused.text;
  EXPECT_FALSE(session->run().running());
  EXPECT_TRUE(recorder_.finished().empty());
}

// A list holding only a comment line counts as having no rows. A "name,price" file exists but is
// refused as no_package.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryRefused,
    ::testing::Values(RetryRefusal{"NoList", "", "version 1.00\r\n", StartError::no_failed_list,
                                   "cannot open <list>"},
                      RetryRefusal{"ListWithoutRows", "# why\r\n", "version 1.00\r\n",
                                   StartError::no_failed_list,
                                   "<list>: no item in the failure list"},
                      RetryRefusal{"NoPackage", "# x\r\na||1||2||u\r\n", "", StartError::no_package,
                                   "cannot open <package>"},
                      RetryRefusal{"NotAPackage", "# x\r\na||1||2||u\r\n", "name,price\r\n",
                                   StartError::no_package, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop keeps what was collected in the journal; the resume takes the
// journal's list, skips what it holds (a torn last record, as a kill leaves
// it, ignored) and writes every item once.
TEST_F(SessionTest, StoppedRunResumesFromItsJournal) {
  const fs::path package = dir_ / "out.csv";
  // 30 items, stopped after a few, so the journal holds part of the run.
  auto session = stopped_run(30, package);
  ASSERT_EQ(recorder_.finished().size(), 1u);
  const int collected = recorder_.finished()[0].summary.succeeded;
  ASSERT_GE(collected, 3);
  ASSERT_LT(collected, 30);
  // A stopped run writes no package.
  EXPECT_FALSE(fs::exists(package));

  // Appends a record and then an unterminated one to the journal. unfinished_run must still report
  // done equal to what the stopped run collected.
  std::ofstream(run::journal_file(session->folders().cache_dir / "journal", package),
                std::ios::binary | std::ios::app)
      << "done 2000\n4 \"half a line";
  const std::optional<UnfinishedRun> unfinished = session->unfinished_run(package);
  ASSERT_TRUE(unfinished.has_value());
  EXPECT_EQ(unfinished->package_path, package);
  EXPECT_EQ(unfinished->total, 30);
  EXPECT_EQ(unfinished->done, collected);
  // started has the form YYYY-MM-DD HH:MM.
  EXPECT_TRUE(std::regex_match(unfinished->started, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})")))
      << unfinished->started;
  EXPECT_FALSE(session->unfinished_run(dir_ / "other.csv").has_value());
  EXPECT_EQ(session->resume_run(dir_ / "other.csv").kind, StartError::no_journal);

  // The list is emptied so the check below shows that resume_run restores the journal's list.
  session->items().clear();
  ASSERT_EQ(session->resume_run(package), StartResult{});
  EXPECT_EQ(session->items().snapshot(), market_);
  session->run().wait();
  ASSERT_EQ(recorder_.finished().size(), 2u);
  const model::RunSummary summary = recorder_.finished()[1].summary;
  EXPECT_EQ(summary.succeeded, 30);
  EXPECT_TRUE(summary.package_written) << summary.error;
  // items_finished adds up both runs: the stopped run's items plus the rest fetched on resume. A
  // total of exactly 30 means no journal item was fetched twice.
  EXPECT_EQ(recorder_.items_finished(), 30);  // the journal's items are not fetched again
  // The resumed run's progress counts against the whole list of 30.
  EXPECT_EQ(recorder_.progress().back().second, 30);
  EXPECT_EQ(ids_in_package(package, market_), each_once(market_));
  // The journal is gone once the resumed run has written its package.
  EXPECT_FALSE(session->unfinished_run(package).has_value());
}

// Starting afresh over a stopped run leaves no picture of it behind: after
// the new run every file in the picture folder is one its package names.
TEST_F(SessionTest, FreshStartRemovesTheAbandonedRunsPictures) {
  const fs::path package = dir_ / "out.csv";
  auto session = stopped_run(20, package);
  ASSERT_TRUE(session->unfinished_run(package).has_value());

  // A fresh start over the unfinished run, not a resume.
  ASSERT_EQ(session->start_run(package), StartResult{});
  session->run().wait();
  ASSERT_EQ(recorder_.finished().size(), 2u);
  ASSERT_TRUE(recorder_.finished()[1].summary.package_written);
  const std::string bytes = text::read_file_bytes(package).bytes;
  int pictures = 0;
  // Pictures live in a folder named after the package stem. The stem of each picture must appear
  // in the new package's bytes.
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "out")) {
    if (!entry.is_regular_file()) continue;
    ++pictures;
    EXPECT_NE(bytes.find(entry.path().stem().string()), std::string::npos) << entry.path();
  }
  EXPECT_GT(pictures, 0);
  EXPECT_FALSE(session->unfinished_run(package).has_value());
}

// --- the list kept between starts ------------------------------------------

bool logged(Session& session, const std::string& text) {
  // Scans every kept line from id 0 for the text as a substring.
  for (const LogLine& line : session.log().lines_after(0)) {
    if (line.text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SessionTest, TheWindowsListIsKeptAsItChangesAndRestoredAtTheNextStart) {
  fs::create_directories(options_dir());
  SessionOptions options = session_options();
  options.keep_item_list = true;
  const std::vector<model::ItemRow> rows = {
      {"春 秋连衣裙", "12.50", "http://item.taobao.com/item.htm?id=11", "11"},
      {"b", "1.00", "http://item.taobao.com/item.htm?id=12", "12"},
      {"c", "2.00", "http://item.taobao.com/item.htm?id=13", "13"}};
  fs::path kept;
  {
    Session first(options);
    ASSERT_TRUE(first.start_up().ok());
    // The kept list file lives in the cache folder under ListKeeper::kFileName.
    kept = first.folders().cache_dir / ListKeeper::kFileName;
    first.items().append(rows);
    // Written while the program runs, not only when it ends well.
    ASSERT_TRUE(wait_until([&] { return store::import_item_list(kept).rows == rows; }, 30s));
    // A change just before the end is not lost.
    first.items().remove({1});
  }
  const std::vector<model::ItemRow> left = {rows[0], rows[2]};
  EXPECT_EQ(store::import_item_list(kept).rows, left);

  Session second(options);
  ASSERT_TRUE(second.start_up().ok());
  // The restore is logged with the row count, 2 here, and the list must then hold exactly those
  // rows.
  ASSERT_TRUE(wait_until([&] { return logged(second, "已恢复上次的宝贝列表：2 个宝贝"); }, 30s));
  EXPECT_EQ(second.items().snapshot(), left);

  // A CLI session builds its own list and leaves the window's alone; its
  // end would write a change it kept.
  {
    // Without keep_item_list this session neither loads nor writes the kept file, so its append
    // leaves the file as it was.
    Session cli(session_options());
    ASSERT_TRUE(cli.start_up().ok());
    cli.items().append({rows[1]});
  }
  EXPECT_EQ(store::import_item_list(kept).rows, left);
}

}  // namespace
}  // namespace zantiro::session
