#pragma once
// AnsweringProxy: a loopback listener that plays a proxy which fails every
// request the same way: it reads each connection's request head (a CONNECT
// or a plain absolute-form GET) and answers it with the status it was given
// and a small HTML page, then closes. It keeps the first line of every
// request it saw. dead_proxy_address() gives a loopback port nothing listens
// on. Given a location, each answer also carries it as its Location header
// (a proxy that passes a redirect on). Threads: one serving thread of its
// own; the members are thread-safe.

#include <atomic>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/test_system.h"

namespace zantiro::testing {

class AnsweringProxy {
 public:
  explicit AnsweringProxy(int status, std::string location = {});
  ~AnsweringProxy();
  AnsweringProxy(const AnsweringProxy&) = delete;
  AnsweringProxy& operator=(const AnsweringProxy&) = delete;

  // "127.0.0.1:PORT"; port 0 when the listener could not be made.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  std::vector<std::string> first_lines() const;

 private:
  void serve();

  const int status_;
  const std::string location_;
  LoopbackSocket socket_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> first_lines_;
  std::thread thread_;
};

// "127.0.0.1:PORT" of a loopback port that refuses connections.
std::string dead_proxy_address();

// While it lives, none of the proxy variables (no_proxy included) is set,
// so only the proxy a test gives a transfer applies, and it also carries
// requests to loopback (the test suite sets no_proxy for the sandbox); they
// are restored after.
class ProxyVariablesCleared {
 public:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                           "all_proxy",  "no_proxy",    "NO_PROXY"};
  ProxyVariablesCleared();
  ~ProxyVariablesCleared();
  ProxyVariablesCleared(const ProxyVariablesCleared&) = delete;
  ProxyVariablesCleared& operator=(const ProxyVariablesCleared&) = delete;

 private:
  std::optional<std::string> saved_[std::size(kNames)];
};

}  // namespace zantiro::testing
