/*
 * Plays a failing proxy on a loopback port. One thread of its own takes connections one after
 * another: it reads up to the blank line that ends a request head, records that head's first line
 * under the mutex, and sends a fixed HTML answer with the given status and optional Location. The
 * destructor sets stop_ and joins, and because accept and every read wait at most 50 ms, the
 * thread notices soon. ProxyVariablesCleared saves and unsets the proxy variables when built, and
 * puts them back when destroyed.
 */
#include "common/answering_proxy.h"

#include <cstdlib>
#include <utility>

#include "common/test_system.h"

namespace zantiro::testing {

AnsweringProxy::AnsweringProxy(int status, std::string location)
    : status_(status), location_(std::move(location)) {
  socket_ = LoopbackSocket::listening();
  port_ = socket_.port();
  // The thread starts only when the listener exists; otherwise port_ keeps the listener's port,
  // and nothing serves.
  if (socket_.valid()) thread_ = std::thread([this] { serve(); });
}

AnsweringProxy::~AnsweringProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> AnsweringProxy::first_lines() const {
  std::lock_guard lock(mutex_);
  return first_lines_;
}

void AnsweringProxy::serve() {
  while (!stop_) {
    const LoopbackSocket client = socket_.accept(50);
    // An accept that times out after 50 ms gives an invalid socket, and the loop re-checks stop_.
    if (!client.valid()) continue;
    std::string bytes;
    char buffer[2048];
    while (!stop_ && bytes.find("\r\n\r\n") == std::string::npos) {
      if (client.wait_readable(50) <= 0) continue;
      const long n = client.receive(buffer, sizeof buffer);
      // If the peer closed or the receive failed, the answer is still sent for whatever was read.
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string page = "<html><body>proxy says no</body></html>";
    const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                               " Proxy Says No\r\n" +
                               (location_.empty() ? "" : "Location: " + location_ + "\r\n") +
                               "Content-Type: text/html\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    {
      // Before the answer: a client that has it may look at once.
      std::lock_guard lock(mutex_);
      // The text before the first CRLF is kept, e.g. "CONNECT host:443 HTTP/1.1". It is "" when
      // nothing was read.
      first_lines_.push_back(bytes.substr(0, bytes.find("\r\n")));
    }
    client.send_all(answer);
  }
}

std::string dead_proxy_address() {
  // Closed at once: nothing listens on the port any more.
  const LoopbackSocket s = LoopbackSocket::listening();
  return "127.0.0.1:" + std::to_string(s.port());
}

ProxyVariablesCleared::ProxyVariablesCleared() {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // Only a set variable is saved; a set but empty one is saved as "" and later restored.
    if (const char* value = std::getenv(kNames[i])) saved_[i] = value;
    unset_variable(kNames[i]);
  }
}

ProxyVariablesCleared::~ProxyVariablesCleared() {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // A variable a test set is not left behind.
    if (saved_[i]) {
      set_variable(kNames[i], *saved_[i]);
    } else {
      unset_variable(kNames[i]);
    }
  }
}

}  // namespace zantiro::testing
