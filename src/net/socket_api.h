#pragma once
// The socket calls of the transport's address checks: BSD sockets on POSIX,
// Winsock on Windows (one source file each).

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <curl/curl.h>

namespace zantiro::net::detail {

// Readies the system's name lookups before the first getaddrinfo (Winsock
// needs its start-up once per process; nothing to do elsewhere).
void start_name_lookups();

// A socket for curl that no program started later inherits.
curl_socket_t open_socket(int family, int type, int protocol);

}  // namespace zantiro::net::detail
