#include "net/http_requester.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "net/http_transport.h"
#include "net/run_control.h"

namespace zantiro::net {

namespace {

std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

std::vector<std::string> header_lines(std::string_view block) {
  std::vector<std::string> lines;
  while (!block.empty()) {
    const auto end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

// The address after its scheme prefix; `https` tells which one it was.
std::string_view after_scheme(std::string_view address, bool& https) {
  const auto has_prefix = [&](std::string_view prefix) {
    return address.size() >= prefix.size() &&
           contains_ignoring_case(address.substr(0, prefix.size()), prefix);
  };
  https = false;
  if (has_prefix("http://")) return address.substr(7);
  if (has_prefix("https://")) {
    https = true;
    return address.substr(8);
  }
  return address;
}

// The transfer a requester describes; nullopt when nothing can be sent.
std::optional<TransferRequest> transfer_for(const HttpRequester& requester) {
  const std::optional<std::string> url = wire_url(requester.address);
  if (!url) return std::nullopt;

  TransferRequest request;
  request.url = *url;
  std::string block = requester.extra_headers;
  if (!contains_ignoring_case(block, "Accept: ")) {
    block += "Accept: " + std::string(kDefaultAccept) + "\r\n";
  }
  if (!contains_ignoring_case(block, "Referer: ")) block += "Referer: " + *url + "\r\n";
  if (!contains_ignoring_case(block, "Accept-Language: ")) {
    block += "Accept-Language: " + std::string(kDefaultLanguage) + "\r\n";
  }
  request.headers = header_lines(block);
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
  if (result.status == TransferStatus::ok && requester.response_headers != nullptr) {
    *requester.response_headers = result.header_block;
  }
  return result;
}

}  // namespace

std::chrono::seconds HttpRequester::effective_timeout() const {
  return std::chrono::seconds(timeout_seconds > 0 ? timeout_seconds : 90);
}

std::string HttpRequester::perform(const RunControl* control) const {
  std::optional<TransferResult> result = run(*this, control);
  if (!result || result->status != TransferStatus::ok) return {};
  return std::move(result->body);
}

model::FetchResult HttpRequester::fetch(const RunControl* control) const {
  std::optional<TransferResult> result = run(*this, control);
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
  bool https = false;
  std::string_view rest = after_scheme(address, https);
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (!keep_port) host = host.substr(0, host.find(':'));
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string path_of(std::string_view address) {
  bool https = false;
  const std::string_view rest = after_scheme(address, https);
  const auto start = rest.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string path(rest.substr(start));
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

int port_of(std::string_view address) {
  bool https = false;
  after_scheme(address, https);
  const int fallback = https ? 443 : 80;
  const std::string host = host_of(address, true);
  const auto colon = host.find(':');
  if (colon == std::string::npos) return fallback;
  const std::string_view digits = std::string_view(host).substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return fallback;
  int port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : fallback;
}

}  // namespace zantiro::net
