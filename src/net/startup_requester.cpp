#include "net/startup_requester.h"

#include <utility>

#include "net/http_transport.h"
#include "net/run_control.h"
#include "text/text_helpers.h"

namespace zantiro::net {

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

  TransferResult transfer = perform_transfer(request, control);
  if (transfer.status == TransferStatus::unavailable) {
    result.transport_available = false;
    return result;
  }
  return StartupResult{fetch_result(std::move(transfer))};
}

}  // namespace zantiro::net
