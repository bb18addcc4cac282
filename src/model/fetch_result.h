#pragma once
// FetchResult: what one transfer brought back, and when it brought nothing
// usable, what kind of failure it was, so log lines and failure lists can say
// why. A plain value; any thread.

#include <string>

namespace zantiro::model {

enum class FetchKind {
  ok,
  bad_address,        // not an http or https address
  refused_address,    // the host resolves to an address we never contact
  connection_failed,  // resolve, connect, TLS, or the connection broke
  timed_out,
  stopped,      // the run control stopped it
  http_status,  // an answer whose status is not 2xx
  empty_body,
  truncated,      // shorter than its announced length
  too_large,      // over the caller's size limit
  not_a_picture,  // a picture fetch whose bytes are no known picture
  out_of_time,    // the item's time budget ran out before it ended
  certificate,    // https: the host's certificate is not trusted
};

struct FetchResult {
  FetchKind kind = FetchKind::connection_failed;
  long http_status = 0;  // the final answer's status, 0 when there was none
  std::string bytes;     // the body when kind is ok, else empty

  bool ok() const { return kind == FetchKind::ok; }
  // A short English reason for log lines: "time-out", "HTTP status 404",
  // "too large", ... ("" when ok).
  std::string reason() const;
};

}  // namespace zantiro::model
