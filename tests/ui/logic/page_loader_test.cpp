// The news and help pages: fetched off the caller's thread from a real
// sandbox, decoded to UTF-8 whatever their charset, failures reported.

#include "ui/logic/page_loader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"
#include "common/timing.h"
#include "text/text_codec.h"

namespace zantiro::ui {
namespace {

using namespace std::chrono_literals;

// Raw page bytes, the Content-Type header value given with them, and the UTF-8 text expected back.
struct CharsetCase {
  const char* name;
  std::string bytes;
  std::string content_type;
  std::string utf8;
};

class PageCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(PageCharset, GivesUtf8) {
  const CharsetCase& c = GetParam();
  EXPECT_EQ(page_text_utf8(c.bytes, c.content_type), c.utf8);
}

// Built by encoding UTF-8 text to GBK, so these bytes are not valid UTF-8 and must be converted.
const std::string kGbkPage = text::utf8_to_gbk("<p>最新消息</p>");
const std::string kGbkMetaPage = text::utf8_to_gbk("<meta charset=\"GB2312\"><p>帮助</p>");

// With no header and no meta tag, GBK bytes are still recognised and decoded, while UTF-8 bytes
// pass through unchanged. A quoted, lower-case charset in the header is accepted too.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageCharset,
    ::testing::Values(
        CharsetCase{"GbkHeader", kGbkPage, "text/html; charset=GBK", "<p>最新消息</p>"},
        CharsetCase{"QuotedGb2312Header", kGbkPage, "text/html;charset=\"gb2312\"",
                    "<p>最新消息</p>"},
        CharsetCase{"MetaOnly", kGbkMetaPage, "text/html", "<meta charset=\"GB2312\"><p>帮助</p>"},
        // The header wins over a meta tag that says otherwise.
        CharsetCase{"HeaderOverMeta", "<meta charset=\"gbk\"><p>新闻</p>",
                    "text/html; charset=UTF-8", "<meta charset=\"gbk\"><p>新闻</p>"},
        CharsetCase{"NoCharsetUtf8", "<p>使用说明</p>", "", "<p>使用说明</p>"},
        CharsetCase{"NoCharsetGbk", kGbkPage, "", "<p>最新消息</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Waits for the one callback of a load.
class Outcome {
 public:
  // The lambda captures this, so the Outcome must outlive any loader using it. It stores the load
  // and the calling thread under the mutex, then wakes every waiter.
  PageLoader::Done callback() {
    return [this](PageLoad load) {
      const std::lock_guard lock(mutex_);
      load_ = std::move(load);
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
    };
  }
  // Returns nullopt when the scaled limit passes with no callback. With a zero limit, wait_for
  // tests the predicate once without blocking.
  std::optional<PageLoad> wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, testing::scaled(limit), [this] { return load_.has_value(); });
    return load_;
  }
  // A default-constructed id until the callback has run.
  std::thread::id thread() {
    const std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<PageLoad> load_;
  std::thread::id thread_;
};

TEST(PageLoader, FetchesTheNewsPageOnItsOwnThreadAsUtf8) {
  testing::SandboxProcess sandbox;
  Outcome outcome;
  PageLoader loader;
  loader.load(sandbox.base_url() + "/news.htm", outcome.callback());
  const auto load = outcome.wait(60s);
  ASSERT_TRUE(load.has_value());
  EXPECT_TRUE(load->ok()) << load->error;
  EXPECT_NE(load->html.find("最新消息"), std::string::npos) << load->html;
  // The callback ran on a thread other than the test's.
  EXPECT_NE(outcome.thread(), std::this_thread::get_id());
}

TEST(PageLoader, FailuresComeBackWithAReason) {
  testing::SandboxProcess sandbox;
  // A page the sandbox lacks, a local port expected to be closed, an empty address and a non-http
  // scheme.
  const struct {
    const char* name;
    std::string address;
  } cases[] = {{"missing page", sandbox.base_url() + "/nothing.htm"},
               {"closed port", "http://127.0.0.1:9/help.htm"},
               {"no address", ""},
               {"not http", "ftp://127.0.0.1/help.htm"}};
  // A fresh Outcome and loader per case, so one case's result cannot satisfy the next one's wait.
  for (const auto& c : cases) {
    Outcome outcome;
    PageLoader loader;
    loader.load(c.address, outcome.callback());
    const auto load = outcome.wait(60s);
    ASSERT_TRUE(load.has_value()) << c.name;
    EXPECT_FALSE(load->ok()) << c.name;
    EXPECT_NE(load->error, "") << c.name;
    // A failure carries a reason and no page text.
    EXPECT_EQ(load->html, "") << c.name;
  }
}

TEST(PageLoader, GoingAwayStopsASlowFetchWithoutCallingBack) {
  // Every page of this sandbox takes a minute.
  testing::SandboxProcess sandbox({"--latency-ms", "60000"});
  Outcome outcome;
  const auto started = std::chrono::steady_clock::now();
  {
    PageLoader loader;
    loader.load(sandbox.base_url() + "/help.htm", outcome.callback());
    std::this_thread::sleep_for(100ms);  // let the request reach the sandbox
  }
  // The scaled 30 s bound is well under the sandbox's one-minute latency, so destroying the loader
  // stopped the fetch instead of waiting it out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(30s));
  // A zero wait only checks that no callback has arrived.
  EXPECT_FALSE(outcome.wait(0s).has_value());
}

}  // namespace
}  // namespace zantiro::ui
