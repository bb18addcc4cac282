#include "common/answering_proxy.h"

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace zantiro::testing {

namespace {

// A bound, listening loopback socket and its port; -1 when it failed.
int listening_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (::bind(fd, generic, size) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, generic, &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

AnsweringProxy::AnsweringProxy(int status, std::string location)
    : status_(status), location_(std::move(location)) {
  socket_ = listening_socket(port_);
  if (socket_ >= 0) thread_ = std::thread([this] { serve(); });
}

AnsweringProxy::~AnsweringProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) ::close(socket_);
}

std::vector<std::string> AnsweringProxy::first_lines() const {
  std::lock_guard lock(mutex_);
  return first_lines_;
}

void AnsweringProxy::serve() {
  while (!stop_) {
    pollfd waiting{socket_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string bytes;
    char buffer[2048];
    while (!stop_ && bytes.find("\r\n\r\n") == std::string::npos) {
      pollfd reading{client, POLLIN, 0};
      if (::poll(&reading, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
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
      first_lines_.push_back(bytes.substr(0, bytes.find("\r\n")));
    }
    (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(client);
  }
}

std::string dead_proxy_address() {
  int port = 0;
  const int fd = listening_socket(port);
  if (fd >= 0) ::close(fd);
  return "127.0.0.1:" + std::to_string(port);
}

ProxyVariablesCleared::ProxyVariablesCleared() {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (const char* value = std::getenv(kNames[i])) saved_[i] = value;
    ::unsetenv(kNames[i]);
  }
}

ProxyVariablesCleared::~ProxyVariablesCleared() {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // A variable a test set is not left behind.
    if (saved_[i]) {
      ::setenv(kNames[i], saved_[i]->c_str(), 1);
    } else {
      ::unsetenv(kNames[i]);
    }
  }
}

}  // namespace zantiro::testing
