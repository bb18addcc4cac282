#pragma once
// AnsweringProxy: a loopback listener that plays a proxy which fails every
// request the same way: it reads each connection's request head (a CONNECT
// or a plain absolute-form GET) and answers it with the status it was given
// and a small HTML page, then closes. It keeps the first line of every
// request it saw. dead_proxy_address() gives a loopback port nothing listens
// on. Threads: one serving thread of its own; the members are thread-safe.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zantiro::testing {

class AnsweringProxy {
 public:
  explicit AnsweringProxy(int status);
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
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> first_lines_;
  std::thread thread_;
};

// "127.0.0.1:PORT" of a loopback port that refuses connections.
std::string dead_proxy_address();

// While it lives, no_proxy and NO_PROXY are unset, so a proxy given to a
// transfer also carries requests to loopback (the test suite sets no_proxy
// for the sandbox); restored after.
class NoProxyBypass {
 public:
  NoProxyBypass();
  ~NoProxyBypass();
  NoProxyBypass(const NoProxyBypass&) = delete;
  NoProxyBypass& operator=(const NoProxyBypass&) = delete;

 private:
  std::optional<std::string> saved_[2];
};

}  // namespace zantiro::testing
