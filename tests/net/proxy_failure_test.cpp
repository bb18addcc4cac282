// A transfer that fails at the proxy says so (FetchKind::proxy_failed), and
// a job's fixed proxy carries its transfers whatever the process proxy is.

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/answering_proxy.h"
#include "model/fetch_result.h"
#include "net/http_requester.h"
#include "net/proxy_setting.h"
#include "net/run_control.h"

namespace zantiro::net {
namespace {

using model::FetchKind;
using testing::AnsweringProxy;
using testing::dead_proxy_address;

// No proxy variable or process proxy from outside; both restored after.
class ProxyFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cleared_.emplace();
    set_process_proxy("");
  }
  void TearDown() override {
    set_process_proxy("");
    cleared_.reset();
  }
  static model::FetchResult fetch(const std::string& address, const RunControl* control = nullptr) {
    return HttpRequester{.address = address, .timeout_seconds = 60}.fetch(control);
  }

  std::optional<testing::ProxyVariablesCleared> cleared_;
};

struct ProxyCase {
  const char* name;
  int proxy_status;  // what the proxy answers every request; 0: nothing listens
  const char* address;
  FetchKind kind;
  long http_status;
  const char* reason;
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class ProxyFailure : public ProxyFailureTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyFailure, SaysWhetherTheProxyFailedTheTransfer) {
  const ProxyCase& c = GetParam();
  std::optional<AnsweringProxy> proxy;
  if (c.proxy_status != 0) proxy.emplace(c.proxy_status);
  set_process_proxy(proxy ? proxy->address() : dead_proxy_address());
  const model::FetchResult fetched = fetch(c.address);
  EXPECT_EQ(fetched.kind, c.kind);
  EXPECT_EQ(fetched.http_status, c.http_status);
  EXPECT_EQ(fetched.reason(), c.reason);
  if (c.kind == FetchKind::proxy_failed) {
    EXPECT_TRUE(fetched.bytes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFailure,
    ::testing::Values(
        ProxyCase{"NothingListens", 0, "http://shop.example/a", FetchKind::proxy_failed, 0,
                  "代理服务器连接失败"},
        ProxyCase{"ConnectRefused", 403, "https://shop.example/a", FetchKind::proxy_failed, 403,
                  "代理服务器连接失败（HTTP 状态 403）"},
        ProxyCase{"ConnectBadGateway", 502, "https://shop.example/a", FetchKind::proxy_failed, 502,
                  "代理服务器连接失败（HTTP 状态 502）"},
        ProxyCase{"PlainRequestWantsCredentials", 407, "http://shop.example/a",
                  FetchKind::proxy_failed, 407, "代理服务器连接失败（HTTP 状态 407）"},
        // The page may be the host's, passed on: the caller that knows what a
        // good answer is decides (a gateway call does, see the run's tests).
        ProxyCase{"PlainRequestBadGateway", 502, "http://shop.example/a", FetchKind::ok, 502, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyFailureTest, AnUnresolvableProxyIsTheProxysFailure) {
  set_process_proxy("proxy.zantiro.invalid:3128");
  const model::FetchResult fetched = fetch("http://shop.example/a");
  EXPECT_EQ(fetched.kind, FetchKind::proxy_failed);
  EXPECT_EQ(fetched.reason(), "代理服务器连接失败");
}

TEST_F(ProxyFailureTest, TheFixedProxyOfAJobGoesBeforeTheProcessProxy) {
  AnsweringProxy fixed(403);
  set_process_proxy(dead_proxy_address());
  RunControl control;
  control.fix_proxy(fixed.address());
  const model::FetchResult fetched = fetch("http://shop.example/fixed", &control);
  EXPECT_EQ(fetched.kind, FetchKind::ok);
  EXPECT_EQ(fetched.http_status, 403);
  ASSERT_EQ(fixed.first_lines().size(), 1u);
  EXPECT_EQ(fixed.first_lines()[0], "GET http://shop.example/fixed HTTP/1.1");

  // Reset for the next job: the process proxy again.
  control.reset();
  EXPECT_EQ(fetch("http://shop.example/fixed", &control).kind, FetchKind::proxy_failed);
}

TEST_F(ProxyFailureTest, AJobFixedWithoutAProxyGoesDirectWhateverTheProcessProxy) {
  AnsweringProxy server(200);  // a plain server here: it is asked directly
  set_process_proxy(dead_proxy_address());
  RunControl control;
  control.fix_proxy("");
  const model::FetchResult fetched = fetch("http://" + server.address() + "/direct", &control);
  EXPECT_EQ(fetched.kind, FetchKind::ok);
  EXPECT_EQ(fetched.http_status, 200);
  ASSERT_EQ(server.first_lines().size(), 1u);
  EXPECT_EQ(server.first_lines()[0], "GET /direct HTTP/1.1");
}

}  // namespace
}  // namespace zantiro::net
