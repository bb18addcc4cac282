/*
 * Wires the sandbox together: the constructor builds the market and gateway from the options and
 * gives the HTTP server handle() as its callback. handle() counts non-diagnostic targets and
 * routes each request to the diagnostic endpoints, the REST gateway, picture paths, per-shop pages
 * or the item and info pages. Most answers pass through with_faults(), which adds latency and, at
 * seeded per-key rates, hangs, resets, truncations or junk bodies, so one seed repeats the same
 * faults. Request counts, the gateway log, fault counts and the set of served shared pictures each
 * sit behind their own mutex.
 */
#include "sandbox.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "pages.h"
#include "pictures.h"
#include "platform.h"
#include "sandbox_text.h"
#include "tls_identity.h"

namespace zantiro::sandbox {

namespace {

// Returns the value of the first "name=" pair. A value that from_chars rejects or that is negative
// gives the fallback, and trailing text after the digits is ignored. Example: "n=12x&n=5" gives
// 12, while "n=-3" gives the fallback.
long long number_param(std::string_view query, std::string_view name, long long fallback) {
  std::size_t start = 0;
  // The "<=" lets an empty query be looked at once as one empty pair before the loop ends.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const auto pair = query.substr(start, end - start);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      long long v = 0;
      const auto text = pair.substr(name.size() + 1);
      const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc() && v >= 0) return v;
      return fallback;
    }
    start = end + 1;
  }
  return fallback;
}

HttpResponse text_response(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// What a picture host answers when it has no picture to give: an error page
// with its status, an error page with 200, or bytes of no picture format.
// Which one follows the address, so runs repeat.
HttpResponse bad_picture(std::uint64_t seed, const std::string& path) {
  // The kind is hashed from the path, so one address always fails the same way.
  const std::uint64_t h = hash_text(seed, "bad-picture-kind|" + path);
  HttpResponse r;
  r.content_type = "text/html; charset=utf-8";
  switch (h % 4) {
    case 0:
      r.status = 404;
      r.body =
          "<html><head><title>404 Not Found</title></head><body><h1>404 Not Found</h1>"
          "<p>The requested URL was not found on this server.</p></body></html>\n";
      break;
    case 1:
      r.status = 500;
      r.body = "<html><body><h1>500 Internal Server Error</h1></body></html>\n";
      break;
    case 2:
      r.body =
          "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>图片不存在</title>"
          "</head><body><p>您访问的图片不存在或已被删除</p></body></html>\n";
      break;
    default: {
      r.content_type = "image/jpeg";
      // The body is 512 to 1535 bytes long; with h % 1024 == 100 it is 612 bytes.
      r.body.resize(512 + h % 1024);
      std::uint64_t state = h;
      for (auto& c : r.body) c = static_cast<char>((state = mix64(state)) & 0xFF);
      // No picture format starts with a zero byte followed by 0xFE.
      r.body[0] = '\0';
      r.body[1] = '\xFE';
      break;
    }
  }
  return r;
}

}  // namespace

// market_ and gateway_ read options_ after it has been moved in, so options_ must be declared
// before them for the initialisation order to hold.
Sandbox::Sandbox(SandboxOptions options)
    : options_(std::move(options)),
      market_(options_),
      gateway_(market_, options_),
      server_([this](const HttpRequest& request) { return handle(request); }) {}

// Stopping in the destructor keeps the server from calling handle() on members that are being
// destroyed.
Sandbox::~Sandbox() { stop(); }

bool Sandbox::start() {
  if (!server_.start(options_.port)) {
    start_error_ = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
    return false;
  }
  // A negative TLS port means plain HTTP only.
  if (options_.tls_port < 0) return true;
  TlsIdentity identity;
  // make_tls_identity leaves its own reason in start_error_, which then gets the prefix added.
  if (!make_tls_identity(identity, start_error_)) {
    start_error_ = "cannot make the HTTPS certificate: " + start_error_;
    return false;
  }
  if (!server_.start_tls(options_.tls_port, identity)) {
    start_error_ = "cannot serve HTTPS on 127.0.0.1:" + std::to_string(options_.tls_port);
    return false;
  }
  // The certificate is kept only once HTTPS is actually served.
  tls_certificate_pem_ = std::move(identity.certificate_pem);
  return true;
}

void Sandbox::stop() { server_.stop(); }

std::string Sandbox::self() const { return "127.0.0.1:" + std::to_string(port()); }

std::string Sandbox::server_ini_text() const {
  const std::string host = self();
  // Lines end in CRLF, and every host entry points back at this sandbox.
  return "[server]\r\n"
         "vendor_api=http://" +
         host +
         "/zntr_api/\r\n"
         "gateway=" +
         host +
         "\r\n"
         "item_host=" +
         host +
         "\r\n"
         "mall_host=" +
         host +
         "\r\n"
         "news_page=http://" +
         host +
         "/news.htm\r\n"
         "help_page=http://" +
         host + "/help.htm\r\n";
}

std::string Sandbox::item_list_bytes() const {
  std::string text;
  for (const auto& item : market_.items()) {
    // One line per item: title, id, price and item address separated by "||", and the whole text
    // is converted by to_gbk.
    text += item.title + "||" + item.id + "||" + item.price + "||http://" + self() +
            "/item.htm?id=" + item.id + "\r\n";
  }
  return to_gbk(text);
}

bool Sandbox::write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  auto temp = path;
  // The process id in the temporary name keeps two processes writing the same file from sharing
  // one temporary file.
  temp += ".tmp" + std::to_string(platform::process_id());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // The stream is checked after flush, so a failed write is caught before the rename.
    if (!out) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  // The rename puts the complete file in place in one step, and on failure the temporary file is
  // removed.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

void Sandbox::log_gateway_request(const std::string& num_iid, const std::string& app_key) {
  std::lock_guard lock(gateway_log_mutex_);
  gateway_log_.push_back(num_iid + " " + app_key);
}

std::string Sandbox::gateway_log(bool reset) {
  std::lock_guard lock(gateway_log_mutex_);
  std::string text;
  for (const auto& line : gateway_log_) text += line + "\n";
  // Reading and clearing under one lock means a line logged in between is neither lost nor
  // reported twice.
  if (reset) gateway_log_.clear();
  return text;
}

std::string Sandbox::request_counts(bool reset) {
  std::lock_guard lock(requests_mutex_);
  // The "total" line comes first, then one "count target" line per target in the map's iteration
  // order.
  std::string text = "total " + std::to_string(requests_total_) + "\n";
  for (const auto& [target, count] : requests_) text += std::to_string(count) + " " + target + "\n";
  if (reset) {
    requests_.clear();
    requests_total_ = 0;
  }
  return text;
}

bool Sandbox::first_shared_request(const std::string& path) {
  std::lock_guard lock(shared_served_mutex_);
  // True only the first time a path is seen.
  return shared_served_.insert(path).second;
}

HttpResponse Sandbox::handle(const HttpRequest& request) {
  // Diagnostic requests are answered before counting, so they never show up in request_counts().
  if (request.path.rfind("/_diag/", 0) == 0) return handle_diag(request);
  {
    std::lock_guard lock(requests_mutex_);
    ++requests_[request.target];
    ++requests_total_;
  }
  return handle_market(request);
}

HttpResponse Sandbox::handle_diag(const HttpRequest& request) {
  const std::string& path = request.path;
  // echo is checked before the method check, so it answers for any method.
  if (path.rfind("/_diag/echo", 0) == 0) {
    std::string body = "METHOD " + request.method + "\n";
    body += "TARGET " + request.target + "\n";
    for (const auto& [name, value] : request.headers)
      body += "HEADER " + name + ": " + value + "\n";
    body += "BODY " + request.body + "\n";
    return text_response(200, std::move(body));
  }
  if (request.method != "GET" && request.method != "HEAD")
    return text_response(405, "method not allowed");
  if (path.rfind("/_diag/status/", 0) == 0) {
    // 14 is the length of "/_diag/status/": "/_diag/status/418" answers 418, while
    // "/_diag/status/20x" or "/_diag/status/700" answers 400.
    const std::string code = path.substr(14);
    int status = 0;
    const auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), status);
    if (ec != std::errc() || p != code.data() + code.size() || status < 100 || status > 599)
      return text_response(400, "bad status");
    return text_response(status, "status " + std::to_string(status));
  }
  if (path == "/_diag/set-cookies") {
    HttpResponse r = text_response(200, "cookies");
    r.headers = {{"Set-Cookie", "alpha=1; Path=/"}, {"Set-Cookie", "beta=two; Path=/; HttpOnly"}};
    return r;
  }
  if (path == "/_diag/hang") {
    HttpResponse r;
    r.delivery = Delivery::hang;
    return r;
  }
  if (path == "/_diag/stall") {
    const auto n = static_cast<std::size_t>(number_param(request.query, "bytes", 0));
    HttpResponse r;
    r.content_type = "application/octet-stream";
    // The body is capped at 64 MiB. It announces twice the bytes it holds and is cut at its own
    // end, so the rest never comes.
    r.body.assign(std::min<std::size_t>(n, 64 * 1024 * 1024), 'x');
    r.declared_length = 2 * r.body.size();
    r.cut_at = r.body.size();
    r.delivery = Delivery::stall;
    return r;
  }
  if (path == "/_diag/bytes") {
    const auto n = static_cast<std::size_t>(
        std::min<long long>(number_param(request.query, "n", 0), 256LL * 1024 * 1024));
    HttpResponse r;
    r.content_type = "application/octet-stream";
    r.body.resize(n);
    // The pattern repeats every 251 bytes, so a byte's value tells its offset modulo 251.
    for (std::size_t i = 0; i < n; ++i) r.body[i] = static_cast<char>(i % 251);
    return r;
  }
  if (path == "/_diag/chunked") {
    // A PNG's start followed by zeros up to n bytes, in chunks, no length.
    const auto n = static_cast<std::size_t>(
        std::min<long long>(number_param(request.query, "n", 0), 4096LL * 1024 * 1024));
    HttpResponse r;
    r.content_type = "image/png";
    r.body = make_png(1);
    // With n=10 only the first 10 PNG bytes go into the body, and the rest of the n bytes are
    // zeros.
    r.body.resize(std::min(n, r.body.size()));
    r.chunked_length = n;
    return r;
  }
  if (path == "/_diag/reset") {
    HttpResponse r;
    r.delivery = Delivery::reset;
    return r;
  }
  if (path == "/_diag/redirect") {
    // The target runs to the end of the query, so it may hold "&" unescaped.
    const std::string& q = request.query;
    // For "x=1&to=/a?b=1&c=2" the target is "/a?b=1&c=2", decoded after it is cut out.
    const auto at = q.rfind("to=", 0) == 0 ? 0 : q.find("&to=");
    if (at == std::string::npos) return text_response(400, "missing to=");
    HttpResponse r = text_response(302, "redirect");
    r.headers = {{"Location", percent_decode(q.substr(at == 0 ? 3 : at + 4))}};
    return r;
  }
  if (path == "/_diag/short") {
    // A picture's start under a length it never reaches: the connection closes
    // after half of the announced bytes.
    const auto n = static_cast<std::size_t>(
        std::min<long long>(number_param(request.query, "n", 0), 64LL * 1024 * 1024));
    HttpResponse r;
    r.content_type = "image/png";
    // n also seeds the PNG variant. The body is padded with zeros or cut to exactly n bytes, so
    // n=100 sends 50 bytes of a 100-byte announcement.
    r.body = make_png(n);
    r.body.resize(n, '\0');
    r.delivery = Delivery::truncate;
    r.cut_at = n / 2;
    return r;
  }
  if (path == "/_diag/gateway-log") {
    return text_response(200, gateway_log(number_param(request.query, "reset", 0) == 1));
  }
  if (path == "/_diag/requests") {
    return text_response(200, request_counts(number_param(request.query, "reset", 0) == 1));
  }
  if (path == "/_diag/credential-calls") {
    return text_response(200,
                         gateway_.credential_calls(number_param(request.query, "reset", 0) == 1));
  }
  if (path == "/_diag/tls-port") {
    if (tls_port() == 0) return text_response(404, "no https");
    return text_response(200, std::to_string(tls_port()));
  }
  if (path == "/_diag/connections") {
    return text_response(200, std::to_string(server_.connections_accepted()));
  }
  return text_response(404, "not found");
}

HttpResponse Sandbox::with_faults(HttpResponse response, const std::string& key) const {
  // The latency applies to every answer that passes through here, even one that later exceeds its
  // fault attempts.
  response.delay = std::chrono::milliseconds(options_.latency_ms);
  if (options_.fault_attempts > 0) {
    std::lock_guard lock(fault_counts_mutex_);
    // The count rises before the comparison: with fault_attempts=2 a key's third and later
    // requests get no faults.
    if (++fault_counts_[key] > options_.fault_attempts) return response;
  }
  const auto seed = options_.seed;
  // At most one fault applies, tried in the order hang, reset, truncate, garbage. A truncation hit
  // on an empty body falls through to the garbage check.
  if (rate_hit(seed, "hang", key, options_.hang_rate)) {
    response.delivery = Delivery::hang;
  } else if (rate_hit(seed, "reset", key, options_.reset_rate)) {
    response.delivery = Delivery::reset;
  } else if (rate_hit(seed, "truncate", key, options_.truncate_rate) && !response.body.empty()) {
    response.delivery = Delivery::truncate;
    response.cut_at = response.body.size() / 2;
  } else if (rate_hit(seed, "garbage", key, options_.garbage_rate)) {
    // The junk is at least 64 bytes long and is seeded by the key, so the same key gives the same
    // junk. Status and content type stay as they were.
    std::string junk(std::max<std::size_t>(response.body.size(), 64), '\0');
    std::uint64_t state = hash_text(seed, key);
    for (auto& c : junk) c = static_cast<char>((state = mix64(state)) & 0xFF);
    response.body = std::move(junk);
  }
  return response;
}

HttpResponse Sandbox::handle_market(const HttpRequest& request) {
  const std::string& path = request.path;
  // The doubled-slash form is answered too, as a client joining the base with a leading slash
  // would ask for it.
  if (path == "/zntr_api/app3.xml" || path == "/zntr_api//app3.xml") {
    HttpResponse r = text_response(200, gateway_.credential_document());
    r.content_type = "text/xml; charset=gbk";
    r.delay = std::chrono::milliseconds(options_.credential_delay_ms);
    return r;
  }
  if (path == "/router/rest") {
    const std::string query =
        request.method == "POST" && request.query.empty() ? request.body : request.query;
    HttpResponse r = text_response(200, gateway_.answer(query, port(), tls_port()));
    r.content_type = "text/xml;charset=UTF-8";
    std::string id, key;
    for (const auto& [name, value] : parse_query(query)) {
      // When a name appears more than once, the last value wins here.
      if (name == "num_iid") id = value;
      if (name == "app_key") key = value;
    }
    log_gateway_request(id, key);
    // Faults are keyed by item id, so every request for one item shares a fault pattern whatever
    // else the query holds.
    return with_faults(std::move(r), "gateway|" + id);
  }
  if (path.rfind("/img/", 0) == 0) {
    HttpResponse r;
    if (rate_hit(options_.seed, "bad-picture", path, options_.bad_pictures_rate)) {
      r = with_faults(bad_picture(options_.seed, path), path);
    } else {
      const Picture picture = rate_hit(options_.seed, "webp", path, options_.webp_rate)
                                  ? webp_for_path(options_.seed, path)
                                  : picture_for_path(options_.seed, path);
      r.content_type = picture.content_type;
      // Because of short-circuiting, first_shared_request records a path only when the option is
      // on and the path is under /img/shop/. Only that first request gets an empty body.
      const bool empty_first = options_.shared_empty_first && path.rfind("/img/shop/", 0) == 0 &&
                               first_shared_request(path);
      if (!empty_first &&
          !rate_hit(options_.seed, "empty-picture", path, options_.empty_pictures_rate))
        r.body = picture.bytes;
      r = with_faults(std::move(r), path);
      // A huge chunked length is set only for normal, non-empty answers, so faults and empty
      // pictures stay as they are.
      if (options_.huge_pictures_mb > 0 && r.delivery == Delivery::normal && !r.body.empty())
        r.chunked_length = static_cast<std::size_t>(options_.huge_pictures_mb) << 20;
    }
    // Hangs are applied last and override everything above, bad pictures included.
    if (rate_hit(options_.seed, "hang-picture", path, options_.hang_picture_rate) ||
        (!options_.hang_host.empty() && request.host_name() == options_.hang_host))
      r.delivery = Delivery::hang;
    return r;
  }
  const std::string host = request.host_name();
  const bool shop_path = path == "/" || path == "/index.htm" || path == "/search.htm" ||
                         path.rfind("/category-", 0) == 0;
  // "shop" plus ".localhost" is 14 characters, so a size above 14 guarantees at least one digit.
  // For example "shop12.localhost" gives the digits "12".
  if (shop_path && host.rfind("shop", 0) == 0 && host.size() > 14 &&
      host.compare(host.size() - 10, 10, ".localhost") == 0) {
    int number = 0;
    const std::string digits = host.substr(4, host.size() - 14);
    const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits with anything after them, or a number the market does not know, give 404.
    const Shop* shop =
        ec == std::errc() && p == digits.data() + digits.size() ? market_.shop(number) : nullptr;
    if (shop == nullptr) return text_response(404, "no such shop");
    return handle_shop(request, *shop);
  }
  HttpResponse page;
  page.content_type = "text/html; charset=GBK";
  if (path == "/item.htm") {
    std::string id;
    for (const auto& [name, value] : parse_query(request.query)) {
      // Only the first id counts.
      if (name == "id" && id.empty()) id = value;
    }
    page.body = item_page(market_, id, port());
    return with_faults(std::move(page), request.target);
  }
  if (path == "/news.htm" || path == "/help.htm") {
    page.body = path == "/news.htm" ? news_page() : help_page();
    // News and help pages get latency but no other faults.
    page.delay = std::chrono::milliseconds(options_.latency_ms);
    return page;
  }
  return text_response(404, "not found");
}

HttpResponse Sandbox::handle_shop(const HttpRequest& request, const Shop& shop) {
  const std::string& path = request.path;
  HttpResponse page;
  page.content_type = "text/html; charset=GBK";
  if (path == "/" || path == "/index.htm") {
    page.body = shop_home_page(shop, port());
    // Keys include the host, so the same path on two shops faults independently.
    return with_faults(std::move(page), request.host_name() + request.target);
  }
  ListingQuery query;
  if (path == "/search.htm") {
    for (const auto& [name, value] : parse_query(request.query)) {
      // A later scid or catId overrides an earlier one, and a pageNum that is not a positive
      // number gives page 1.
      if (name == "scid" && !value.empty()) {
        query.kind = 1;
        query.param = value;
      } else if (name == "catId" && !value.empty()) {
        query.kind = 2;
        query.param = value;
      } else if (name == "pageNum") {
        int n = 0;
        const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        query.page = ec == std::errc() && p == value.data() + value.size() && n > 0 ? n : 1;
      }
    }
  } else if (path.rfind("/category-", 0) == 0 && path.size() > 14 &&
             path.compare(path.size() - 4, 4, ".htm") == 0) {
    query.kind = 2;
    // "/category-" is 10 characters and ".htm" is 4, so "/category-55.htm" gives "55". The size
    // check keeps the value non-empty.
    query.param = path.substr(10, path.size() - 14);
  } else {
    return text_response(404, "not found");
  }
  // A shop without items shows nothing at all, like a closed shop.
  if (!shop.items.empty())
    page.body = listing_page(market_, shop, query, options_.page_size, port());
  // An empty shop's blank page still passes through the faults.
  return with_faults(std::move(page), request.host_name() + request.target);
}

}  // namespace zantiro::sandbox
