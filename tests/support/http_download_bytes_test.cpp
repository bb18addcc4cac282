/*
 * Tests DownloadBytes against a sandbox HTTP server process started once for the whole suite. The
 * tests check that a body comes back byte for byte, even from an error status. They also check the
 * shape of the request: an escaped path, fixed headers, and no referer or cookies even when the
 * process cookie store holds some. Failed, cut and stopped downloads must all give an empty
 * string. Many threads may download at once.
 */
#include "support/download_bytes.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"
#include "support/http_requester.h"
#include "support/http_test_echo.h"
#include "support/run_control.h"

namespace zantiro::support {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::parse_echo;
using testing::SandboxProcess;

// The sandbox is a static shared by every test, started before the first and ended after the last.
// SetUp asserts its port is nonzero, so a server that failed to start stops each test at once.
class DownloadBytesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{"--items", "10"});
  }
  static void TearDownTestSuite() { sandbox_.reset(); }
  void SetUp() override { ASSERT_NE(sandbox_->port(), 0); }
  static std::string url(const std::string& path) { return sandbox_->base_url() + path; }

  static std::unique_ptr<SandboxProcess> sandbox_;
};

std::unique_ptr<SandboxProcess> DownloadBytesTest::sandbox_;

// The expected body follows the same i % 251 pattern the server is asked for. The size is asserted
// first, and == is used so a mismatch does not print 100000 bytes.
TEST_F(DownloadBytesTest, ReturnsTheExactBytes) {
  std::string expected(100000, '\0');
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i % 251);
  const std::string bytes = DownloadBytes(url("/_diag/bytes?n=100000"));
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(bytes == expected);
}

// A 404 still hands back its body rather than an empty string.
TEST_F(DownloadBytesTest, ErrorPageBodyIsReturned) {
  EXPECT_EQ(DownloadBytes(url("/_diag/status/404")), "status 404");
}

// The cookie store is cleared before and after, so no cookies leak into other tests. The path's
// Chinese characters and blank arrive percent-encoded as UTF-8. The echo reports a missing header
// as "<absent>", so neither Referer nor Cookie is sent, even with cookies stored.
TEST_F(DownloadBytesTest, PlainRequestWithEscapedAddress) {
  clear_cookie_store();
  ASSERT_EQ(http_get(url("/_diag/set-cookies")), "cookies");  // fills the process store
  const auto echo = parse_echo(DownloadBytes(url("/_diag/echo/图片 1.jpg")));
  ASSERT_TRUE(echo.parsed);
  EXPECT_EQ(echo.method, "GET");
  EXPECT_EQ(echo.target, "/_diag/echo/%E5%9B%BE%E7%89%87%201.jpg");
  EXPECT_EQ(echo.header("Accept"), "*/*");
  EXPECT_EQ(echo.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
  EXPECT_EQ(echo.header("Referer"), "<absent>");
  EXPECT_EQ(echo.header("Cookie"), "<absent>");
  clear_cookie_store();
}

TEST_F(DownloadBytesTest, FailuresGiveEmptyBytes) {
  const std::vector<std::string> addresses = {
      "", url("/_diag/reset"), "http://", "mailto:x@y",
      // The stalled body stops half-way: a cut picture is no picture.
      url("/_diag/stall?bytes=10")};
  for (const std::string& address : addresses) {
    std::string bytes = "not run";
    // The stall address sends 10 bytes and then waits, so a RunControl stopped after 300 ms ends
    // it. The partial 10 bytes must not come back.
    if (address.find("stall") != std::string::npos) {
      RunControl control;
      std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        control.stop();
      });
      bytes = DownloadBytes(address, &control);
      stopper.join();
    } else {
      bytes = DownloadBytes(address);
    }
    EXPECT_EQ(bytes, "") << address;
  }
}

// The download runs on a worker thread. After 300 ms it must still be running, and from stop() to
// the worker's end must take less than one second. The measured latency is printed for reference.
TEST_F(DownloadBytesTest, StopEndsAHungDownload) {
  RunControl control;
  std::atomic<bool> finished{false};
  std::string bytes = "not run";
  std::thread worker([&] {
    bytes = DownloadBytes(url("/_diag/hang"), &control);
    finished = true;
  });
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(finished);
  const auto stop_at = Clock::now();
  control.stop();
  worker.join();
  const double latency = std::chrono::duration<double>(Clock::now() - stop_at).count();
  std::cout << "stop latency: " << latency * 1000 << " ms\n";
  EXPECT_LT(latency, 1.0);
  EXPECT_EQ(bytes, "");
}

// Five threads make 20 downloads each, each with its own size 1000 + t * 100 + i; for example t =
// 2, i = 7 gives 1207. All 100 bodies must come back whole and in the right pattern.
TEST_F(DownloadBytesTest, SeveralThreadsAtOnce) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::size_t n = 1000 + static_cast<std::size_t>(t * 100 + i);
        const std::string bytes = DownloadBytes(url("/_diag/bytes?n=" + std::to_string(n)));
        bool same = bytes.size() == n;
        for (std::size_t k = 0; same && k < n; ++k) same = bytes[k] == static_cast<char>(k % 251);
        if (same) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, 100);
}

}  // namespace
}  // namespace zantiro::support
