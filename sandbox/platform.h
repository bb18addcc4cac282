#pragma once
// What the sandbox needs from the operating system and nothing else: the
// socket calls of its HTTP server's own connection loop, GBK conversion,
// waiting for a stop request, and the process id. platform_posix.cpp and
// platform_windows.cpp are the two sides; the build links the one that fits.
// Every function answers with a value and none throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantiro::sandbox::platform {

// httplib's socket_t without its header: SOCKET is a UINT_PTR on Windows.
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

// Once before any socket is made (Winsock wants it); true when usable.
bool sockets_ready();

// Waits up to timeout_ms for the socket to be readable (or writable): 1 when
// it is, 0 on time-out, -1 on a failure other than an interruption.
int wait_socket(Socket s, bool for_writing, int timeout_ms);
// recv/send that never block and never raise SIGPIPE: bytes moved, 0 for the
// peer's orderly end (recv), -1 on failure.
long receive_some(Socket s, char* buffer, std::size_t size);
long send_some(Socket s, const char* data, std::size_t size);
// After a -1 from the two above: the call would have blocked or was
// interrupted, so trying again is right.
bool would_block();

// An accepted connection as the loop wants it: no Nagle delay, and on
// Windows non-blocking (its recv/send have no per-call flag for that).
void prepare_connection(Socket s);
void set_reuse_address(Socket s);
void listen_with_backlog(Socket s, int backlog);
// Closes with a reset instead of an orderly end.
void set_reset_on_close(Socket s);
void shutdown_both(Socket s);
void shutdown_read(Socket s);
void close_socket(Socket s);
// The socket's own (or its peer's) address as text and port; untouched on failure.
void address_of(Socket s, bool peer, std::string& ip, int& port);

// UTF-8 -> GBK and back; what the other side cannot hold becomes "?" (one per
// character, or per undecodable byte).
std::string utf8_to_gbk(std::string_view utf8);
std::string gbk_to_utf8(std::string_view gbk);

// Readies the process to be stopped by stop_requested(): called before any
// thread starts. Then wait_for_stop() blocks until SIGTERM/SIGINT (or, on
// Windows, Ctrl-C, Ctrl-Break or the console closing) and names what came.
void prepare_for_stop();
std::string wait_for_stop();

unsigned long process_id();

}  // namespace zantiro::sandbox::platform
