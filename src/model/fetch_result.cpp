/*
 * Turns a fetch outcome into text in two forms. reason gives a Chinese message for people, adding
 * the HTTP status where it matters, while fetch_kind_name gives a short hyphenated English token.
 * Both have a generic fallback for a value outside the enumerators.
 */
#include "model/fetch_result.h"

namespace zantiro::model {

std::string FetchResult::reason() const {
  switch (kind) {
    case FetchKind::ok:
      return {};
    case FetchKind::bad_address:
      return "地址错误";
    case FetchKind::refused_address:
      return "地址被拒绝";
    case FetchKind::connection_failed:
      return "连接失败";
    case FetchKind::timed_out:
      return "超时";
    case FetchKind::stopped:
      return "已停止";
    case FetchKind::http_status:
      // A 404, for example, reads "HTTP 状态 404".
      return "HTTP 状态 " + std::to_string(http_status);
    case FetchKind::empty_body:
      return "内容为空";
    case FetchKind::truncated:
      return "传输中断";
    case FetchKind::too_large:
      return "文件过大";
    case FetchKind::not_a_picture:
      return "不是图片";
    case FetchKind::out_of_time:
      return "超出时间";
    case FetchKind::certificate:
      return "证书不受信任";
    case FetchKind::proxy_failed:
      // The proxy's status is appended only when it is 300 or more: 407 gives the proxy reason
      // followed by "（HTTP 状态 407）" in full-width parentheses, and a lower status, such as 0,
      // gives the bare reason.
      if (http_status >= 300) {
        return std::string(kProxyFailedReason) + "（HTTP 状态 " + std::to_string(http_status) +
               "）";
      }
      return std::string(kProxyFailedReason);
    case FetchKind::host_unresponsive:
      return "主机无响应";
  }
  // Every enumerator returns above, so this is reached only for a value outside the enum.
  return "失败";
}

// Several tokens differ from the enumerator names, for example timed_out gives "time-out" and
// truncated gives "cut-short"; a new FetchKind needs a case both here and in reason.
std::string_view fetch_kind_name(FetchKind kind) {
  switch (kind) {
    case FetchKind::ok:
      return "ok";
    case FetchKind::bad_address:
      return "bad-address";
    case FetchKind::refused_address:
      return "address-refused";
    case FetchKind::connection_failed:
      return "connection-failed";
    case FetchKind::timed_out:
      return "time-out";
    case FetchKind::stopped:
      return "stopped";
    case FetchKind::http_status:
      return "http-status";
    case FetchKind::empty_body:
      return "empty-body";
    case FetchKind::truncated:
      return "cut-short";
    case FetchKind::too_large:
      return "too-large";
    case FetchKind::not_a_picture:
      return "not-a-picture";
    case FetchKind::out_of_time:
      return "out-of-time";
    case FetchKind::certificate:
      return "certificate";
    case FetchKind::proxy_failed:
      return "proxy-failed";
    case FetchKind::host_unresponsive:
      return "host-unresponsive";
  }
  return "failed";
}

}  // namespace zantiro::model
