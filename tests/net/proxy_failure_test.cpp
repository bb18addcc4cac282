// A transfer that fails at the proxy says so (FetchKind::proxy_failed), and
// a job's fixed proxy carries its transfers whatever the process proxy is.

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/answering_proxy.h"
#include "common/test_system.h"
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

// --- addresses no proxy is ever asked for ----------------------------------

// The proxy would fetch anything; the checks must stop the request before it.
struct BlockedCase {
  const char* name;
  const char* address;
  bool through_variable;  // the proxy comes from http_proxy, not from us
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class BlockedThroughProxy : public ProxyFailureTest,
                            public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedThroughProxy, TheProxyNeverSeesTheRequest) {
  const BlockedCase& c = GetParam();
  AnsweringProxy proxy(200);
  if (c.through_variable) {
    testing::set_variable("http_proxy", "http://" + proxy.address());
  } else {
    set_process_proxy(proxy.address());
  }
  const model::FetchResult fetched = fetch(c.address);
  EXPECT_EQ(fetched.kind, FetchKind::refused_address) << fetched.reason();
  EXPECT_TRUE(fetched.bytes.empty());
  EXPECT_TRUE(proxy.first_lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedThroughProxy,
    ::testing::Values(
        BlockedCase{"LinkLocalMetadata", "http://169.254.169.254/latest/meta-data/", false},
        BlockedCase{"LinkLocalByVariable", "http://169.254.169.254/latest/meta-data/", true},
        BlockedCase{"LinkLocalAsOneNumber", "http://2852039166/latest/", false},
        BlockedCase{"MarketplaceCloudMetadata", "http://100.100.100.200/latest/meta-data/", false},
        BlockedCase{"Ec2Ipv6Metadata", "http://[fd00:ec2::254]/latest/meta-data/", false},
        BlockedCase{"Ipv6LinkLocal", "http://[fe80::1]/x", false},
        BlockedCase{"GoogleMetadataName", "http://metadata.google.internal/computeMetadata/v1/",
                    false},
        BlockedCase{"GoogleMetadataNameDotted", "http://Metadata.Google.Internal./v1/", true},
        BlockedCase{"ShortMetadataName", "http://metadata/computeMetadata/v1/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyFailureTest, LoopbackAndPrivateAddressesStillGoThroughTheProxy) {
  AnsweringProxy proxy(200);
  set_process_proxy(proxy.address());
  for (const char* address : {"http://127.0.0.1:9/a", "http://10.1.2.3/a", "http://192.168.1.1/a",
                              "http://shop.example/a"}) {
    const model::FetchResult fetched = fetch(address);
    EXPECT_EQ(fetched.kind, FetchKind::ok) << address << ": " << fetched.reason();
  }
  EXPECT_EQ(proxy.first_lines().size(), 4u);
}

TEST_F(ProxyFailureTest, ARedirectToARefusedAddressIsNotFollowedThroughTheProxy) {
  for (const char* target : {"http://169.254.169.254/latest/meta-data/",
                             "http://metadata.google.internal/v1/", "/../x"}) {
    const bool refused = std::string_view(target) != "/../x";
    AnsweringProxy proxy(302, target);
    set_process_proxy(proxy.address());
    const model::FetchResult fetched = fetch("http://shop.example/pic.jpg");
    if (refused) {
      EXPECT_EQ(fetched.kind, FetchKind::refused_address) << target << ": " << fetched.reason();
      // Only the first request went out; the redirected one never did.
      EXPECT_EQ(proxy.first_lines(), std::vector<std::string>{"GET http://shop.example/pic.jpg HTTP/1.1"})
          << target;
    } else {
      // An allowed target is followed: here the proxy redirects it again, up
      // to the bound of hops.
      EXPECT_FALSE(fetched.ok()) << fetched.reason();
      EXPECT_EQ(proxy.first_lines().size(), 11u);
    }
  }
}

}  // namespace
}  // namespace zantiro::net
