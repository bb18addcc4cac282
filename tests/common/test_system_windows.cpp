/*
 * Windows side of the test system calls: the environment goes through _putenv_s, and
 * LoopbackSocket keeps a Winsock SOCKET in its uintptr_t handle. Winsock is started lazily, once,
 * by winsock_ready. Sockets are made non-inheritable, at creation or right after accept, so child
 * processes do not hold them open.
 */
#include "common/test_system.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock's headers, or windows.h brings the old winsock.h.
#include <windows.h>

#include <cstdlib>
#include <utility>

namespace zantiro::testing {

namespace {

SOCKET socket_of(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

// The test programs never call WSACleanup: Winsock stays up for the process.
bool winsock_ready() {
  // A function-local static runs WSAStartup once, even across threads, and caches whether it
  // worked; new_socket yields INVALID_SOCKET when it did not.
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// 0 means failure, which listening() treats as an error.
int port_of(SOCKET s) {
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Sockets the children must not inherit (a child that holds a listener
// open would keep its port taken).
SOCKET new_socket() {
  // WSASocketW is used because it takes WSA_FLAG_NO_HANDLE_INHERIT at creation.
  return winsock_ready() ? ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)
                         : INVALID_SOCKET;
}

}  // namespace

void set_variable(const char* name, const std::string& value) {
  ::_putenv_s(name, value.c_str());
}

// An empty value removes the variable in the C runtime and the process
// environment both.
void unset_variable(const char* name) { ::_putenv_s(name, ""); }

unsigned long process_id() { return ::GetCurrentProcessId(); }

LoopbackSocket LoopbackSocket::listening(int backlog) {
  LoopbackSocket s;
  const SOCKET fd = new_socket();
  if (fd == INVALID_SOCKET) return s;
  s.handle_ = static_cast<std::uintptr_t>(fd);
  // SO_EXCLUSIVEADDRUSE keeps another socket from binding this port while the listener holds it;
  // its result is not checked.
  BOOL yes = TRUE;
  ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
  sockaddr_in address = loopback(0);
  // Port 0 lets the system pick a free port, and port_of reads it back; any failed step closes the
  // socket.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 || (s.port_ = port_of(fd)) == 0)
    s.close();
  return s;
}

LoopbackSocket LoopbackSocket::connected(int port) {
  LoopbackSocket s;
  const SOCKET fd = new_socket();
  if (fd == INVALID_SOCKET) return s;
  s.handle_ = static_cast<std::uintptr_t>(fd);
  sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) s.close();
  // port_ keeps the target even when connect failed and the socket was closed.
  s.port_ = port;
  return s;
}

LoopbackSocket LoopbackSocket::accept(int timeout_ms) const {
  LoopbackSocket client;
  if (!valid() || wait_readable(timeout_ms) <= 0) return client;
  const SOCKET fd = ::accept(socket_of(handle_), nullptr, nullptr);
  if (fd != INVALID_SOCKET) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
    client.handle_ = static_cast<std::uintptr_t>(fd);
  }
  return client;
}

int LoopbackSocket::wait_readable(int timeout_ms) const {
  WSAPOLLFD p{socket_of(handle_), POLLIN, 0};
  const int r = ::WSAPoll(&p, 1, timeout_ms);
  // Unlike the POSIX side, there is no EINTR case: any negative result counts as failure.
  return r > 0 ? 1 : r == 0 ? 0 : -1;
}

long LoopbackSocket::receive(char* buffer, std::size_t size, bool* reset) const {
  // The size is narrowed to int because Winsock's recv takes an int length.
  const int n = ::recv(socket_of(handle_), buffer, static_cast<int>(size), 0);
  if (reset) *reset = n < 0 && ::WSAGetLastError() == WSAECONNRESET;
  return n;
}

void LoopbackSocket::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    const int n = ::send(socket_of(handle_), bytes.data(), static_cast<int>(bytes.size()), 0);
    // A 0 or SOCKET_ERROR result gives up with the rest unsent.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LoopbackSocket::close() {
  if (valid()) ::closesocket(socket_of(std::exchange(handle_, kNone)));
}

}  // namespace zantiro::testing
