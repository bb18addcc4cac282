/*
 * Builds one GET per address through the local helper `get` and turns its transfer result into
 * either a classified FetchResult or, for DownloadBytes, plain bytes. The helper returns nullopt
 * when the address is empty or wire_url gives no URL, so nothing is sent; otherwise it sets the
 * Accept header, a 90-second total limit and the byte cap, and passes the request and the caller's
 * RunControl to perform_transfer. fetch_picture then checks in order: transfer status, then a
 * non-2xx code, then an empty body.
 */
#include "support/download_bytes.h"

#include <optional>
#include <utility>

#include "support/http_transport.h"
#include "support/run_control.h"

namespace zantiro::support {
namespace {

// nullopt: the address is unusable and nothing was sent.
std::optional<TransferResult> get(std::string_view address, const RunControl* control,
                                  std::size_t max_bytes) {
  // An empty address returns before wire_url is called.
  if (address.empty()) return std::nullopt;
  const std::optional<std::string> url = wire_url(address);
  if (!url) return std::nullopt;
  TransferRequest request;
  request.url = *url;
  request.headers = {"Accept: */*"};
  // A picture host that never answers must not hold a worker for ever.
  request.total_timeout = std::chrono::seconds(90);
  request.max_body_bytes = max_bytes;
  return perform_transfer(request, control);
}

}  // namespace

// An ok kind gives an empty text, and http_status appends the recorded code, so 404 reads "HTTP
// status 404".
std::string FetchResult::reason() const {
  switch (kind) {
    case FetchKind::ok:
      return {};
    case FetchKind::bad_address:
      return "bad address";
    case FetchKind::refused_address:
      return "address refused";
    case FetchKind::connection_failed:
      return "connection failed";
    case FetchKind::timed_out:
      return "time-out";
    case FetchKind::stopped:
      return "stopped";
    case FetchKind::http_status:
      return "HTTP status " + std::to_string(http_status);
    case FetchKind::empty_body:
      return "empty body";
    case FetchKind::truncated:
      return "cut short";
    case FetchKind::too_large:
      return "too large";
    case FetchKind::not_a_picture:
      return "not a picture";
  }
  // Reached only for a kind value outside the listed cases.
  return "failed";
}

FetchResult fetch_picture(std::string_view address, const RunControl* control,
                          std::size_t max_bytes) {
  FetchResult fetched;
  std::optional<TransferResult> result = get(address, control, max_bytes);
  // An empty address and one wire_url rejects both end as bad_address.
  if (!result) {
    fetched.kind = FetchKind::bad_address;
    return fetched;
  }
  // The code is copied even for failed transfers, so reason() can name it.
  fetched.http_status = result->status_code;
  if (result->status != TransferStatus::ok) {
    fetched.kind = failure_kind(result->status);
  } else if (result->status_code < 200 || result->status_code > 299) {
    // An error page is no picture, whatever its bytes.
    fetched.kind = FetchKind::http_status;
  } else if (result->body.empty()) {
    // A 2xx reply with no bytes, such as a 204, is not a picture.
    fetched.kind = FetchKind::empty_body;
  } else {
    fetched.kind = FetchKind::ok;
    fetched.bytes = std::move(result->body);
  }
  return fetched;
}

std::string DownloadBytes(std::string_view address, const RunControl* control) {
  std::optional<TransferResult> result = get(address, control, kDefaultMaxPictureBytes);
  // Unlike fetch_picture, no status check: a 404 page's body is returned as bytes.
  if (!result || result->status != TransferStatus::ok) return {};
  return std::move(result->body);
}

}  // namespace zantiro::support
