#pragma once
// FetchResult: what one transfer brought back, and when it brought nothing
// usable, what kind of failure it was, so log lines and failure lists can say
// why. A plain value; any thread.

#include <string>
#include <string_view>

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
  proxy_failed,   // the proxy could not be reached, or refused or failed the request
  host_unresponsive,  // not sent: the host stopped answering earlier in the run
};

// The reason a seller reads for a proxy failure (FetchKind::proxy_failed).
inline constexpr std::string_view kProxyFailedReason = "代理服务器连接失败";

struct FetchResult {
  FetchKind kind = FetchKind::connection_failed;
  long http_status = 0;  // the final answer's status, 0 when there was none
  std::string bytes;     // the body when kind is ok, else empty

  bool ok() const { return kind == FetchKind::ok; }
  // A short Chinese reason for log lines and failure lists: "超时",
  // "HTTP 状态 404", "文件过大", ... ("" when ok). A proxy failure with a
  // status names it: "代理服务器连接失败（HTTP 状态 403）".
  std::string reason() const;
};

// A stable English name of the kind for machine-readable output
// ("time-out", "http-status", "proxy-failed", ...; "ok" when ok).
std::string_view fetch_kind_name(FetchKind kind);

}  // namespace zantiro::model
