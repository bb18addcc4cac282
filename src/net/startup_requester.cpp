/*
 * Runs the start-up GET through perform_transfer with fixed headers, a per-stage time-out and the
 * size and total-time limits, then turns the transfer into a StartupResult. A missing transport or
 * an unusable address returns before anything is sent. When the size or total-time limit ended the
 * transfer, limit_reached names it in the user's words, and reason() prefers that text.
 */
#include "net/startup_requester.h"

#include <utility>

#include "net/http_transport.h"
#include "net/run_control.h"
#include "text/text_helpers.h"

namespace zantiro::net {

namespace {

// "16 MB", "512 KB", "100 字节": the largest whole unit that fits.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kKb = 1024;
  // Only whole multiples take a unit: 16777216 bytes gives "16 MB", while 1536 bytes gives "1536
  // 字节" because it is no whole number of KB.
  if (bytes >= kKb * kKb && bytes % (kKb * kKb) == 0) {
    return std::to_string(bytes / kKb / kKb) + " MB";
  }
  if (bytes >= kKb && bytes % kKb == 0) return std::to_string(bytes / kKb) + " KB";
  return std::to_string(bytes) + " 字节";
}

// "60 秒", or "1.5 秒" for a limit that is not whole seconds.
std::string seconds_text(std::chrono::milliseconds span) {
  const long long ms = span.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " 秒";
  // Truncates to tenths, then inserts the point before the last digit: 1500 ms gives "15" and then
  // "1.5"; 250 ms gives "2", padded to "02", and then "0.2".
  std::string tenths = std::to_string(ms / 100);
  if (tenths.size() == 1) tenths.insert(0, "0");
  tenths.insert(tenths.size() - 1, ".");
  return tenths + " 秒";
}

}  // namespace

std::string StartupResult::reason() const {
  return limit_reached.empty() ? model::FetchResult::reason() : limit_reached;
}

std::chrono::milliseconds StartupRequester::stage_timeout() const {
  return timeout_seconds > 0 ? std::chrono::milliseconds(timeout_seconds * 1000LL)
                             : std::chrono::milliseconds(15000);
}

StartupResult StartupRequester::perform(const RunControl* control) const {
  StartupResult result;
  if (!transport_available()) {
    result.transport_available = false;
    return result;
  }
  const std::optional<std::string> url = wire_url(address);
  if (!url) {
    result.kind = model::FetchKind::bad_address;
    return result;
  }

  TransferRequest request;
  request.url = *url;
  const std::string referer_value = referer.empty() ? *url : text::single_line(referer);
  request.headers = {
      "Referer: " + referer_value,
      "Accept: " + std::string(kDefaultAccept),
      "Accept-Language: " + std::string(kDefaultLanguage),
      "Content-Type: " + std::string(kFormContentType),
  };
  request.proxy = proxy;
  request.stage_timeout = stage_timeout();
  request.max_body_bytes = max_body_bytes;
  request.total_timeout = total_timeout;

  TransferResult transfer = perform_transfer(request, control);
  if (transfer.status == TransferStatus::unavailable) {
    result.transport_available = false;
    return result;
  }
  std::string limit;
  if (transfer.status == TransferStatus::too_large) {
    limit = "文件过大（超过 " + size_text(max_body_bytes) + "）";
  } else if (transfer.total_timed_out) {
    limit = "超过 " + seconds_text(total_timeout) + "仍未下载完";
  }
  // Overwrites only the FetchResult base, so transport_available is kept; limit_reached is set
  // afterwards, so the conversion cannot clear it.
  static_cast<model::FetchResult&>(result) = fetch_result(std::move(transfer));
  result.limit_reached = std::move(limit);
  return result;
}

}  // namespace zantiro::net
