// Throttled and used-up credentials against the sandbox marketplace: a cycle
// that met only code 7 waits out the ban (pause and stop acting during the
// wait) and tries again; a daily quota on every credential ends the taking of
// new items; characters GBK cannot hold are counted in the item's done line.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_lines.h"
#include "common/recording_sink.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "model/processing_options.h"
#include "net/http_requester.h"
#include "net/run_control.h"
#include "openplatform/api_request_builder.h"
#include "openplatform/credential_pool.h"
#include "openplatform/item_answer.h"
#include "run/collection_run.h"
#include "run/item_worker.h"
#include "store/endpoints_file.h"
#include "store/item_list_file.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::run {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::SandboxProcess;
using testing::scaled;
using testing::strip_stamp;
using testing::TempDir;
using testing::wait_until;

// A sandbox, the run configuration that points at it, and a run with its
// sink, options and control.
class Throttle : public ::testing::Test {
 protected:
  void start_market(std::vector<std::string> args) {
    args.insert(args.end(), {"--write-server-ini", (dir_.path() / "server.ini").string(),
                             "--write-list", (dir_.path() / "list.txt").string()});
    sandbox_ = std::make_unique<SandboxProcess>(args);
    const auto endpoints = store::load_endpoints(dir_.path() / "server.ini");
    ASSERT_TRUE(endpoints.ok()) << endpoints.error;
    auto list = store::import_item_list(dir_.path() / "list.txt");
    ASSERT_TRUE(list.ok()) << list.error;
    config_.rows = std::move(list.rows);
    config_.endpoints = endpoints.endpoints;
    config_.credentials = *openplatform::LoadPresetInfo(endpoints.endpoints.vendor_api).pool;
    config_.package_path = dir_.path() / "out" / "package.csv";
    config_.request_timeout_seconds = 30;
    std::filesystem::create_directories(dir_.path() / "out");
    model::ProcessingOptions options;
    options.layout_version = 5;
    options.layout4_checked = false;
    options.description_picture_mode = 3;
    options_ = std::make_unique<model::OptionsSnapshot>(options);
    run_ = std::make_unique<CollectionRun>(sink_, *options_, control_);
  }

  void run_to_end() {
    ASSERT_EQ(run_->start(config_).kind, StartKind::started);
    run_->wait();
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& line : sink_.lines()) out.push_back(strip_stamp(line));
    return out;
  }

  int count_matching(const std::regex& pattern) const {
    const auto m = messages();
    return static_cast<int>(std::count_if(m.begin(), m.end(), [&](const std::string& line) {
      return std::regex_match(line, pattern);
    }));
  }

  // Signed item calls per app key so far, as the sandbox counted them.
  std::map<std::string, int> credential_calls() const {
    std::map<std::string, int> calls;
    std::istringstream text(net::http_get(sandbox_->base_url() + "/_diag/credential-calls"));
    for (std::string key; text >> key;) text >> calls[key];
    return calls;
  }

  int total_calls() const {
    int total = 0;
    for (const auto& [key, count] : credential_calls()) total += count;
    return total;
  }

  // The package's data lines, decoded (5.x: after its three header lines).
  std::vector<std::string> data_lines() const {
    const text::ReadResult read = text::read_file_bytes(config_.package_path);
    if (!read.ok()) return {};
    std::istringstream text(text::gbk_to_utf8(read.bytes));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    if (lines.size() < 3) return {};
    return {lines.begin() + 3, lines.end()};
  }

  TempDir dir_{"zantiro-throttle"};
  std::unique_ptr<SandboxProcess> sandbox_;
  RunConfig config_;
  RecordingSink sink_;
  std::unique_ptr<model::OptionsSnapshot> options_;
  net::RunControl control_;
  std::unique_ptr<CollectionRun> run_;
};

const std::regex kWaitLine(
    R"(线程：[1-5]  淘宝接口限流（accesscontrol\.limited-by-api-access-count），等待 (\d+) 秒后重试\r\n)");
const std::regex kBusyLine(R"(线程：[1-5] #+淘宝接口忙.*\r\n)");
const std::regex kFailureLine(R"(线程：[1-5]  获取失败 .*\r\n)");
const std::regex kQuotaLine(
    "线程：[1-5]  所有App今日调用次数已用完（accesscontrol\\.limited-by-app-access-count），"
    "停止获取新的宝贝\r\n");

// The ban starts with the first call and lasts 2 s: every credential of the
// first cycles answers code 7 (or, in a pool with an unknown key, is refused
// for that), the workers wait what they were told and then get every item. A
// wait shorter than the ban would meet it again and wait twice for one item.
struct BanCase {
  const char* name;
  std::vector<std::string> pool;  // the sandbox's credential flags
};

void PrintTo(const BanCase& c, std::ostream* os) { *os << c.name; }

class ThrottledCycle : public Throttle, public ::testing::WithParamInterface<BanCase> {};

TEST_P(ThrottledCycle, WaitsTheBanAndThenSucceeds) {
  std::vector<std::string> args = {"--items", "4", "--ban-seconds", "2"};
  args.insert(args.end(), GetParam().pool.begin(), GetParam().pool.end());
  start_market(args);
  ASSERT_FALSE(HasFatalFailure());
  run_to_end();

  const auto summary = sink_.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 4);
  EXPECT_EQ(summary->failed, 0);
  EXPECT_TRUE(summary->package_written) << summary->error;
  EXPECT_EQ(data_lines().size(), 4u);

  std::map<char, int> waits_per_thread;
  for (const auto& line : messages()) {
    std::smatch match;
    if (!std::regex_match(line, match, kWaitLine)) continue;
    ++waits_per_thread[line[std::string("线程：").size()]];
    const int seconds = std::stoi(match[1]);
    EXPECT_GE(seconds, 1) << line;
    EXPECT_LE(seconds, 2) << line;
  }
  EXPECT_FALSE(waits_per_thread.empty()) << "no wait was logged";
  // Each worker took at most one item, and one wait clears the ban.
  for (const auto& [thread, waits] : waits_per_thread) EXPECT_EQ(waits, 1) << "thread " << thread;
  EXPECT_EQ(count_matching(kBusyLine), 0);
  EXPECT_EQ(count_matching(kFailureLine), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pools, ThrottledCycle,
    ::testing::Values(BanCase{"EveryCredentialThrottled", {"--credentials", "2"}},
                      BanCase{"OneCredentialRefused",
                              {"--credentials", "3", "--invalid-credentials", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A long ban: a pause during the wait holds it and its time is not counted
// as waited; a stop ends the wait at once.
TEST_F(Throttle, PauseHoldsTheWaitAndStopEndsIt) {
  start_market({"--items", "1", "--credentials", "1", "--ban-seconds", "4"});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run_->start(config_).kind, StartKind::started);
  ASSERT_TRUE(wait_until([&] { return count_matching(kWaitLine) == 1; }, 20s));
  run_->pause();
  const int calls_at_pause = total_calls();
  // Longer than the ban: had the pause counted, the wait would be over now.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(total_calls(), calls_at_pause) << "the wait went on during the pause";
  EXPECT_TRUE(sink_.items().empty());

  run_->resume();
  const auto resumed = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return !sink_.items().empty(); }, 30s));
  // The wait began at most moments before the pause, so nearly all of its
  // 4 s remain after the resume.
  EXPECT_GE(std::chrono::steady_clock::now() - resumed, 2s) << "paused time counted as waited";
  run_->wait();
  const auto summary = sink_.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->succeeded, 1);
}

TEST_F(Throttle, StopEndsTheWaitAtOnce) {
  // The ban (and so the wait) is far longer than the stop bound.
  start_market({"--items", "3", "--credentials", "2", "--ban-seconds", "600"});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run_->start(config_).kind, StartKind::started);
  ASSERT_TRUE(wait_until([&] { return count_matching(kWaitLine) == 3; }, 20s));
  const auto asked = std::chrono::steady_clock::now();
  run_->stop();
  run_->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, scaled(3s));
  EXPECT_EQ(sink_.runs_finished(), 0);
  EXPECT_FALSE(std::filesystem::exists(config_.package_path));
}

// Each credential answers its first 3 item calls: 6 items are collected, then
// the workers find every credential used up and no further item is taken;
// the run ends as usual with the collected items in the package and the rest
// failed for the quota.
TEST_F(Throttle, DailyQuotaOfEveryCredentialEndsTheRunCleanly) {
  constexpr int kItems = 40, kCredentials = 2, kQuota = 3;
  start_market({"--items", std::to_string(kItems), "--credentials", std::to_string(kCredentials),
                "--daily-quota", std::to_string(kQuota)});
  ASSERT_FALSE(HasFatalFailure());
  run_to_end();

  const auto summary = sink_.summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(sink_.runs_finished(), 1);
  EXPECT_EQ(summary->total, kItems);
  EXPECT_EQ(summary->succeeded, kCredentials * kQuota);
  EXPECT_EQ(summary->failed, kItems - kCredentials * kQuota);
  EXPECT_TRUE(summary->package_written) << summary->error;
  EXPECT_EQ(data_lines().size(), static_cast<std::size_t>(kCredentials * kQuota));
  ASSERT_EQ(summary->failures.size(), static_cast<std::size_t>(kItems - kCredentials * kQuota));
  for (const auto& failure : summary->failures) {
    EXPECT_EQ(failure.reason, kDailyQuotaReason) << failure.row.id;
  }
  EXPECT_GE(count_matching(kQuotaLine), 1);

  // Before every credential was used up an item may have met a used-up one
  // and moved on (one refused call per credential at most); after it, each
  // of the five workers ran at most one cycle. Going on through the list
  // would have cost a cycle for each of the remaining items.
  const auto calls = credential_calls();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCredentials));
  int total = 0;
  for (const auto& [key, count] : calls) {
    EXPECT_GE(count, kQuota) << key;
    total += count;
  }
  const int collected = kCredentials * kQuota;
  EXPECT_LE(total,
            collected * (1 + kCredentials) + CollectionRun::kWorkerCount * (kCredentials + 1));
}

// The characters of `text` that GBK lacks among those the sandbox puts in.
int rare_characters(const std::string& text) {
  int count = 0;
  for (const std::string_view rare : {"😀", "𠀀"}) {
    for (auto at = text.find(rare); at != std::string::npos; at = text.find(rare, at + 1)) ++count;
  }
  return count;
}

// Titles with an emoji and a character GBK lacks (the description repeats
// the title): the done line says how many characters became "?", and the
// file holds "?" in their place.
TEST_F(Throttle, CharactersGbkCannotHoldAreCountedInTheDoneLine) {
  start_market({"--items", "12", "--seed", "4", "--emoji-titles", "0.5"});
  ASSERT_FALSE(HasFatalFailure());

  // Each item as the platform answers it.
  const openplatform::ApiRequestBuilder build(config_.endpoints.gateway);
  const auto& credential = config_.credentials.at(1);
  std::map<int, int> expected;            // by item index: characters that become "?"
  std::map<int, std::string> title_head;  // by item index: the title up to the emoji
  for (std::size_t i = 0; i < config_.rows.size(); ++i) {
    const auto answer = openplatform::parse_item_answer(
        net::http_get(build(config_.rows[i].id, credential.key, credential.secret)));
    ASSERT_TRUE(answer.ok()) << answer.error;
    const int index = static_cast<int>(i) + 1;
    expected[index] = rare_characters(answer.item.title) + rare_characters(answer.item.desc);
    title_head[index] = answer.item.title.substr(0, answer.item.title.find("😀"));
  }
  const auto some = [&](auto holds) {
    return std::any_of(expected.begin(), expected.end(), holds);
  };
  ASSERT_TRUE(some([](const auto& e) { return e.second > 0; }));
  ASSERT_TRUE(some([](const auto& e) { return e.second == 0; }));

  run_to_end();
  const std::regex done(R"( 线程：[1-5] 第：(\d+)/12 个宝贝 下载完成！(（.*）)?\r\n)");
  std::map<int, std::string> remark;  // by item index: what the done line adds
  for (const auto& line : messages()) {
    std::smatch match;
    if (std::regex_match(line, match, done)) remark[std::stoi(match[1])] = match[2].str();
  }
  ASSERT_EQ(remark.size(), 12u);
  const auto lines = data_lines();
  ASSERT_EQ(lines.size(), 12u);
  for (const auto& [index, lost] : expected) {
    EXPECT_EQ(remark[index],
              lost == 0 ? "" : "（" + std::to_string(lost) + " 个字符无法用GBK保存，已写作“?”）")
        << "item " << index;
    if (lost == 0) continue;
    const std::string written = title_head[index] + "??";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(written) != std::string::npos;
    })) << written;
  }
}

}  // namespace
}  // namespace zantiro::run
