#include "net/http_requester.h"

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_suite.h"
#include "common/timing.h"
#include "net/http_test_echo.h"
#include "net/http_transport.h"
#include "net/run_control.h"

namespace zantiro::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using model::FetchKind;
using model::FetchResult;
using testing::parse_echo;
using testing::SandboxProcess;
using testing::scaled;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double scaled_seconds(std::chrono::milliseconds span) {
  return std::chrono::duration<double>(scaled(span)).count();
}

std::string expected_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class HttpRequesterTest : public testing::SandboxSuite<> {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    clear_cookie_store();
  }
  static long connections() { return std::stol(http_get(url("/_diag/connections"))); }
};

// --- time-outs -------------------------------------------------------------

struct SilentCase {
  const char* name;
  const char* path;
};

class HttpRequesterSilentServer : public HttpRequesterTest,
                                  public ::testing::WithParamInterface<SilentCase> {};

TEST_P(HttpRequesterSilentServer, ReturnsEmptyWithinTheTimeOutAndLeavesHeadersAlone) {
  std::string headers = "untouched";
  const auto start = Clock::now();
  const std::string body =
      HttpRequester{
          .address = url(GetParam().path), .timeout_seconds = 1, .response_headers = &headers}
          .perform();
  const double elapsed = seconds_since(start);
  EXPECT_EQ(body, "");
  EXPECT_GE(elapsed, 0.9);
  EXPECT_LT(elapsed, scaled_seconds(2s));
  EXPECT_EQ(headers, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Routes, HttpRequesterSilentServer,
                         ::testing::Values(SilentCase{"Hang", "/_diag/hang"},
                                           SilentCase{"StalledBody", "/_diag/stall?bytes=1000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpRequesterTimeOut, ZeroOrNegativeMeansNinetySeconds) {
  EXPECT_EQ(HttpRequester{}.effective_timeout(), 90s);
  EXPECT_EQ(HttpRequester{.timeout_seconds = 0}.effective_timeout(), 90s);
  EXPECT_EQ(HttpRequester{.timeout_seconds = -1}.effective_timeout(), 90s);
  EXPECT_EQ(HttpRequester{.timeout_seconds = 7}.effective_timeout(), 7s);
}

// --- answers ---------------------------------------------------------------

TEST_F(HttpRequesterTest, ReturnsTheBodyOfAnErrorStatusWithItsHeaderBlock) {
  for (const int status : {404, 500}) {
    std::string headers;
    const std::string body =
        HttpRequester{.address = url("/_diag/status/" + std::to_string(status)),
                      .response_headers = &headers}
            .perform();
    EXPECT_EQ(body, "status " + std::to_string(status));
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 " + std::to_string(status))) << headers;
    EXPECT_TRUE(headers.ends_with("\r\n")) << headers;
    EXPECT_EQ(headers.find("\r\n\r\n"), std::string::npos) << headers;
  }
}

TEST_F(HttpRequesterTest, ReturnsExactBinaryBytes) {
  EXPECT_EQ(http_get(url("/_diag/bytes?n=70000")), expected_bytes(70000));
}

TEST_F(HttpRequesterTest, ConnectionResetGivesEmptyBytes) {
  std::string headers = "untouched";
  const std::string body =
      HttpRequester{.address = url("/_diag/reset"), .response_headers = &headers}.perform();
  EXPECT_EQ(body, "");
  EXPECT_EQ(headers, "untouched");
}

TEST_F(HttpRequesterTest, AddressWithoutSchemeIsHttp) {
  const auto echo = parse_echo(http_get(sandbox_->host() + "/_diag/echo"));
  ASSERT_TRUE(echo.parsed);
  EXPECT_EQ(echo.target, "/_diag/echo");
}

TEST_F(HttpRequesterTest, UnusableAddressesGiveEmptyBytes) {
  const std::string port = std::to_string(sandbox_->port());
  const std::vector<std::string> addresses = {"",
                                              "   ",
                                              "http://",
                                              "http:///_diag/echo",
                                              "https://",
                                              "://x",
                                              "ftp://127.0.0.1:" + port + "/_diag/echo",
                                              "file:///etc/passwd",
                                              "http://[::1",
                                              "http://127.0.0.1:99999/"};
  for (const std::string& address : addresses) {
    EXPECT_EQ(http_get(address), "") << address;
  }
  // TLS to a plain-text server: the server waits for a request line that never comes.
  const std::string tls =
      HttpRequester{.address = "https://127.0.0.1:" + port + "/_diag/echo", .timeout_seconds = 1}
          .perform();
  EXPECT_EQ(tls, "");
}

// --- addresses on the wire -------------------------------------------------

TEST_F(HttpRequesterTest, EscapesOnlyWhatAnAddressCannotCarry) {
  const auto echo = parse_echo(
      http_get(url("/_diag/echo/图 片?q=a b&w=中文&e=%41%2f&p=100%&r=/:@!$'()*+,;=[]&t=\t|")));
  ASSERT_TRUE(echo.parsed);
  EXPECT_EQ(echo.target,
            "/_diag/echo/%E5%9B%BE%20%E7%89%87?q=a%20b&w=%E4%B8%AD%E6%96%87&e=%41%2f&p=100%25"
            "&r=/:@!$'()*+,;=[]&t=%09%7C");
}

// --- headers ---------------------------------------------------------------

TEST_F(HttpRequesterTest, SendsTheDefaultHeaderLines) {
  const std::string address = url("/_diag/echo?a=1");
  const auto echo = parse_echo(http_get(address));
  ASSERT_TRUE(echo.parsed);
  EXPECT_EQ(echo.method, "GET");
  EXPECT_EQ(echo.header("Accept"),
            "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
            "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*");
  EXPECT_EQ(echo.header("Referer"), address);
  EXPECT_EQ(echo.header("Accept-Language"), "zh-cn");
  EXPECT_EQ(echo.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
  EXPECT_EQ(echo.header("Cookie"), "<absent>");
  EXPECT_EQ(echo.header("Content-Type"), "<absent>");
}

// --- cookies ---------------------------------------------------------------

TEST_F(HttpRequesterTest, StoreServesLaterRequestsUntilCleared) {
  ASSERT_EQ(http_get(url("/_diag/set-cookies")), "cookies");

  const auto stored = parse_echo(http_get(url("/_diag/echo")));
  EXPECT_EQ(stored.header("Cookie"), "alpha=1; beta=two");

  clear_cookie_store();
  EXPECT_EQ(parse_echo(http_get(url("/_diag/echo"))).header("Cookie"), "<absent>");
}

// --- run control -----------------------------------------------------------

TEST_F(HttpRequesterTest, StoppedControlSendsNothing) {
  RunControl control;
  control.stop();
  const long before = connections();
  std::string body = "not run";
  std::thread([&] { body = http_get(url("/_diag/echo"), &control); }).join();
  EXPECT_EQ(body, "");
  EXPECT_EQ(connections(), before);
}

TEST_F(HttpRequesterTest, PauseHoldsATransferWithoutSpendingItsTimeOut) {
  RunControl control;
  control.pause();
  auto result = std::async(std::launch::async, [&] {
    return HttpRequester{.address = url("/_diag/bytes?n=5000"), .timeout_seconds = 1}.perform(
        &control);
  });
  // Longer than the time-out: a pause must neither finish nor abort the call.
  EXPECT_EQ(result.wait_for(1500ms), std::future_status::timeout);
  control.resume();
  ASSERT_EQ(result.wait_for(scaled(5s)), std::future_status::ready);
  EXPECT_EQ(result.get(), expected_bytes(5000));
}

TEST_F(HttpRequesterTest, StopEndsAPausedTransfer) {
  RunControl control;
  control.pause();
  auto result =
      std::async(std::launch::async, [&] { return http_get(url("/_diag/bytes?n=10"), &control); });
  EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
  control.stop();
  ASSERT_EQ(result.wait_for(scaled(5s)), std::future_status::ready);
  EXPECT_EQ(result.get(), "");
}

// --- threads and keep-alive ------------------------------------------------

TEST_F(HttpRequesterTest, FiveThreadsShareTheWorkAndKeepTheirConnections) {
  constexpr int kThreads = 5;
  constexpr int kPerThread = 200;
  const long before = connections();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string n = std::to_string(t * 1000 + i);
        const auto echo = parse_echo(http_get(url("/_diag/echo?n=" + n)));
        if (echo.parsed && echo.target == "/_diag/echo?n=" + n) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const long opened = connections() - before;
  std::cout << kThreads * kPerThread << " requests used " << opened << " new connections\n";
  EXPECT_EQ(good, kThreads * kPerThread);
  EXPECT_LE(opened, 4 * kThreads);
}

// --- what fetch() reports --------------------------------------------------

struct FetchCase {
  const char* name;
  const char* path;  // appended to the sandbox address; a full address when it has "://"
  std::size_t max_body_bytes;
  FetchKind kind;
  long status;
  const char* bytes;  // "<n>" for the sandbox's byte pattern of that length
};

class HttpRequesterFetch : public HttpRequesterTest,
                           public ::testing::WithParamInterface<FetchCase> {};

TEST_P(HttpRequesterFetch, ReadsAnyStatusAndNamesEveryFailure) {
  const auto& c = GetParam();
  const std::string address =
      std::string_view(c.path).find("://") == std::string_view::npos ? url(c.path) : c.path;
  const FetchResult fetched =
      HttpRequester{.address = address, .timeout_seconds = 1, .max_body_bytes = c.max_body_bytes}
          .fetch();
  EXPECT_EQ(fetched.kind, c.kind) << fetched.reason();
  EXPECT_EQ(fetched.http_status, c.status);
  const std::string_view bytes(c.bytes);
  if (bytes.starts_with("<")) {
    EXPECT_EQ(fetched.bytes, expected_bytes(std::stoul(std::string(bytes.substr(1)))));
  } else {
    EXPECT_EQ(fetched.bytes, bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpRequesterFetch,
    ::testing::Values(
        FetchCase{"Ok", "/_diag/bytes?n=300", 0, FetchKind::ok, 200, "<300"},
        FetchCase{"NotFoundPageIsAPage", "/_diag/status/404", 0, FetchKind::ok, 404, "status 404"},
        FetchCase{"EmptyBody", "/_diag/bytes?n=0", 0, FetchKind::empty_body, 200, ""},
        FetchCase{"Reset", "/_diag/reset", 0, FetchKind::connection_failed, 0, ""},
        FetchCase{"Silent", "/_diag/hang", 0, FetchKind::timed_out, 0, ""},
        FetchCase{"NotHttp", "ftp://127.0.0.1/x", 0, FetchKind::bad_address, 0, ""},
        FetchCase{"AtTheBound", "/_diag/bytes?n=2048", 2048, FetchKind::ok, 200, "<2048"},
        FetchCase{"OverTheBound", "/_diag/bytes?n=2049", 2048, FetchKind::too_large, 200, ""},
        FetchCase{"FarOverTheBound", "/_diag/bytes?n=5000000", 2048, FetchKind::too_large, 200, ""},
        // Announces 2000 bytes, sends 1000, then nothing: the announcement alone
        // must end it, or the call runs into its time-out.
        FetchCase{"AnnouncedOverTheBound", "/_diag/stall?bytes=1000", 1500, FetchKind::too_large,
                  200, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpRequesterCut, BodyShorterThanAnnouncedIsTruncated) {
  const SandboxProcess cutting({"--items", "10", "--truncate-rate", "1"});
  ASSERT_NE(cutting.port(), 0);
  const std::string page = cutting.base_url() + "/item.htm?id=1";
  EXPECT_EQ(fetch_page(page).kind, FetchKind::truncated);
  EXPECT_EQ(http_get(page), "");
}

TEST_F(HttpRequesterTest, StoppedFetchSaysStopped) {
  RunControl control;
  control.stop();
  EXPECT_EQ(fetch_page(url("/_diag/echo"), &control).kind, FetchKind::stopped);
}

// --- address splitting -----------------------------------------------------

struct SplitCase {
  const char* name;
  const char* address;
  const char* host;
  const char* host_with_port;
};

class AddressSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AddressSplit, GivesTheHost) {
  const auto& c = GetParam();
  EXPECT_EQ(host_of(c.address), c.host);
  EXPECT_EQ(host_of(c.address, true), c.host_with_port);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressSplit,
    ::testing::Values(
        SplitCase{"Full", "http://Item.Taobao.com:8080/item.htm?id=1", "item.taobao.com",
                  "item.taobao.com:8080"},
        SplitCase{"NoPath", "http://shop.example", "shop.example", "shop.example"},
        SplitCase{"NoScheme", "shop.example/search.htm", "shop.example", "shop.example"},
        SplitCase{"Https", "HTTPS://secure.example/a", "secure.example", "secure.example"},
        SplitCase{"QueryWithoutPath", "http://h.example?x=1", "h.example", "h.example"},
        SplitCase{"BadPort", "http://h.example:99999/", "h.example", "h.example:99999"},
        SplitCase{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::net
