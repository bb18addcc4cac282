/*
 * On POSIX, name lookups need no start-up, and sockets are opened close-on-exec.
 */
#include "net/socket_api.h"

namespace zantiro::net::detail {

void start_name_lookups() {}

curl_socket_t open_socket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

}  // namespace zantiro::net::detail
