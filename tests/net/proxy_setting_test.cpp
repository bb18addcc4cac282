/*
 * Checks how a requester's own proxy, the process-wide proxy setting, the proxy environment
 * variables and no_proxy decide where a request goes. FirstRequestRecorder plays the proxy or
 * server. It accepts one loopback connection on its own thread, keeps the bytes up to the end of
 * the request head, and answers an HTTP request with "ok". ProxyTest clears the proxy variables
 * and the process proxy around every test so that settings do not leak between tests. Each test
 * sets a proxy, makes a request, waits through arrives() until the recorder has kept something,
 * then compares the first line and, for proxied GETs, the body.
 */
#include "net/proxy_setting.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/answering_proxy.h"
#include "common/test_system.h"
#include "common/timing.h"
#include "net/http_requester.h"
#include "net/startup_requester.h"

namespace zantiro::net {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// A loopback listener that keeps what the first connection sent up to the
// end of its request head (or its first bytes, when they are no HTTP, as a
// SOCKS greeting is), answers an HTTP request with "ok" and closes.
class FirstRequestRecorder {
 public:
  // If the socket cannot be opened, port_ stays 0 and no thread starts; the tests assert the port
  // is not 0 before relying on it.
  FirstRequestRecorder() : socket_(testing::LoopbackSocket::listening(4)) {
    if (!socket_.valid()) return;
    port_ = socket_.port();
    thread_ = std::thread([this] { serve(); });
  }
  FirstRequestRecorder(const FirstRequestRecorder&) = delete;
  FirstRequestRecorder& operator=(const FirstRequestRecorder&) = delete;
  // Setting stop_ makes serve leave its accept and read loops within one 50 ms wait, so join
  // returns even when no client ever connected.
  ~FirstRequestRecorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // What arrived; nullopt while no connection came.
  std::optional<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // The first line (absolute-form "GET http://..." when we are the proxy).
  std::string first_line() const {
    const std::optional<std::string> bytes = received();
    if (!bytes) return "<nothing>";
    // A SOCKS greeting has no CRLF, so find gives npos and substr keeps all the bytes.
    return bytes->substr(0, bytes->find("\r\n"));
  }

 private:
  void serve() {
    // Accepts in 50 ms slices so that stop_ is checked between them; only the first connection is
    // served.
    testing::LoopbackSocket connection;
    while (!stop_ && !connection.valid()) connection = socket_.accept(50);
    if (!connection.valid()) return;
    std::string bytes;
    char buffer[1024];
    // Reads until the blank line that ends an HTTP head, or stops at once when the first byte is
    // 0x05. That byte is the SOCKS5 version, and a SOCKS client sends no head: it waits for a
    // reply.
    while (!stop_ && bytes.find("\r\n\r\n") == std::string::npos &&
           !(bytes.size() > 0 && bytes[0] == 0x05)) {
      // A timeout (0) or an error (negative) just loops back to check stop_ and the end conditions
      // again.
      if (connection.wait_readable(50) <= 0) continue;
      const long n = connection.receive(buffer, sizeof buffer);
      // The peer closed or failed: keep what arrived so far.
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // Only a complete HTTP head gets the "ok" answer. CONNECT and SOCKS clients get no usable
    // reply, so their requests yield no body.
    if (bytes.find("\r\n\r\n") != std::string::npos) {
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      connection.send_all(answer);
    }
    // Stored after the answer was sent, under the lock, because the test thread reads it through
    // received() meanwhile.
    std::lock_guard lock(mutex_);
    received_ = std::move(bytes);
  }

  testing::LoopbackSocket socket_;
  int port_ = 0;
  // Atomic because the destructor writes it on the test thread while serve reads it on its own
  // thread.
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::optional<std::string> received_;
  std::thread thread_;
};

// Keeps the proxy variables and the process proxy as they were, and starts
// every test with none of them set.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cleared_.emplace();
    set_process_proxy("");
  }
  void TearDown() override {
    set_process_proxy("");
    cleared_.reset();
  }
  // Polls for up to 30 s until the recorder has kept bytes from a connection.
  static bool arrives(const FirstRequestRecorder& listener) {
    return wait_until([&] { return listener.received().has_value(); }, 30s);
  }
  static std::string get(const std::string& address) {
    return HttpRequester{.address = address, .timeout_seconds = 60}.perform();
  }

  std::optional<testing::ProxyVariablesCleared> cleared_;
};

struct ProxyCase {
  const char* name;
  const char* scheme;   // put before the listener's "127.0.0.1:port"
  const char* address;  // what is asked for
  const char* expected_first_line;
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

// Used as expected_first_line for SOCKS cases, where the recorder keeps the greeting rather than a
// request line.
constexpr const char* kSocks5Version = "\x05";

class ProcessProxy : public ProxyTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProcessProxy, CarriesTheRequest) {
  FirstRequestRecorder proxy;
  ASSERT_NE(proxy.port(), 0);
  // The setting is padded with spaces, so each case passes only if the padding does not spoil the
  // proxy address.
  set_process_proxy(std::string("  ") + GetParam().scheme + proxy.address() + " ");
  const std::string body = get(GetParam().address);
  ASSERT_TRUE(arrives(proxy));
  const std::string expected = GetParam().expected_first_line;
  if (expected == kSocks5Version) {
    // The methods a greeting offers after the version depend on curl's build.
    EXPECT_EQ(proxy.first_line().substr(0, 1), expected);
  } else {
    EXPECT_EQ(proxy.first_line(), expected);
  }
  // Only a proxied GET gets "ok" back; CONNECT and SOCKS attempts end without an answer.
  if (expected.starts_with("GET ")) {
    EXPECT_EQ(body, "ok");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ProcessProxy,
    ::testing::Values(ProxyCase{"HttpScheme", "http://", "http://shop.example/item?id=1",
                                "GET http://shop.example/item?id=1 HTTP/1.1"},
                      ProxyCase{"BareHostPortIsHttp", "", "shop.example/item",
                                "GET http://shop.example/item HTTP/1.1"},
                      ProxyCase{"HttpsTooThroughATunnel", "http://", "https://shop.example/item",
                                "CONNECT shop.example:443 HTTP/1.1"},
                      ProxyCase{"Socks5", "socks5://", "http://127.0.0.1/item", kSocks5Version},
                      ProxyCase{"Socks5h", "socks5h://", "https://shop.example/item",
                                kSocks5Version}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyTest, StartupRequestsUseTheProcessProxy) {
  FirstRequestRecorder proxy;
  ASSERT_NE(proxy.port(), 0);
  set_process_proxy(proxy.address());
  const StartupResult result =
      StartupRequester{.address = "http://keys.example/doc", .timeout_seconds = 60}.perform();
  ASSERT_TRUE(arrives(proxy));
  EXPECT_EQ(proxy.first_line(), "GET http://keys.example/doc HTTP/1.1");
  EXPECT_EQ(result.bytes, "ok");
}

// Both recorders listen, but only the requester's own proxy may see the request; the process proxy
// must record nothing.
TEST_F(ProxyTest, RequesterProxyGoesBeforeTheProcessProxy) {
  FirstRequestRecorder own;
  FirstRequestRecorder process;
  ASSERT_NE(own.port(), 0);
  ASSERT_NE(process.port(), 0);
  set_process_proxy(process.address());
  const HttpRequester request{
      .address = "http://shop.example/a", .proxy = own.address(), .timeout_seconds = 60};
  EXPECT_EQ(request.perform(), "ok");
  ASSERT_TRUE(arrives(own));
  EXPECT_EQ(own.first_line(), "GET http://shop.example/a HTTP/1.1");
  EXPECT_FALSE(process.received().has_value());
}

// With the process proxy empty, http_proxy in the environment alone routes the request.
TEST_F(ProxyTest, EmptySettingLeavesTheProxyVariablesToCurl) {
  FirstRequestRecorder proxy;
  ASSERT_NE(proxy.port(), 0);
  testing::set_variable("http_proxy", "http://" + proxy.address());
  EXPECT_EQ(get("http://shop.example/env"), "ok");
  ASSERT_TRUE(arrives(proxy));
  EXPECT_EQ(proxy.first_line(), "GET http://shop.example/env HTTP/1.1");
}

TEST_F(ProxyTest, NoProxyCoveringTheHostGoesDirect) {
  FirstRequestRecorder proxy;
  FirstRequestRecorder server;
  ASSERT_NE(proxy.port(), 0);
  ASSERT_NE(server.port(), 0);
  testing::set_variable("http_proxy", "http://" + proxy.address());
  testing::set_variable("no_proxy", "127.0.0.1");
  EXPECT_EQ(get("http://" + server.address() + "/direct"), "ok");
  ASSERT_TRUE(arrives(server));
  EXPECT_EQ(server.first_line(), "GET /direct HTTP/1.1");
  EXPECT_FALSE(proxy.received().has_value());
}

}  // namespace
}  // namespace zantiro::net
