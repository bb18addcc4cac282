#include "net/startup_requester.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "net/http_transport.h"
#include "net/run_control.h"
#include "text/text_helpers.h"

namespace zantiro::net {

namespace {

// A method goes into the request line as it stands, so it must be one token.
bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

}  // namespace

std::chrono::milliseconds StartupRequester::stage_timeout() const {
  return timeout_seconds > 0 ? std::chrono::milliseconds(timeout_seconds * 1000LL)
                             : std::chrono::milliseconds(15000);
}

namespace {

std::string failure_reason(model::FetchKind kind) {
  model::FetchResult failed;
  failed.kind = kind;
  return failed.reason();
}

}  // namespace

StartupResult StartupRequester::perform(const RunControl* control) const {
  StartupResult result;
  if (!transport_available()) {
    result.transport_available = false;
    return result;
  }
  const std::optional<std::string> url = wire_url(address);
  const std::string verb = method.empty() ? std::string("GET") : method;
  if (!url || !is_token(verb)) {
    result.error = failure_reason(model::FetchKind::bad_address);
    return result;
  }

  TransferRequest request;
  request.url = *url;
  request.method = verb;
  if (!post_data.empty()) request.body = post_data;
  const std::string referer_value = referer.empty() ? *url : text::single_line(referer);
  request.headers = {
      "Referer: " + referer_value,
      "Accept: " + std::string(kDefaultAccept),
      "Accept-Language: " + std::string(kDefaultLanguage),
      "Content-Type: " + std::string(kFormContentType),
      "Expect:",
  };
  request.cookies = text::single_line(send_cookies);
  if (!proxy.empty()) {
    request.proxy = proxy;
    if (!proxy_user.empty()) {
      request.proxy_user = proxy_user;
      request.proxy_password = proxy_password;
    }
  }
  request.stage_timeout = stage_timeout();

  TransferResult transfer = perform_transfer(request, control);
  if (transfer.status == TransferStatus::unavailable) {
    result.transport_available = false;
    return result;
  }
  result.http_status = transfer.status_code;
  if (transfer.status != TransferStatus::ok) {
    result.error = failure_reason(failure_kind(transfer.status));
    return result;
  }
  if (received_cookies != nullptr) {
    const std::string pairs = cookie_pairs(transfer.header_block);
    if (!pairs.empty()) {
      if (!received_cookies->empty()) *received_cookies += "; ";
      *received_cookies += pairs;
    }
  }
  result.body = std::move(transfer.body);
  return result;
}

}  // namespace zantiro::net
