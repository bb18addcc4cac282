#pragma once
// The few operating-system calls the tests make themselves, the same on
// POSIX and Windows: environment variables, the process id, and raw TCP
// sockets on loopback for tests that must see exactly what goes over the
// wire. test_system_posix.cpp and test_system_windows.cpp are the two sides.
// For tests only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantiro::testing {

// Sets or removes a variable of this process (and of the children it starts).
void set_variable(const char* name, const std::string& value);
void unset_variable(const char* name);

unsigned long process_id();

// One socket on 127.0.0.1, closed with the object.
class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  ~LoopbackSocket();
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Listening on a free port (port() names it); invalid when that failed.
  static LoopbackSocket listening(int backlog = 16);
  // Connected to 127.0.0.1:port; invalid when the connection was refused.
  static LoopbackSocket connected(int port);

  bool valid() const;
  int port() const { return port_; }
  // The next connection within timeout_ms; invalid when none came.
  LoopbackSocket accept(int timeout_ms) const;
  // 1 when there is something to read (or the peer closed), 0 on time-out,
  // -1 on failure.
  int wait_readable(int timeout_ms) const;
  // As recv(): bytes read, 0 for the peer's orderly end, -1 on failure;
  // `reset` tells whether the failure was a reset by the peer.
  long receive(char* buffer, std::size_t size, bool* reset = nullptr) const;
  // Sends it all (or as much as the peer takes); never raises SIGPIPE.
  void send_all(std::string_view bytes) const;
  void close();

 private:
  std::uintptr_t handle_ = kNone;
  int port_ = 0;
  static constexpr std::uintptr_t kNone = ~std::uintptr_t{0};
};

}  // namespace zantiro::testing
