#include "support/download_bytes.h"

#include <utility>

#include "support/http_transport.h"
#include "support/run_control.h"

namespace zantiro::support {
namespace {

TransferResult get(std::string_view address, const RunControl* control, bool* bad_address) {
  *bad_address = true;
  if (address.empty()) return {};
  const std::optional<std::string> url = wire_url(address);
  if (!url) return {};
  *bad_address = false;
  TransferRequest request;
  request.url = *url;
  request.headers = {"Accept: */*"};
  // A picture host that never answers must not hold a worker for ever.
  request.total_timeout = std::chrono::seconds(90);
  return perform_transfer(request, control);
}

}  // namespace

std::string FetchResult::reason() const {
  switch (kind) {
    case FetchKind::ok: return {};
    case FetchKind::bad_address: return "bad address";
    case FetchKind::refused_address: return "address refused";
    case FetchKind::connection_failed: return "connection failed";
    case FetchKind::timed_out: return "time-out";
    case FetchKind::stopped: return "stopped";
    case FetchKind::http_status: return "HTTP status " + std::to_string(http_status);
    case FetchKind::empty_body: return "empty body";
    case FetchKind::truncated: return "cut short";
    case FetchKind::too_large: return "too large";
    case FetchKind::not_a_picture: return "not a picture";
  }
  return "failed";
}

FetchResult fetch_picture(std::string_view address, const RunControl* control,
                          std::size_t max_bytes) {
  FetchResult fetched;
  bool bad_address = false;
  TransferResult result = get(address, control, &bad_address);
  fetched.http_status = result.status_code;
  if (bad_address) {
    fetched.kind = FetchKind::bad_address;
  } else if (result.status == TransferStatus::timed_out) {
    fetched.kind = FetchKind::timed_out;
  } else if (result.status == TransferStatus::stopped) {
    fetched.kind = FetchKind::stopped;
  } else if (result.status != TransferStatus::ok) {
    fetched.kind = FetchKind::connection_failed;
  } else if (result.status_code < 200 || result.status_code > 299) {
    fetched.kind = FetchKind::http_status;
  } else if (result.body.empty()) {
    fetched.kind = FetchKind::empty_body;
  } else if (result.body.size() > max_bytes) {
    fetched.kind = FetchKind::too_large;
  } else {
    fetched.kind = FetchKind::ok;
    fetched.bytes = std::move(result.body);
  }
  return fetched;
}

std::string DownloadBytes(std::string_view address, const RunControl* control) {
  bool bad_address = false;
  TransferResult result = get(address, control, &bad_address);
  if (result.status != TransferStatus::ok) return {};
  return std::move(result.body);
}

}  // namespace zantiro::support
