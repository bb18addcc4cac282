#pragma once
// StartupRequester: the synchronous start-up GET (the credential document). Unlike HttpRequester it
// bounds every stage (resolve and connect, send, each wait for data) by its own time-out instead of
// the whole call, and always sends a fixed Referer/Accept/Accept-Language/Content-Type header set.
//
// Errors: never throws. The result is a FetchResult: the body of any status
// comes back as ok (http_status tells), an empty one as empty_body, a failure
// with its kind. When the transport itself cannot be created the result also
// says so (`transport_available` false) so the window can show
// kUnsupportedMessage.
// Threads: any thread; blocks the caller. Shares the calling thread's
// connections with the other requesters (net/http_transport.h).

#include <chrono>
#include <string>
#include <string_view>

#include "model/fetch_result.h"

namespace zantiro::net {

class RunControl;

struct StartupResult : model::FetchResult {
  // False when no transport could be created: nothing was sent (the kind is
  // then connection_failed).
  bool transport_available = true;
};

struct StartupRequester {
  // Message box text for a result with transport_available false.
  static constexpr std::string_view kUnsupportedMessage = "系统不支持本操作";

  // The full request address (a missing scheme means http).
  std::string address{};
  // Proxy ("host:port") for every address; empty: the process proxy
  // (net/proxy_setting.h) or else the proxy variables.
  std::string proxy{};
  // Each stage's time-out in seconds; 0 or less means 15000 ms.
  int timeout_seconds = 0;
  // Referer header value; empty means the address itself.
  std::string referer{};

  // Runs the request. With `control`, a pause holds it and a stop aborts it
  // (kind stopped, transport_available stays true).
  StartupResult perform(const RunControl* control = nullptr) const;

  // The per-stage time-out perform() applies.
  std::chrono::milliseconds stage_timeout() const;
};

}  // namespace zantiro::net
