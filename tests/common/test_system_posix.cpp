/*
 * POSIX side of the test system calls: the environment goes through setenv and unsetenv, and
 * LoopbackSocket keeps an IPv4 file descriptor in its uintptr_t handle. Every socket is created or
 * accepted close-on-exec, so child processes do not inherit it. A failed setup step closes the
 * socket, leaving it invalid for callers to check.
 */
#include "common/test_system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace zantiro::testing {

namespace {

int fd_of(std::uintptr_t handle) { return static_cast<int>(handle); }

int port_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  // 0 means failure; listening() treats it as an error, since a bound port is never 0.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

void set_variable(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unset_variable(const char* name) { ::unsetenv(name); }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

LoopbackSocket LoopbackSocket::listening(int backlog) {
  LoopbackSocket s;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return s;
  s.handle_ = static_cast<std::uintptr_t>(fd);
  // Port 0 lets the kernel choose a free port, and port_of reads back which one it chose.
  sockaddr_in address = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 || (s.port_ = port_of(fd)) == 0)
    s.close();
  return s;
}

LoopbackSocket LoopbackSocket::connected(int port) {
  LoopbackSocket s;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return s;
  s.handle_ = static_cast<std::uintptr_t>(fd);
  sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) s.close();
  // port_ is set even when connect failed, so port() still names the target of an invalid socket.
  s.port_ = port;
  return s;
}

LoopbackSocket LoopbackSocket::accept(int timeout_ms) const {
  LoopbackSocket client;
  // Polling first keeps accept from blocking past timeout_ms.
  if (!valid() || wait_readable(timeout_ms) <= 0) return client;
  const int fd = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) client.handle_ = static_cast<std::uintptr_t>(fd);
  return client;
}

int LoopbackSocket::wait_readable(int timeout_ms) const {
  pollfd p{fd_of(handle_), POLLIN, 0};
  const int r = ::poll(&p, 1, timeout_ms);
  // An interrupted poll counts as a time-out rather than a failure.
  return r > 0 ? 1 : r == 0 || errno == EINTR ? 0 : -1;
}

long LoopbackSocket::receive(char* buffer, std::size_t size, bool* reset) const {
  const auto n = ::recv(fd_of(handle_), buffer, size, 0);
  if (reset) *reset = n < 0 && errno == ECONNRESET;
  return static_cast<long>(n);
}

void LoopbackSocket::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. EINTR retries,
    // while 0 or any other error gives up with the rest unsent.
    const auto n = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LoopbackSocket::close() {
  if (valid()) ::close(fd_of(std::exchange(handle_, kNone)));
}

}  // namespace zantiro::testing
