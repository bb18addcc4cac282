#include "support/download_bytes.h"

#include <utility>

#include "support/http_transport.h"
#include "support/run_control.h"

namespace zantiro::support {

std::string DownloadBytes(std::string_view address, const RunControl* control) {
  if (address.empty()) return {};
  const std::optional<std::string> url = wire_url(address);
  if (!url) return {};
  TransferRequest request;
  request.url = *url;
  request.headers = {"Accept: */*"};
  // A picture host that never answers must not hold a worker for ever.
  request.total_timeout = std::chrono::seconds(90);
  TransferResult result = perform_transfer(request, control);
  if (result.status != TransferStatus::ok) return {};
  return std::move(result.body);
}

}  // namespace zantiro::support
