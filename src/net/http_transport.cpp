#include "net/http_transport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include "net/proxy_setting.h"
#include "net/run_control.h"
#include "text/text_helpers.h"

namespace zantiro::net {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longest a transfer waits in curl_multi_poll before it looks at the run
// control again; this is the stop latency.
constexpr auto kPollSlice = 50ms;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// The process cookie store and curl's global state. curl_global_cleanup is
// never called: detached threads may still be finishing at exit.
struct Global {
  bool ready = false;
  CURLSH* cookie_share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // The test-only extra refused IPv4 address, network byte order; 0: none.
  std::atomic<std::uint32_t> extra_refused{0};
};

Global& global() {
  static Global instance;
  return instance;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void*) {
  global().locks[static_cast<std::size_t>(data)].lock();
}
void unlock_share(CURL*, curl_lock_data data, void*) {
  global().locks[static_cast<std::size_t>(data)].unlock();
}

bool global_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    Global& g = global();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    g.cookie_share = curl_share_init();
    if (g.cookie_share != nullptr) {
      curl_share_setopt(g.cookie_share, CURLSHOPT_LOCKFUNC, lock_share);
      curl_share_setopt(g.cookie_share, CURLSHOPT_UNLOCKFUNC, unlock_share);
      curl_share_setopt(g.cookie_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    g.ready = true;
  });
  return global().ready;
}

struct ThreadSession {
  // Declared first so it is destroyed last: the easy handle goes first.
  MultiPtr multi;
  EasyPtr easy;
};

ThreadSession* thread_session() {
  thread_local ThreadSession session;
  if (!session.multi) session.multi.reset(curl_multi_init());
  if (!session.easy) session.easy.reset(curl_easy_init());
  if (!session.multi || !session.easy) return nullptr;
  return &session;
}

// What the callbacks of one transfer write into.
struct Sink {
  std::string body;
  std::string headers;
  Clock::time_point last_activity;
  std::size_t max_body = 0;  // 0: no bound
  // Of the answer whose header lines are arriving: its status and the
  // Content-Length it announces.
  long status = 0;
  std::optional<std::uint64_t> announced_length;
  bool too_large = false;
  bool refused_address = false;
};

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  sink->last_activity = Clock::now();
  if (sink->max_body != 0 && bytes > sink->max_body - sink->body.size()) {
    // Returning short makes curl abort the transfer.
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, bytes);
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  sink->last_activity = Clock::now();
  std::string_view line(data, bytes);
  // A redirection or an interim 100 answer starts a new block: keep the last.
  if (line.starts_with("HTTP/")) {
    sink->headers.clear();
    sink->announced_length.reset();
    const auto space = line.find(' ');
    const std::string_view code =
        space == std::string_view::npos ? std::string_view{} : line.substr(space + 1, 3);
    sink->status = parse_number<long>(code).value_or(0);
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) {
    // The head is complete. An interim or redirect answer's body is never
    // kept, so only a final answer's announced length counts.
    const bool final_answer =
        sink->status < 100 || sink->status >= 400 || (sink->status >= 200 && sink->status < 300);
    if (sink->max_body != 0 && final_answer && sink->announced_length &&
        *sink->announced_length > sink->max_body) {
      sink->too_large = true;
      return 0;
    }
    return bytes;
  }
  const auto colon = line.find(':');
  if (colon == 14 && contains_ignoring_case(line.substr(0, colon), "content-length")) {
    sink->announced_length = parse_number<std::uint64_t>(text::trim(line.substr(colon + 1)));
  }
  sink->headers.append(line);
  sink->headers.append("\r\n");
  return bytes;
}

bool refused_ipv4(const unsigned char* address) {
  if (address[0] == 169 && address[1] == 254) return true;
  const std::uint32_t extra = global().extra_refused.load(std::memory_order_relaxed);
  return extra != 0 && std::memcmp(&extra, address, 4) == 0;
}

bool refused_ipv6(const unsigned char* address) {
  if (address[0] == 0xFE && (address[1] & 0xC0) == 0x80) return true;
  static constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0,    0,
                                                                  0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(address, kMappedPrefix.data(), kMappedPrefix.size()) == 0 &&
         refused_ipv4(address + kMappedPrefix.size());
}

bool refused_socket_address(const curl_sockaddr& address) {
  if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in v4{};
    std::memcpy(&v4, &address.addr, sizeof v4);
    return refused_ipv4(reinterpret_cast<const unsigned char*>(&v4.sin_addr));
  }
  if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &address.addr, sizeof v6);
    return refused_ipv6(v6.sin6_addr.s6_addr);
  }
  // Any other family (a unix socket is never configured) is not ours to reach.
  return address.family != AF_INET && address.family != AF_INET6;
}

// Every connection, a redirect's too, is opened here, on the address the
// host name resolved to: the only place a name that points somewhere it
// must not can be caught.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  if (refused_socket_address(*address)) {
    static_cast<Sink*>(user)->refused_address = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool is_hex(unsigned char c) { return std::isxdigit(c) != 0; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         contains_ignoring_case(text.substr(0, prefix.size()), prefix);
}

template <typename T>
bool set(CURL* easy, CURLoption option, T value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

bool configure(CURL* easy, const TransferRequest& request, Sink& sink, curl_slist* headers) {
  Global& g = global();
  bool ok = set(easy, CURLOPT_URL, request.url.c_str()) &&
            set(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
            set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
            set(easy, CURLOPT_FOLLOWLOCATION, 1L) && set(easy, CURLOPT_MAXREDIRS, 10L) &&
            set(easy, CURLOPT_NOSIGNAL, 1L) &&
            set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
            set(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()) &&
            set(easy, CURLOPT_WRITEFUNCTION, on_body) && set(easy, CURLOPT_WRITEDATA, &sink) &&
            set(easy, CURLOPT_HEADERFUNCTION, on_header) && set(easy, CURLOPT_HEADERDATA, &sink) &&
            set(easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket) &&
            set(easy, CURLOPT_OPENSOCKETDATA, &sink) && set(easy, CURLOPT_HTTPHEADER, headers);
  if (!ok) return false;
  // With no proxy of ours CURLOPT_PROXY stays unset (curl_easy_reset cleared
  // it), which is what lets curl apply the proxy variables and no_proxy.
  const std::string proxy = request.proxy.empty() ? process_proxy() : request.proxy;
  if (!proxy.empty() && !set(easy, CURLOPT_PROXY, proxy.c_str())) return false;
  // The share stays attached across curl_easy_reset, so it is set every time.
  if (request.use_cookie_store && g.cookie_share != nullptr) {
    ok = set(easy, CURLOPT_SHARE, g.cookie_share) && set(easy, CURLOPT_COOKIEFILE, "");
  } else {
    ok = set(easy, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
  }
  return ok && set(easy, CURLOPT_HTTPGET, 1L);
}

// Runs the transfer that is attached to `multi` until it ends, a clock runs
// out or the run control stops it.
TransferStatus drive(CURLM* multi, CURL* easy, const TransferRequest& request, Sink& sink,
                     const RunControl* control) {
  const auto start = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (request.total_timeout > 0ms) deadline = start + request.total_timeout;
  sink.last_activity = start;
  bool connected = false;

  for (;;) {
    if (control != nullptr) {
      if (control->stop_requested()) return TransferStatus::stopped;
      if (control->paused()) {
        // Not driving curl holds the transfer: nothing is read from or
        // written to the socket until the pause ends.
        const auto pause_start = Clock::now();
        while (control->paused() && !control->stop_requested()) {
          std::this_thread::sleep_for(kPollSlice);
        }
        const auto paused_for = Clock::now() - pause_start;
        if (deadline) *deadline += paused_for;
        sink.last_activity += paused_for;
        continue;
      }
    }

    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return TransferStatus::failed;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        const CURLcode code = message->data.result;
        switch (code) {
          case CURLE_OK:
            return TransferStatus::ok;
          case CURLE_OPERATION_TIMEDOUT:
            return TransferStatus::timed_out;
          case CURLE_PARTIAL_FILE:
            return TransferStatus::truncated;
          default:
            return TransferStatus::failed;
        }
      }
    }
    if (running == 0) return TransferStatus::failed;

    const auto now = Clock::now();
    if (deadline && now >= *deadline) return TransferStatus::timed_out;
    if (request.stage_timeout > 0ms) {
      if (!connected) {
        // Set once the request can go out, on a reused connection too.
        curl_off_t ready_us = 0;
        if (curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &ready_us) == CURLE_OK &&
            ready_us > 0) {
          connected = true;
          sink.last_activity = std::max(sink.last_activity, now);
        }
      }
      const auto allowed = connected ? request.stage_timeout : 2 * request.stage_timeout;
      if (now - sink.last_activity >= allowed) return TransferStatus::timed_out;
    }

    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollSlice);
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      wait = std::clamp(left, 1ms, wait);
    }
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      return TransferStatus::failed;
    }
  }
}

}  // namespace

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  const auto hit = std::search(text.begin(), text.end(), part.begin(), part.end(),
                               [&](char a, char b) { return lower(a) == lower(b); });
  return part.empty() || hit != text.end();
}

model::FetchKind failure_kind(TransferStatus status) {
  switch (status) {
    case TransferStatus::ok:
      return model::FetchKind::ok;
    case TransferStatus::timed_out:
      return model::FetchKind::timed_out;
    case TransferStatus::stopped:
      return model::FetchKind::stopped;
    case TransferStatus::truncated:
      return model::FetchKind::truncated;
    case TransferStatus::too_large:
      return model::FetchKind::too_large;
    case TransferStatus::refused_address:
      return model::FetchKind::refused_address;
    case TransferStatus::failed:
    case TransferStatus::unavailable:
      break;
  }
  return model::FetchKind::connection_failed;
}

model::FetchResult fetch_result(TransferResult&& transfer) {
  model::FetchResult fetched;
  fetched.http_status = transfer.status_code;
  if (transfer.status != TransferStatus::ok) {
    fetched.kind = failure_kind(transfer.status);
  } else if (transfer.body.empty()) {
    fetched.kind = model::FetchKind::empty_body;
  } else {
    fetched.kind = model::FetchKind::ok;
    fetched.bytes = std::move(transfer.body);
  }
  return fetched;
}

bool transport_available() { return global_ready() && thread_session() != nullptr; }

TransferResult perform_transfer(const TransferRequest& request, const RunControl* control) {
  TransferResult result;
  if (!global_ready()) {
    result.status = TransferStatus::unavailable;
    return result;
  }
  ThreadSession* session = thread_session();
  if (session == nullptr) {
    result.status = TransferStatus::unavailable;
    return result;
  }
  if (control != nullptr && control->stop_requested()) {
    result.status = TransferStatus::stopped;
    return result;
  }

  SlistPtr headers;
  for (const std::string& line : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return result;
    (void)headers.release();
    headers.reset(grown);
  }

  CURL* easy = session->easy.get();
  CURLM* multi = session->multi.get();
  curl_easy_reset(easy);
  Sink sink;
  sink.max_body = request.max_body_bytes;
  if (!configure(easy, request, sink, headers.get())) return result;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return result;
  result.status = drive(multi, easy, request, sink, control);
  // The callbacks' own refusals end the transfer as a plain failure.
  if (sink.too_large) {
    result.status = TransferStatus::too_large;
  } else if (result.status == TransferStatus::failed && sink.refused_address) {
    result.status = TransferStatus::refused_address;
  }
  // An unfinished transfer's connection is closed here, a finished one kept.
  curl_multi_remove_handle(multi, easy);
  // The callbacks point at this frame's sink: never leave them behind.
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  // curl_easy_reset drops the cookie-file list without freeing it; clearing it
  // while the share is attached leaves the shared cookies alone.
  if (request.use_cookie_store) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);

  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status_code);
  if (result.status == TransferStatus::ok) {
    result.body = std::move(sink.body);
    result.header_block = std::move(sink.headers);
  }
  return result;
}

std::optional<std::string> wire_url(std::string_view address) {
  address = text::trim(address);
  std::string url;
  if (starts_with_ignoring_case(address, "http://")) {
    url = "http://";
    address.remove_prefix(7);
  } else if (starts_with_ignoring_case(address, "https://")) {
    url = "https://";
    address.remove_prefix(8);
  } else {
    const auto scheme_end = address.find("://");
    if (scheme_end != std::string_view::npos &&
        address.substr(0, scheme_end).find_first_of("/?#") == std::string_view::npos) {
      return std::nullopt;
    }
    url = "http://";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    const bool escape_start = c == '%' && i + 2 < address.size() &&
                              is_hex(static_cast<unsigned char>(address[i + 1])) &&
                              is_hex(static_cast<unsigned char>(address[i + 2]));
    if (c <= 0x20 || c >= 0x7F || kUnsafe.find(static_cast<char>(c)) != std::string_view::npos ||
        (c == '%' && !escape_start)) {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0x0F]);
    } else {
      url.push_back(static_cast<char>(c));
    }
  }

  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host_text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host_text, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, CurlTextDeleter> host(host_text);
  if (host == nullptr || *host == '\0') return std::nullopt;
  return url;
}

void clear_transport_cookie_store() {
  if (!global_ready() || global().cookie_share == nullptr) return;
  const EasyPtr easy(curl_easy_init());
  if (!easy) return;
  if (curl_easy_setopt(easy.get(), CURLOPT_SHARE, global().cookie_share) == CURLE_OK) {
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
  }
}

}  // namespace zantiro::net

namespace zantiro::net {

bool is_refused_address(std::string_view numeric_address) {
  const std::string text(numeric_address);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return refused_ipv4(bytes.data());
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return refused_ipv6(bytes.data());
  return false;
}

bool refuse_extra_address_for_testing(std::string_view ipv4) {
  std::uint32_t address = 0;
  if (!ipv4.empty() && inet_pton(AF_INET, std::string(ipv4).c_str(), &address) != 1) return false;
  global().extra_refused.store(address, std::memory_order_relaxed);
  return true;
}

}  // namespace zantiro::net
