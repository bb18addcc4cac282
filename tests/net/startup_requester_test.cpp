/*
 * Tests StartupRequester against the sandbox server. It checks the fixed header set and Referer it
 * sends, that it ignores the process cookie store, and that bodies of error statuses still come
 * back. It also checks the per-stage and total time-outs, the size bound with the reason text for
 * each, and how unusable addresses are refused. The fixture clears the cookie store after the base
 * setup so that no test sees another's cookies. Echo tests read, through parse_echo, what the
 * server received.
 */
#include "net/startup_requester.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_suite.h"
#include "common/timing.h"
#include "net/http_requester.h"
#include "net/http_test_echo.h"
#include "net/run_control.h"
#include "openplatform/credential_pool.h"

namespace zantiro::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::parse_echo;

// Wide for sanitizer builds, yet well below the 15 s default stage time-out,
// so a bound still tells a prompt end from waiting out a stage.
double bound_seconds(std::chrono::milliseconds span) {
  // For example, 2500 ms at scale 1 gives 2.5 s, while any larger scaled value is capped at 10 s.
  return std::chrono::duration<double>(
             std::min<std::chrono::milliseconds>(testing::scaled(span), 10s))
      .count();
}

class StartupRequesterTest : public testing::SandboxSuite<> {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    // Cookies set by an earlier test, such as through /_diag/set-cookies, would otherwise still be
    // in the store.
    clear_cookie_store();
  }
};

TEST_F(StartupRequesterTest, AddressAloneSendsTheFixedHeaderSet) {
  // The space in the query checks that the address is percent-encoded: the server sees "%20", and
  // Referer carries the encoded form too.
  const std::string echo_address = url("/_diag/echo/app3.xml?v=1 2");
  const StartupResult result = StartupRequester{.address = echo_address}.perform();
  EXPECT_TRUE(result.transport_available);
  const auto echo = parse_echo(result.bytes);
  ASSERT_TRUE(echo.parsed) << result.bytes;
  EXPECT_EQ(echo.method, "GET");
  EXPECT_EQ(echo.target, "/_diag/echo/app3.xml?v=1%202");
  EXPECT_EQ(echo.header("Referer"), url("/_diag/echo/app3.xml?v=1%202"));
  EXPECT_EQ(echo.header("Accept"),
            "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
            "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*");
  EXPECT_EQ(echo.header("Accept-Language"), "zh-cn");
  EXPECT_EQ(echo.header("Content-Type"), "application/x-www-form-urlencoded");
  // No Cookie header at all, not an empty one: header() gives "<absent>" only when no value was
  // sent.
  EXPECT_EQ(echo.header("Cookie"), "<absent>");
  EXPECT_EQ(echo.body, "");
}

TEST_F(StartupRequesterTest, GivenRefererReplacesTheAddress) {
  const StartupResult result =
      StartupRequester{.address = url("/_diag/echo"), .referer = "http://vendor.example/"}
          .perform();
  const auto echo = parse_echo(result.bytes);
  ASSERT_TRUE(echo.parsed) << result.bytes;
  EXPECT_EQ(echo.method, "GET");
  EXPECT_EQ(echo.header("Referer"), "http://vendor.example/");
  EXPECT_EQ(echo.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(StartupRequesterTest, ProcessCookieStoreIsNotUsed) {
  // Fills the process cookie store through http_get; the startup request made after it must still
  // carry no cookie.
  ASSERT_EQ(http_get(url("/_diag/set-cookies")), "cookies");
  const auto echo = parse_echo(StartupRequester{.address = url("/_diag/echo")}.perform().bytes);
  EXPECT_EQ(echo.header("Cookie"), "<absent>");
}

TEST_F(StartupRequesterTest, ErrorStatusBodyIsReturned) {
  const StartupResult result = StartupRequester{.address = url("/_diag/status/404")}.perform();
  // A 404 is still a transfer that worked, so ok() holds and the status and body are passed on to
  // the caller.
  EXPECT_TRUE(result.ok()) << result.reason();
  EXPECT_EQ(result.http_status, 404);
  EXPECT_EQ(result.bytes, "status 404");
}

// A value of 0 or below falls back to 15000 ms; a positive value is taken as seconds, so 20 gives
// 20000 ms.
TEST(StartupRequesterTimeOut, EachStageGetsTheGivenSecondsOrFifteenThousandMs) {
  EXPECT_EQ(StartupRequester{}.stage_timeout(), 15000ms);
  EXPECT_EQ(StartupRequester{.timeout_seconds = 0}.stage_timeout(), 15000ms);
  EXPECT_EQ(StartupRequester{.timeout_seconds = -3}.stage_timeout(), 15000ms);
  EXPECT_EQ(StartupRequester{.timeout_seconds = 20}.stage_timeout(), 20000ms);
}

TEST_F(StartupRequesterTest, SilentServerEndsAfterTheStageTimeOut) {
  // A server that never answers and one that stalls part-way through a body must both end as
  // timed_out, keeping none of the partial bytes.
  for (const char* path : {"/_diag/hang", "/_diag/stall?bytes=500"}) {
    const auto start = Clock::now();
    const StartupResult result =
        StartupRequester{.address = url(path), .timeout_seconds = 1}.perform();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(result.transport_available);
    EXPECT_EQ(result.kind, model::FetchKind::timed_out) << path;
    EXPECT_EQ(result.bytes, "") << path;
    // At least 0.9 s shows the 1 s stage was waited out; staying under the bound shows the 15 s
    // default was not.
    EXPECT_GE(elapsed, 0.9) << path;
    EXPECT_LT(elapsed, bound_seconds(2500ms)) << path;
    std::cout << path << " ended after " << elapsed << " s\n";
  }
}

// The credential document is bounded in size and in total time, and the
// failure names the bound that ended it.
TEST_F(StartupRequesterTest, OversizedAnswerEndsAtTheSizeLimitAndSaysWhich) {
  // 5000 bytes against a 1000-byte bound: too_large, nothing kept, and the reason names the bound.
  const StartupResult small =
      StartupRequester{.address = url("/_diag/bytes?n=5000"), .max_body_bytes = 1000}.perform();
  EXPECT_EQ(small.kind, model::FetchKind::too_large);
  EXPECT_EQ(small.bytes, "");
  EXPECT_EQ(small.reason(), "文件过大（超过 1000 字节）");

  // 17 MB against the default bound.
  const StartupResult big = StartupRequester{.address = url("/_diag/bytes?n=17825792")}.perform();
  // 17825792 is 17 × 1048576, so the answer is one MB over the default 16 MB bound.
  EXPECT_EQ(big.kind, model::FetchKind::too_large);
  EXPECT_EQ(big.reason(), "文件过大（超过 16 MB）");

  // What the credential load reports: base + "/app3.xml" lands in the query.
  const openplatform::PresetInfoResult loaded =
      openplatform::LoadPresetInfo(url("/_diag/bytes?n=17825792&to="), 0);
  // The trailing "&to=" puts the appended "/app3.xml" into the query, so the same route answers.
  // The load yields no credentials and passes the size reason through as its error.
  EXPECT_TRUE(loaded.pool == nullptr || loaded.pool->empty());
  EXPECT_EQ(loaded.error, "文件过大（超过 16 MB）");

  // Exactly the bound is allowed: 1000 bytes against a maximum of 1000 succeed in full.
  const StartupResult fits =
      StartupRequester{.address = url("/_diag/bytes?n=1000"), .max_body_bytes = 1000}.perform();
  EXPECT_TRUE(fits.ok()) << fits.reason();
  EXPECT_EQ(fits.bytes.size(), 1000u);
}

TEST_F(StartupRequesterTest, TricklingServerEndsAtTheTotalTimeLimitAndSaysWhich) {
  // Each stage may wait 30 s; the whole call only 1 s.
  const StartupResult result = StartupRequester{.address = url("/_diag/stall?bytes=500"),
                                                .timeout_seconds = 30,
                                                .total_timeout = 1000ms}
                                   .perform();
  // The 1 s total ends the call while the 30 s stage is still waiting, and the reason names the
  // total.
  EXPECT_EQ(result.kind, model::FetchKind::timed_out);
  EXPECT_EQ(result.bytes, "");
  EXPECT_EQ(result.reason(), "超过 1 秒仍未下载完");

  // A stage's time-out is no total one: the plain reason.
  const StartupResult stage =
      StartupRequester{.address = url("/_diag/hang"), .timeout_seconds = 1}.perform();
  // A stage time-out gives the plain time-out reason, without naming a total.
  EXPECT_EQ(stage.kind, model::FetchKind::timed_out);
  EXPECT_EQ(stage.reason(), "超时");
}

TEST(StartupRequesterAddress, UnusableAddressFails) {
  // The empty address, a scheme with no host, and an unsupported scheme each give bad_address with
  // no bytes. Because transport_available stays true, the fault lies in the address.
  for (const char* address : {"", "http://", "gopher://x/"}) {
    const StartupResult result = StartupRequester{.address = address}.perform();
    EXPECT_EQ(result.kind, model::FetchKind::bad_address) << address;
    EXPECT_EQ(result.bytes, "") << address;
    EXPECT_TRUE(result.transport_available);
  }
}

TEST(StartupRequesterMessage, UnsupportedTransportText) {
  EXPECT_EQ(StartupRequester::kUnsupportedMessage, "系统不支持本操作");
}

}  // namespace
}  // namespace zantiro::net
