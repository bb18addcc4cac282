/*
 * Implements the platform calls on POSIX: socket waits and non-blocking transfers through poll,
 * recv and send with per-call flags, address lookup, GBK conversion through iconv, and stop
 * handling by blocking SIGTERM and SIGINT. prepare_for_stop() has to run before any thread starts,
 * because threads created later inherit the blocked mask and only wait_for_stop() then takes those
 * signals. Apart from that mask, the functions share no state.
 */
#include "platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

#include <iconv.h>

namespace zantiro::sandbox::platform {

bool sockets_ready() { return true; }

int wait_socket(Socket s, bool for_writing, int timeout_ms) {
  pollfd p{s, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  const int r = ::poll(&p, 1, timeout_ms);
  if (r > 0) return 1;
  // A signal that interrupts poll counts as a time-out (0), so the caller just waits again.
  return r < 0 && errno != EINTR ? -1 : 0;
}

long receive_some(Socket s, char* buffer, std::size_t size) {
  // MSG_DONTWAIT makes each call non-blocking without changing the socket's mode, which is why
  // prepare_connection sets only TCP_NODELAY here.
  return static_cast<long>(::recv(s, buffer, size, MSG_DONTWAIT));
}

long send_some(Socket s, const char* data, std::size_t size) {
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
  return static_cast<long>(::send(s, data, size, MSG_NOSIGNAL | MSG_DONTWAIT));
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

void prepare_connection(Socket s) {
  int yes = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void set_reuse_address(Socket s) {
  int yes = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void listen_with_backlog(Socket s, int backlog) { ::listen(s, backlog); }

void set_reset_on_close(Socket s) {
  // Lingering on with a zero time makes close() drop unsent data and send a reset.
  linger l{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void shutdown_both(Socket s) { ::shutdown(s, SHUT_RDWR); }

void shutdown_read(Socket s) { ::shutdown(s, SHUT_RD); }

void close_socket(Socket s) { ::close(s); }

void address_of(Socket s, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  // On a failed lookup the function returns at once, so ip and port keep whatever the caller had.
  if ((peer ? ::getpeername(s, sa, &len) : ::getsockname(s, sa, &len)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

namespace {

struct IconvCloser {
  void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};

std::string convert(std::string_view in, const char* to, const char* from) {
  iconv_t raw = ::iconv_open(to, from);
  // When the converter cannot be opened, the input comes back unchanged.
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::unique_ptr<void, IconvCloser> cd(raw);
  std::string out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buffer[4096];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    // iconv advances src, left, dst and room itself. The part already converted is appended before
    // any error is looked at, so a full buffer (E2BIG) just loops to drain more.
    const std::size_t r = ::iconv(raw, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // Skip one undecodable unit: a whole UTF-8 sequence or one byte.
      std::size_t skip = 1;
      if (std::string_view(from) == "UTF-8") {
        const auto lead = static_cast<unsigned char>(*src);
        // Lead 0xE4 skips 3 bytes and a stray continuation byte such as 0x80 skips 1. The clamp
        // keeps a sequence cut off at the end from stepping past the input.
        skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (skip > left) skip = left;
      }
      out.push_back('?');
      src += skip;
      left -= skip;
      ::iconv(raw, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

std::string utf8_to_gbk(std::string_view utf8) { return convert(utf8, "GBK", "UTF-8"); }

std::string gbk_to_utf8(std::string_view gbk) { return convert(gbk, "UTF-8", "GBK"); }

void prepare_for_stop() {
  // The launcher may close our stdout early; writes must not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  // Blocked before any thread starts, so only wait_for_stop() takes them.
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string wait_for_stop() {
  const sigset_t set = stop_signals();
  int received = 0;
  // The answer names the signal's number, for example the value of SIGINT after Ctrl-C in a
  // terminal.
  sigwait(&set, &received);
  return "signal " + std::to_string(received);
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace zantiro::sandbox::platform
