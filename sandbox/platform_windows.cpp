#include "platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock's headers, or windows.h brings the old winsock.h.
#include <windows.h>

#include <algorithm>

#include <atomic>
#include <mutex>

namespace zantiro::sandbox::platform {

namespace {

constexpr UINT kGbk = 936;

// Nothing else in the process calls WSACleanup, so the start-up is kept for
// the process's life.
bool start_winsock() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}  // namespace

bool sockets_ready() {
  static const bool ready = start_winsock();
  return ready;
}

int wait_socket(Socket s, bool for_writing, int timeout_ms) {
  WSAPOLLFD p{s, static_cast<SHORT>(for_writing ? POLLOUT : POLLIN), 0};
  const int r = ::WSAPoll(&p, 1, timeout_ms);
  if (r > 0) return 1;
  return r < 0 && ::WSAGetLastError() != WSAEINTR ? -1 : 0;
}

long receive_some(Socket s, char* buffer, std::size_t size) {
  return ::recv(s, buffer, static_cast<int>(size), 0);
}

long send_some(Socket s, const char* data, std::size_t size) {
  return ::send(s, data, static_cast<int>(size), 0);
}

bool would_block() {
  const int error = ::WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

void prepare_connection(Socket s) {
  BOOL yes = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  u_long non_blocking = 1;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
}

// SO_REUSEADDR on Windows lets a second server take a port in use, which is
// what the POSIX side avoids; exclusive use is the Windows way to say no.
void set_reuse_address(Socket s) {
  BOOL yes = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

void listen_with_backlog(Socket s, int backlog) { ::listen(s, backlog); }

void set_reset_on_close(Socket s) {
  linger l{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

void shutdown_both(Socket s) { ::shutdown(s, SD_BOTH); }

void shutdown_read(Socket s) { ::shutdown(s, SD_RECEIVE); }

void close_socket(Socket s) { ::closesocket(s); }

void address_of(Socket s, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  int len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? ::getpeername(s, sa, &len) : ::getsockname(s, sa, &len)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* in = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

namespace {

// One UTF-8 sequence at `at`: its code point and length, or length 0 when the
// bytes there are no valid sequence.
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > s.size()) return {0, 0};
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(s[at + i]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// Character by character, so each one GBK lacks (or each broken sequence)
// becomes exactly one "?", as with iconv on the other side; no best-fit
// stand-ins ("é" must not turn into "e").
std::string utf8_to_gbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto [c, length] = next_code_point(utf8, at);
    if (length == 0) {
      const auto lead = static_cast<unsigned char>(utf8[at]);
      const std::size_t skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      out.push_back('?');
      at += std::min(skip, utf8.size() - at);
      continue;
    }
    at += length;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    wchar_t units[2];
    int count = 1;
    if (c >= 0x10000) {
      units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      count = 2;
    } else {
      units[0] = static_cast<wchar_t>(c);
    }
    char bytes[8];
    BOOL defaulted = FALSE;
    const int n = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                        sizeof bytes, nullptr, &defaulted);
    if (n <= 0 || defaulted) {
      out.push_back('?');
    } else {
      out.append(bytes, static_cast<std::size_t>(n));
    }
  }
  return out;
}

// Two-byte codes are a lead 0x81-0xFE and a trail 0x40-0xFE but 0x7F; a byte
// that starts none (0x80 and 0xFF included, which GBK proper lacks) is "?".
std::string gbk_to_utf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  for (std::size_t at = 0; at < gbk.size();) {
    const auto lead = static_cast<unsigned char>(gbk[at]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++at;
      continue;
    }
    const auto trail = at + 1 < gbk.size() ? static_cast<unsigned char>(gbk[at + 1]) : 0;
    wchar_t unit[2];
    const int n = lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F
                      ? ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data() + at, 2, unit, 2)
                      : 0;
    if (n != 1) {
      out.push_back('?');
      ++at;
      continue;
    }
    append_utf8(out, unit[0]);
    at += 2;
  }
  return out;
}

namespace {

std::mutex stop_mutex;
HANDLE stop_event = nullptr;  // made once by prepare_for_stop(), kept for the process's life
std::atomic<DWORD> stop_kind{0};

BOOL WINAPI on_console_event(DWORD kind) {
  switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop_kind.store(kind);
      ::SetEvent(stop_event);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void prepare_for_stop() {
  std::lock_guard lock(stop_mutex);
  if (stop_event != nullptr) return;
  stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

std::string wait_for_stop() {
  prepare_for_stop();
  ::WaitForSingleObject(stop_event, INFINITE);
  switch (stop_kind.load()) {
    case CTRL_C_EVENT:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    default:
      return "the console closing";
  }
}

unsigned long process_id() { return ::GetCurrentProcessId(); }

}  // namespace zantiro::sandbox::platform
