#include "net/socket_api.h"

namespace zantiro::net::detail {

namespace {

// Started once and kept for the life of the process, as curl keeps its own.
struct Winsock {
  Winsock() {
    WSADATA data{};
    started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (started) ::WSACleanup();
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  bool started = false;
};

}  // namespace

void start_name_lookups() { static const Winsock winsock; }

curl_socket_t open_socket(int family, int type, int protocol) {
  return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace zantiro::net::detail
