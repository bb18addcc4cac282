#pragma once
// StartupRequester: the synchronous start-up GET (the credential document). Unlike HttpRequester it
// bounds every stage (resolve and connect, send, each wait for data) by its own time-out, and the
// whole call and the answer's size by limits of their own (a trickling or endless server must not
// hold the start or the memory), and always sends a fixed Referer/Accept/Accept-Language/Content-Type
// header set.
//
// Errors: never throws. The result is a FetchResult: the body of any status
// comes back as ok (http_status tells), an empty one as empty_body, a failure
// with its kind. When the transport itself cannot be created the result also
// says so (`transport_available` false) so the window can show
// kUnsupportedMessage.
// Threads: any thread; blocks the caller. Shares the calling thread's
// connections with the other requesters (net/http_transport.h).

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "model/fetch_result.h"

namespace zantiro::net {

class RunControl;

inline constexpr std::size_t kStartupMaxBytes = 16u * 1024 * 1024;
inline constexpr std::chrono::milliseconds kStartupTotalTimeout{60000};

struct StartupResult : model::FetchResult {
  // False when no transport could be created: nothing was sent (the kind is
  // then connection_failed).
  bool transport_available = true;
  // The limit that ended it, as a seller reads it ("文件过大（超过 16 MB）",
  // "超过 60 秒仍未下载完"); empty when no limit of the requester did.
  std::string limit_reached;
  // FetchResult::reason(), naming the limit when one ended the request.
  std::string reason() const;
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
  // The largest answer accepted (0: no bound) and the whole call's time-out
  // (0: none); pauses do not count.
  std::size_t max_body_bytes = kStartupMaxBytes;
  std::chrono::milliseconds total_timeout = kStartupTotalTimeout;

  // Runs the request. With `control`, a pause holds it and a stop aborts it
  // (kind stopped, transport_available stays true).
  StartupResult perform(const RunControl* control = nullptr) const;

  // The per-stage time-out perform() applies.
  std::chrono::milliseconds stage_timeout() const;
};

}  // namespace zantiro::net
