#pragma once
// HttpRequester: the one routine that reads web pages and open-platform
// answers. Fill in the request (designated initialisers keep call sites short:
// `HttpRequester{.address = url}.perform(&control)`; every member has a
// default, so -Wmissing-field-initializers stays quiet) and call perform().
//
// Errors: never throws. Any failure (bad address, network error, time-out,
// stop, a body cut short or over max_body_bytes, an address the transport
// refuses) gives empty bytes and leaves response_headers untouched. The body of any HTTP status (a
// 404 page too) is returned. Threads: any thread, several at once. Each thread keeps its own
// connections alive between calls (see net/http_transport.h); no thread is started.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "model/fetch_result.h"

namespace zantiro::net {

class RunControl;

struct HttpRequester {
  // "http://host[:port]/path?query"; the scheme may be missing (http is
  // assumed) and https works. Spaces, control bytes and bytes >= 0x80 are
  // escaped on the wire only.
  std::string address{};
  // "host:port" of a proxy used for http addresses, over the process proxy;
  // https addresses, and every address when this is empty, follow the process
  // proxy (net/proxy_setting.h) or else the proxy variables.
  std::string proxy{};
  // How long the whole call may take, pauses not counted; 0 or less means 90.
  int timeout_seconds = 90;
  // Out: the final response's status line and header lines, each ending
  // "\r\n". Written only on success, and only when not null.
  std::string* response_headers = nullptr;
  // The largest body accepted; a longer one, or an answer announcing a
  // longer one, ends the transfer at once as too large (never buffered
  // whole). 0: no bound.
  std::size_t max_body_bytes = 0;

  // Runs the request. With `control`, a pause holds the transfer (the pause
  // does not count against the time-out) and a stop aborts it at once
  // (within about 50 ms), returning empty bytes.
  std::string perform(const RunControl* control = nullptr) const;

  // The same request, saying what went wrong: the body of any status comes
  // back as ok (a 404 page is still a page, http_status tells), an empty one
  // as empty_body; failures carry their kind. response_headers is written as
  // by perform().
  model::FetchResult fetch(const RunControl* control = nullptr) const;

  // The time-out perform() applies: timeout_seconds, or 90 s when <= 0.
  std::chrono::seconds effective_timeout() const;
};

// A GET of `address` with every default: what all page and answer fetches use.
std::string http_get(std::string_view address, const RunControl* control = nullptr);
// `timeout_seconds` as HttpRequester's (0 or less: 90).
model::FetchResult fetch_page(std::string_view address, const RunControl* control = nullptr,
                              std::size_t max_body_bytes = 0, int timeout_seconds = 0);

// The process cookie store: one store for the whole process, thread-safe.
// Every GET sends the stored cookies that match its address and stores the
// cookies its response sets, the way a browser's store works. This empties it.
void clear_cookie_store();

// The host of an address: the text up to the first "/", "?" or "#" after an
// optional "http://" or "https://" (any case), lower-cased; without keep_port
// a ":" and what follows it are cut off.
std::string host_of(std::string_view address, bool keep_port = false);

}  // namespace zantiro::net
