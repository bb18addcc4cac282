#include "net/download_bytes.h"

#include <optional>
#include <utility>

#include "net/http_transport.h"
#include "net/run_control.h"

namespace zantiro::net {
namespace {

// nullopt: the address is unusable and nothing was sent.
std::optional<TransferResult> get(std::string_view address, const RunControl* control,
                                  std::size_t max_bytes) {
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

model::FetchResult fetch_picture(std::string_view address, const RunControl* control,
                                 std::size_t max_bytes) {
  std::optional<TransferResult> result = get(address, control, max_bytes);
  if (!result) {
    model::FetchResult fetched;
    fetched.kind = model::FetchKind::bad_address;
    return fetched;
  }
  model::FetchResult fetched = fetch_result(std::move(*result));
  const bool answered = fetched.ok() || fetched.kind == model::FetchKind::empty_body;
  if (answered && (fetched.http_status < 200 || fetched.http_status > 299)) {
    // An error page is no picture, whatever its bytes.
    fetched.kind = model::FetchKind::http_status;
    fetched.bytes.clear();
  }
  return fetched;
}

std::string DownloadBytes(std::string_view address, const RunControl* control) {
  std::optional<TransferResult> result = get(address, control, kDefaultMaxPictureBytes);
  if (!result || result->status != TransferStatus::ok) return {};
  return std::move(result->body);
}

}  // namespace zantiro::net
