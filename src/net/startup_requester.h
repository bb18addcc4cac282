#pragma once
// StartupRequester: the synchronous start-up GET (the credential document). Unlike HttpRequester it
// bounds every stage (resolve and connect, send, each wait for data) by its own time-out instead of
// the whole call, and always sends a fixed Referer/Accept/Accept-Language/Content-Type header set.
//
// Errors: never throws. A failed request gives empty bytes; when the transport
// itself cannot be created the result says so (`transport_available` false)
// so the window can show kUnsupportedMessage.
// Threads: any thread; blocks the caller. Shares the calling thread's
// connections with the other requesters (net/http_transport.h).

#include <chrono>
#include <string>
#include <string_view>

namespace zantiro::net {

class RunControl;

struct StartupResult {
  // The response body whatever the status code; empty on failure.
  std::string body{};
  // False when no transport could be created: nothing was sent.
  bool transport_available = true;
  // The final answer's status, 0 when there was none.
  long http_status = 0;
  // Why no answer came: "" when one did, else a short reason ("time-out",
  // "connection failed", ...).
  std::string error{};
};

struct StartupRequester {
  // Message box text for a result with transport_available false.
  static constexpr std::string_view kUnsupportedMessage = "系统不支持本操作";

  // The full request address (a missing scheme means http).
  std::string address{};
  // Proxy ("host:port") for every address.
  std::string proxy{};
  // Each stage's time-out in seconds; 0 or less means 15000 ms.
  int timeout_seconds = 0;
  // Referer header value; empty means the address itself.
  std::string referer{};

  // Runs the request. With `control`, a pause holds it and a stop aborts it
  // (empty body, transport_available stays true).
  StartupResult perform(const RunControl* control = nullptr) const;

  // The per-stage time-out perform() applies.
  std::chrono::milliseconds stage_timeout() const;
};

}  // namespace zantiro::net
