// How a stage's pictures reach the disk: the run-wide cache (what is linked,
// what is fetched again, what is never asked for again), the retry of an
// empty or invalid answer, the item's time budget, and link_or_copy. The
// fetcher here is a table of answers, so each case shows exactly which
// fetches happen.

#include "package/picture_downloads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/picture_codecs.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "model/fetch_result.h"
#include "net/download_bytes.h"
#include "net/host_slots.h"
#include "net/http_requester.h"
#include "net/http_transport.h"
#include "net/time_budget.h"
#include "package/picture_cache.h"
#include "package/picture_type.h"
#include "text/atomic_file.h"

namespace zantiro::package {
namespace {

namespace fs = std::filesystem;
using model::FetchKind;
using State = PictureOutcome::State;
using testing::TempDir;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";
constexpr const char* kAddress = "http://img.example/shop/banner.png";

model::FetchResult answer(FetchKind kind) {
  model::FetchResult result;
  result.kind = kind;
  if (kind == FetchKind::ok) result.bytes = kPng;
  if (kind == FetchKind::http_status) result.http_status = 404;
  return result;
}

// Answers with the given kinds in turn (the last one for ever after) and
// counts the calls; thread-safe.
class ScriptedHost {
 public:
  explicit ScriptedHost(std::vector<FetchKind> kinds,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : kinds_(std::move(kinds)), delay_(delay) {}

  PictureFetcher fetcher() {
    return [this](std::string_view, const net::RunControl*, std::size_t) {
      std::this_thread::sleep_for(delay_);
      std::lock_guard lock(mutex_);
      const FetchKind kind = kinds_[std::min(calls_, kinds_.size() - 1)];
      ++calls_;
      return answer(kind);
    };
  }
  std::size_t calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::vector<FetchKind> kinds_;
  std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  std::size_t calls_ = 0;
};

PictureTask task_in(const fs::path& folder, bool typed = true) {
  fs::create_directories(folder);
  return {kAddress, folder, "banner", typed};
}

// Two items of one run show the same picture, one after the other.
struct SharedCase {
  const char* name;
  FetchKind first_answer;
  std::size_t fetches;  // by both items together
  State second_item;
  const char* second_reason;
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class SharedPicture : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedPicture, SecondItemGetsWhatTheRunKnows) {
  const SharedCase& c = GetParam();
  TempDir temp;
  ScriptedHost host({c.first_answer, FetchKind::ok});
  PictureCache cache;
  PictureSetup setup;
  setup.fetcher = host.fetcher();
  setup.cache = &cache;

  download_pictures({task_in(temp.path() / "item1")}, setup, false);
  const auto second = download_pictures({task_in(temp.path() / "item2")}, setup, false);

  EXPECT_EQ(host.calls(), c.fetches);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].state, c.second_item);
  EXPECT_EQ(second[0].reason, c.second_reason);
  if (c.second_item == State::saved) {
    EXPECT_EQ(second[0].file, temp.path() / "item2" / "banner.png");
    EXPECT_EQ(text::read_file_bytes(second[0].file).bytes, kPng);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SharedPicture,
    ::testing::Values(
        SharedCase{"SavedIsLinkedNotFetched", FetchKind::ok, 1, State::saved, ""},
        SharedCase{"EmptyIsFetchedAgain", FetchKind::empty_body, 2, State::saved, ""},
        SharedCase{"ErrorPageIsFetchedAgain", FetchKind::http_status, 2, State::saved, ""},
        SharedCase{"NoPictureIsFetchedAgain", FetchKind::not_a_picture, 2, State::saved, ""},
        SharedCase{"StoppedIsFetchedAgain", FetchKind::stopped, 2, State::saved, ""},
        SharedCase{"TimeOutIsNotAskedAgain", FetchKind::timed_out, 1, State::not_fetched, "超时"},
        SharedCase{"UnreachableIsNotAskedAgain", FetchKind::connection_failed, 1,
                   State::not_fetched, "连接失败"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedPictureFiles, CopyIsAHardLinkWithTheExtensionOfItsBytes) {
  TempDir temp;
  ScriptedHost host({FetchKind::ok});
  PictureCache cache;
  PictureSetup setup;
  setup.fetcher = host.fetcher();
  setup.cache = &cache;
  // Saved first as a main picture (".tbi"), then shown by a description.
  const auto main = download_pictures({task_in(temp.path() / "main", false)}, setup, false);
  const auto described = download_pictures({task_in(temp.path() / "desc")}, setup, false);
  ASSERT_EQ(main[0].state, State::saved);
  ASSERT_EQ(described[0].state, State::saved);
  EXPECT_EQ(main[0].file.extension(), ".tbi");
  EXPECT_EQ(described[0].file.extension(), ".png");
  EXPECT_TRUE(fs::equivalent(main[0].file, described[0].file));
  EXPECT_EQ(host.calls(), 1u);
}

// Five workers want the same picture at once: one fetches, the others wait
// for its file instead of fetching it too.
TEST(SharedPictureFiles, WorkersAskingAtOnceShareOneFetch) {
  TempDir temp;
  ScriptedHost host({FetchKind::ok}, std::chrono::milliseconds(200));
  PictureCache cache;
  std::vector<std::vector<PictureOutcome>> outcomes(5);
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < outcomes.size(); ++w) {
    workers.emplace_back([&, w] {
      PictureSetup setup;
      setup.fetcher = host.fetcher();
      setup.cache = &cache;
      outcomes[w] =
          download_pictures({task_in(temp.path() / ("item" + std::to_string(w)))}, setup, false);
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(host.calls(), 1u);
  for (const auto& outcome : outcomes) {
    ASSERT_EQ(outcome.size(), 1u);
    EXPECT_EQ(outcome[0].state, State::saved);
    EXPECT_EQ(text::read_file_bytes(outcome[0].file).bytes, kPng);
  }
}

// Only an empty or invalid answer is worth the stage's one more fetch.
struct RetryCase {
  const char* name;
  std::vector<FetchKind> answers;
  std::size_t fetches;
  State state;
  bool retried;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryOnce : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryOnce, OnlyAnEmptyOrInvalidAnswerIsFetchedAgain) {
  const RetryCase& c = GetParam();
  TempDir temp;
  ScriptedHost host(c.answers);
  PictureSetup setup;
  setup.fetcher = host.fetcher();
  const auto outcomes = download_pictures({task_in(temp.path())}, setup, true);
  EXPECT_EQ(host.calls(), c.fetches);
  EXPECT_EQ(outcomes[0].state, c.state);
  EXPECT_EQ(outcomes[0].retried, c.retried);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RetryOnce,
    ::testing::Values(
        RetryCase{
            "EmptyThenPicture", {FetchKind::empty_body, FetchKind::ok}, 2, State::saved, true},
        RetryCase{"EmptyTwice", {FetchKind::empty_body}, 2, State::not_fetched, true},
        RetryCase{
            "CutShortThenPicture", {FetchKind::truncated, FetchKind::ok}, 2, State::saved, true},
        RetryCase{"TimeOut", {FetchKind::timed_out, FetchKind::ok}, 1, State::not_fetched, false},
        RetryCase{"Unreachable",
                  {FetchKind::connection_failed, FetchKind::ok},
                  1,
                  State::not_fetched,
                  false},
        RetryCase{"Picture", {FetchKind::ok}, 1, State::saved, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A WebP answer is never saved as WebP bytes: it is converted, or it is a
// lost picture with the converter's reason (and an invalid answer, so it is
// fetched once more).
struct WebpCase {
  const char* name;
  std::vector<std::string> answers;  // in turn
  bool typed;
  State state;
  const char* file;  // the saved file's name, "" when none
  std::string reason;
};

const std::string kBrokenWebp = std::string("RIFF\x20\0\0\0WEBPVP8 ", 16) + std::string(24, '\x7F');

const WebpCase kWebpCases[] = {
    {"TypedFileTakesTheJpegExtension",
     {testing::sample_webp()},
     true,
     State::saved,
     "banner.jpg",
     ""},
    {"TbiFileHoldsJpegBytes", {testing::sample_webp()}, false, State::saved, "banner.tbi", ""},
    {"BrokenThenGood", {kBrokenWebp, testing::sample_webp()}, true, State::saved, "banner.jpg", ""},
    {"BrokenTwiceIsLostWithItsReason",
     {kBrokenWebp},
     true,
     State::not_fetched,
     "",
     "WebP not decodable"},
};

class WebpAnswer : public ::testing::TestWithParam<WebpCase> {};

TEST_P(WebpAnswer, IsSavedAsJpegOrLost) {
  const WebpCase& c = GetParam();
  TempDir temp;
  std::size_t calls = 0;
  PictureSetup setup;
  setup.fetcher = [&](std::string_view, const net::RunControl*, std::size_t) {
    model::FetchResult result;
    result.kind = FetchKind::ok;
    result.bytes = c.answers[std::min(calls++, c.answers.size() - 1)];
    return result;
  };
  const auto outcomes = download_pictures({task_in(temp.path(), c.typed)}, setup, true);
  EXPECT_EQ(calls, c.answers.size() == 1 && c.state == State::saved ? 1u : 2u);
  EXPECT_EQ(outcomes[0].state, c.state);
  EXPECT_EQ(outcomes[0].reason, c.reason);
  if (c.state != State::saved) {
    EXPECT_EQ(outcomes[0].first_reason, c.reason);
    EXPECT_TRUE(fs::is_empty(temp.path()));
    return;
  }
  EXPECT_EQ(outcomes[0].file, temp.path() / c.file);
  const std::string saved = text::read_file_bytes(outcomes[0].file).bytes;
  EXPECT_EQ(SniffPictureType(saved), "jpg");
}

INSTANTIATE_TEST_SUITE_P(Answers, WebpAnswer, ::testing::ValuesIn(kWebpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ItemBudget, PicturesAfterTheBudgetRanOutAreSkippedUnfetched) {
  TempDir temp;
  ScriptedHost host({FetchKind::ok});
  const net::TimeBudget budget(nullptr, std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PictureSetup setup;
  setup.fetcher = host.fetcher();
  setup.budget = &budget;
  const auto outcomes = download_pictures({task_in(temp.path())}, setup, true);
  EXPECT_EQ(host.calls(), 0u);
  EXPECT_EQ(outcomes[0].state, State::skipped);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// --- a host that stops answering ---------------------------------------------

// The number of requests the sandbox has seen for pictures (/img/...).
std::size_t picture_requests(const testing::SandboxProcess& sandbox) {
  const std::string counts = net::http_get(sandbox.base_url() + "/_diag/requests");
  std::size_t total = 0;
  std::size_t at = 0;
  while ((at = counts.find(" /img/", at)) != std::string::npos) {
    const std::size_t line = counts.rfind('\n', at);
    total += std::stoul(counts.substr(line == std::string::npos ? 0 : line + 1));
    ++at;
  }
  return total;
}

// Ten items of three pictures each on a host whose pictures all hang: after
// two time-outs the rest fail at once instead of waiting out their own.
TEST(DeadHost, CostsTwoTimeOutsNotOnePerPicture) {
  const testing::SandboxProcess sandbox({"--items", "10", "--hang-picture-rate", "1"});
  ASSERT_NE(sandbox.port(), 0);
  const TempDir dir;
  net::HostSlots hosts(2);
  std::size_t unresponsive = 0;
  for (int item = 0; item < 10; ++item) {
    std::vector<PictureTask> tasks;
    for (int k = 0; k < 3; ++k) {
      const std::string stem = "p" + std::to_string(item) + "_" + std::to_string(k);
      tasks.push_back({sandbox.base_url() + "/img/" + stem + ".jpg", dir.path(), stem, true});
    }
    PictureSetup setup;
    setup.timeout = std::chrono::milliseconds(300);
    setup.parallel = 4;
    setup.hosts = &hosts;
    for (const PictureOutcome& outcome : download_pictures(tasks, setup, false)) {
      EXPECT_EQ(outcome.state, State::not_fetched);
      if (outcome.reason == "主机无响应") ++unresponsive;
    }
  }
  EXPECT_EQ(picture_requests(sandbox), 2u);
  EXPECT_EQ(unresponsive, 28u);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// --- pictures far larger than memory should hold ----------------------------

// Every picture of the sandbox is `huge_mb` MiB, sent in chunks with no
// length announced; `pictures` of them are fetched at once.
struct HugeCase {
  const char* name;
  std::vector<std::string> sandbox_args;
  int pictures;
  std::size_t max_bytes;
  State state;
  const char* sniffed;  // the saved files' type; "": the sandbox's own
  std::size_t size;     // of each saved file; 0: converted, any size
};

std::string head_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(kSniffedBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return head;
}

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

class HugePictures : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugePictures, ArriveOnDiskAndOnlyWholeCheckedPicturesAreSaved) {
  const HugeCase& c = GetParam();
  const testing::SandboxProcess sandbox(c.sandbox_args);
  ASSERT_NE(sandbox.port(), 0);
  const TempDir dir;
  std::vector<PictureTask> tasks;
  for (int k = 0; k < c.pictures; ++k) {
    const std::string stem = "huge" + std::to_string(k);
    tasks.push_back({sandbox.base_url() + "/img/" + stem + ".jpg", dir.path(), stem, true});
  }
  PictureSetup setup;
  setup.max_bytes = c.max_bytes;
  setup.parallel = 4;
  net::reset_body_memory_peak();
  const auto outcomes = download_pictures(tasks, setup, true);

  std::size_t saved = 0;
  for (const PictureOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.state, c.state) << outcome.reason;
    if (outcome.state != State::saved) continue;
    ++saved;
    const std::string sniffed = SniffPictureType(head_of(outcome.file));
    EXPECT_EQ(outcome.file.extension().string(), "." + sniffed);
    if (*c.sniffed != '\0') {
      EXPECT_EQ(sniffed, c.sniffed);
    }
    if (c.size != 0) {
      EXPECT_EQ(fs::file_size(outcome.file), c.size);
    }
  }
  // Held in memory at once: no more than each transfer's share, where whole
  // bodies held hundreds of MiB.
  EXPECT_LE(net::body_memory().peak,
            static_cast<std::size_t>(c.pictures) * 2 * net::kPictureBytesInMemory);
  // Nothing but the saved pictures: no body and no temporary is left.
  EXPECT_EQ(static_cast<std::size_t>(
                std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator())),
            saved);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HugePictures,
    ::testing::Values(
        HugeCase{"FourAtOnceAreSavedWhole", {"--huge-pictures", "40"}, 4, 64u << 20, State::saved,
                 "", 40u << 20},
        HugeCase{"OverTheLimitLeavesNothing", {"--huge-pictures", "40"}, 2, 24u << 20,
                 State::not_fetched, "", 0},
        HugeCase{"WebpIsConvertedFromDisk",
                 {"--huge-pictures", "3", "--webp-rate", "1"},
                 1,
                 64u << 20,
                 State::saved,
                 "jpg",
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkOrCopy, ReplacesAnOlderFileAndLeavesTheSameFileAlone) {
  TempDir temp;
  const fs::path source = temp.path() / "a.png";
  const fs::path target = temp.path() / "b.png";
  ASSERT_TRUE(text::write_file_atomically(source, kPng).ok());
  ASSERT_TRUE(text::write_file_atomically(target, "older").ok());
  EXPECT_EQ(link_or_copy(source, target), "");
  EXPECT_EQ(text::read_file_bytes(target).bytes, kPng);
  EXPECT_EQ(link_or_copy(source, target), "");
  EXPECT_EQ(link_or_copy(source, source), "");
  EXPECT_EQ(text::read_file_bytes(source).bytes, kPng);
  // Nothing but the two files: no temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
  EXPECT_NE(link_or_copy(temp.path() / "gone.png", target), "");
  EXPECT_EQ(text::read_file_bytes(target).bytes, kPng);
}

}  // namespace
}  // namespace zantiro::package
