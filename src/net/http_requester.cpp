/*
 * Turns an HttpRequester into one libcurl transfer and hands back the outcome, either as plain
 * bytes (perform) or as a FetchResult (fetch). transfer_for makes the wire URL and adds the
 * default headers, the proxy, the time-out and the body bound. run performs that transfer and
 * copies the header block out only when it succeeded. fetch_page and http_get build a requester
 * with defaults, and host_of cuts the host out of address text.
 */
#include "net/http_requester.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "net/http_transport.h"
#include "net/run_control.h"

namespace zantiro::net {

namespace {

// Only the ' ' character is dropped, so " proxy:8080 " becomes "proxy:8080".
std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// The address after its scheme prefix.
std::string_view after_scheme(std::string_view address) {
  for (const std::string_view prefix :
       {std::string_view("http://"), std::string_view("https://")}) {
    if (address.size() >= prefix.size() &&
        contains_ignoring_case(address.substr(0, prefix.size()), prefix)) {
      return address.substr(prefix.size());
    }
  }
  return address;
}

// The transfer a requester describes; nullopt when nothing can be sent.
std::optional<TransferRequest> transfer_for(const HttpRequester& requester) {
  // wire_url gives nullopt for a foreign scheme or an empty host, and fetch reports that as
  // bad_address.
  const std::optional<std::string> url = wire_url(requester.address);
  if (!url) return std::nullopt;

  TransferRequest request;
  request.url = *url;
  // The Referer is the request's own wire URL.
  request.headers = {"Accept: " + std::string(kDefaultAccept), "Referer: " + *url,
                     "Accept-Language: " + std::string(kDefaultLanguage)};
  request.use_cookie_store = true;

  // The proxy serves http addresses only, as a "http=" proxy list would.
  const std::string proxy_host = without_spaces(requester.proxy);
  if (!proxy_host.empty() && url->starts_with("http://")) request.proxy = proxy_host;
  request.total_timeout = requester.effective_timeout();
  request.max_body_bytes = requester.max_body_bytes;
  return request;
}

// Runs the request and, when it ended ok, fills the requester's output.
// nullopt: nothing was sent.
std::optional<TransferResult> run(const HttpRequester& requester, const RunControl* control) {
  const std::optional<TransferRequest> request = transfer_for(requester);
  if (!request) return std::nullopt;
  TransferResult result = perform_transfer(*request, control);
  // A transfer that did not end ok leaves *response_headers as it was.
  if (result.status == TransferStatus::ok && requester.response_headers != nullptr) {
    *requester.response_headers = result.header_block;
  }
  return result;
}

}  // namespace

std::chrono::seconds HttpRequester::effective_timeout() const {
  // For example, 0 or -5 gives 90 s, and 30 gives 30 s.
  return std::chrono::seconds(timeout_seconds > 0 ? timeout_seconds : 90);
}

std::string HttpRequester::perform(const RunControl* control) const {
  std::optional<TransferResult> result = run(*this, control);
  // A bad address and any failed status both give "", the same as an empty body; fetch() keeps
  // these cases apart.
  if (!result || result->status != TransferStatus::ok) return {};
  return std::move(result->body);
}

model::FetchResult HttpRequester::fetch(const RunControl* control) const {
  std::optional<TransferResult> result = run(*this, control);
  // Only an address that makes no wire URL ends here; every other failure goes through
  // fetch_result.
  if (!result) {
    model::FetchResult fetched;
    fetched.kind = model::FetchKind::bad_address;
    return fetched;
  }
  return fetch_result(std::move(*result));
}

model::FetchResult fetch_page(std::string_view address, const RunControl* control,
                              std::size_t max_body_bytes, int timeout_seconds) {
  return HttpRequester{.address = std::string(address),
                       .timeout_seconds = timeout_seconds,
                       .max_body_bytes = max_body_bytes}
      .fetch(control);
}

std::string http_get(std::string_view address, const RunControl* control) {
  return HttpRequester{.address = std::string(address)}.perform(control);
}

void clear_cookie_store() { clear_transport_cookie_store(); }

std::string host_of(std::string_view address, bool keep_port) {
  const std::string_view rest = after_scheme(address);
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (!keep_port) host = host.substr(0, host.find(':'));
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace zantiro::net
