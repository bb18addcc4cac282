#include "net/http_transport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "net/extra_ca_file.h"
#include "net/host_slots.h"
#include "net/proxy_setting.h"
#include "net/run_control.h"
#include "net/socket_api.h"
#include "net/time_budget.h"
#include "text/text_helpers.h"

namespace zantiro::net {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longest a transfer waits in curl_multi_poll before it looks at the run
// control again; this is the stop latency.
constexpr auto kPollSlice = 50ms;
// How often a transfer whose host is full asks again.
constexpr auto kHostWait = 10ms;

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
  // What body_memory() reports.
  std::atomic<std::size_t> body_bytes{0};
  std::atomic<std::size_t> body_bytes_peak{0};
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

// Easy handles kept between transfers; more than a batch ever holds open
// would only pin memory.
constexpr std::size_t kMaxIdleEasy = 16;

struct ThreadSession {
  // Declared first so it is destroyed last: the easy handles go first.
  MultiPtr multi;
  std::vector<EasyPtr> idle;

  EasyPtr take_easy() {
    if (idle.empty()) return EasyPtr(curl_easy_init());
    EasyPtr easy = std::move(idle.back());
    idle.pop_back();
    return easy;
  }
  void give_back(EasyPtr easy) {
    if (easy && idle.size() < kMaxIdleEasy) idle.push_back(std::move(easy));
  }
};

ThreadSession* thread_session() {
  thread_local ThreadSession session;
  if (!session.multi) {
    session.multi.reset(curl_multi_init());
    if (!session.multi) return nullptr;
    curl_multi_setopt(session.multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  }
  if (session.idle.empty()) {
    EasyPtr easy(curl_easy_init());
    if (!easy) return nullptr;
    session.idle.push_back(std::move(easy));
  }
  return &session;
}

bool http2_available() {
  static const bool available = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_HTTP2) != 0;
  }();
  return available;
}

// What the callbacks of one transfer write into.
struct Sink {
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() {
    body.clear();
    body.shrink_to_fit();
    count_body();
    global().body_bytes.fetch_sub(counted_body, std::memory_order_relaxed);
  }

  std::string body;
  // The body once it went to disk (body_folder), `body` then empty.
  std::optional<BodyFile> file;
  std::string headers;
  Clock::time_point last_activity;
  std::size_t max_body = 0;           // 0: no bound
  std::filesystem::path body_folder;  // empty: the body stays in memory
  std::size_t memory_body = 0;
  // Of the answer whose header lines are arriving: its status and the
  // Content-Length it announces.
  long status = 0;
  std::optional<std::uint64_t> announced_length;
  bool too_large = false;
  bool refused_address = false;
  std::string disk_error;

  std::uint64_t body_size() const { return file ? file->size() : body.size(); }
  // Brings body_memory() up to the memory `body` holds now.
  void count_body() {
    const std::size_t held = body.capacity();
    Global& g = global();
    if (held >= counted_body) {
      const std::size_t now =
          g.body_bytes.fetch_add(held - counted_body, std::memory_order_relaxed) + held -
          counted_body;
      std::size_t peak = g.body_bytes_peak.load(std::memory_order_relaxed);
      while (now > peak &&
             !g.body_bytes_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
      }
    } else {
      g.body_bytes.fetch_sub(counted_body - held, std::memory_order_relaxed);
    }
    counted_body = held;
  }
  // Moves what `body` holds to a new BodyFile; false with disk_error set
  // when the file cannot be made or written.
  bool move_body_to_file() {
    BodyFile::Made made = BodyFile::create(body_folder);
    if (!made.file) {
      disk_error = std::move(made.error);
      return false;
    }
    if (text::Outcome written = made.file->append(body); !written.ok()) {
      disk_error = std::move(written.error);
      return false;
    }
    file = std::move(made.file);
    std::string().swap(body);
    count_body();
    return true;
  }
  // A redirect's or an interim answer's body is never kept.
  void drop_body() {
    file.reset();
    std::string().swap(body);
    count_body();
  }

 private:
  std::size_t counted_body = 0;  // of body_memory()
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
  const std::uint64_t held = sink->body_size();
  if (sink->max_body != 0 && bytes > sink->max_body - held) {
    // Returning short makes curl abort the transfer.
    sink->too_large = true;
    return 0;
  }
  if (!sink->file && !sink->body_folder.empty() && held + bytes > sink->memory_body &&
      !sink->move_body_to_file()) {
    return 0;
  }
  if (sink->file) {
    text::Outcome written = sink->file->append({data, bytes});
    if (written.ok()) return bytes;
    sink->disk_error = std::move(written.error);
    return 0;
  }
  sink->body.append(data, bytes);
  sink->count_body();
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
  // The marketplace's own cloud keeps its metadata service there.
  static constexpr std::array<unsigned char, 4> kCloudMetadata = {100, 100, 100, 200};
  if (std::memcmp(address, kCloudMetadata.data(), kCloudMetadata.size()) == 0) return true;
  const std::uint32_t extra = global().extra_refused.load(std::memory_order_relaxed);
  return extra != 0 && std::memcmp(&extra, address, 4) == 0;
}

bool refused_ipv6(const unsigned char* address) {
  if (address[0] == 0xFE && (address[1] & 0xC0) == 0x80) return true;
  // fd00:ec2::254, the IPv6 metadata service of EC2.
  static constexpr std::array<unsigned char, 16> kEc2Metadata = {
      0xFD, 0x00, 0x0E, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x54};
  if (std::memcmp(address, kEc2Metadata.data(), kEc2Metadata.size()) == 0) return true;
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
  return detail::open_socket(address->family, address->socktype, address->protocol);
}

bool refused_resolved(const addrinfo* found) {
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    if (at->ai_family == AF_INET && at->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in v4{};
      std::memcpy(&v4, at->ai_addr, sizeof v4);
      if (refused_ipv4(reinterpret_cast<const unsigned char*>(&v4.sin_addr))) return true;
    } else if (at->ai_family == AF_INET6 && at->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 v6{};
      std::memcpy(&v6, at->ai_addr, sizeof v6);
      if (refused_ipv6(v6.sin6_addr.s6_addr)) return true;
    }
  }
  return false;
}

struct AddrinfoDeleter {
  void operator()(addrinfo* found) const { freeaddrinfo(found); }
};

// What a name resolved to, looked up once per process: a run asks a few
// picture hosts thousands of times, and a resolver that drops some of many
// queries at once costs its 5 s retry each time. Bounded: emptied when full.
struct NameVerdicts {
  static constexpr std::size_t kCapacity = 1024;
  std::mutex mutex;
  std::map<std::string, bool> refused;
};

NameVerdicts& name_verdicts() {
  static NameVerdicts verdicts;
  return verdicts;
}

// True when the name resolves to a refused address; a name that does not
// resolve here is left to whoever carries the request (behind a proxy the
// machine often has no DNS of its own), and not remembered.
bool refused_name(const std::string& host) {
  NameVerdicts& verdicts = name_verdicts();
  {
    std::lock_guard lock(verdicts.mutex);
    if (const auto it = verdicts.refused.find(host); it != verdicts.refused.end()) {
      return it->second;
    }
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, AddrinfoDeleter> owned(found);
  const bool refused = refused_resolved(found);
  std::lock_guard lock(verdicts.mutex);
  if (verdicts.refused.size() >= NameVerdicts::kCapacity) verdicts.refused.clear();
  verdicts.refused.emplace(host, refused);
  return refused;
}

// True when the host (a name, or a number in any form getaddrinfo reads)
// must not be asked for. `resolve`: look a name up too (refused_name).
bool refused_host(std::string host, bool resolve) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (const auto zone = host.find('%'); zone != std::string::npos) host.resize(zone);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (is_refused_host_name(host)) return true;
  // curl itself takes these to the loopback address, never to the resolver.
  if (host == "localhost" || host.ends_with(".localhost")) return false;
  detail::start_name_lookups();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
    if (!resolve) return false;
    return refused_name(host);
  }
  const std::unique_ptr<addrinfo, AddrinfoDeleter> owned(found);
  return refused_resolved(found);
}

// The host of a wire URL, and whether its scheme is http or https.
struct UrlParts {
  std::string host;
  bool web_scheme = false;
};

std::optional<UrlParts> url_parts(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  char* scheme = nullptr;
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  const std::unique_ptr<char, CurlTextDeleter> host_text(host);
  const std::unique_ptr<char, CurlTextDeleter> scheme_text(scheme);
  if (host_text == nullptr || scheme_text == nullptr) return std::nullopt;
  const std::string_view scheme_view(scheme_text.get());
  return UrlParts{host_text.get(), scheme_view == "http" || scheme_view == "https"};
}

// Whether curl may send this request through a proxy: one of ours, or one
// it takes from the proxy variables itself (no_proxy is not weighed: a
// needless look-up costs little).
bool may_go_through_proxy(const std::string& proxy) {
  if (!proxy.empty()) return true;
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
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

// The proxy a request goes through: its own, else the one its job fixed at
// its start, else the process proxy ("": none of ours).
std::string proxy_for(const TransferRequest& request, const RunControl* control) {
  if (!request.proxy.empty()) return request.proxy;
  if (control != nullptr) {
    if (std::optional<std::string> fixed = control->fixed_proxy()) return std::move(*fixed);
  }
  return process_proxy();
}

bool configure(CURL* easy, const TransferRequest& request, const std::string& proxy, Sink& sink,
               curl_slist* headers) {
  Global& g = global();
  bool ok =
      set(easy, CURLOPT_URL, request.url.c_str()) &&
      set(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
      set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
      set(easy, CURLOPT_FOLLOWLOCATION, 0L) &&
      set(easy, CURLOPT_NOSIGNAL, 1L) &&
      set(easy, CURLOPT_HTTP_VERSION,
          static_cast<long>(request.allow_http2 && http2_available() ? CURL_HTTP_VERSION_2TLS
                                                                     : CURL_HTTP_VERSION_1_1)) &&
      set(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()) &&
      set(easy, CURLOPT_WRITEFUNCTION, on_body) && set(easy, CURLOPT_WRITEDATA, &sink) &&
      set(easy, CURLOPT_HEADERFUNCTION, on_header) && set(easy, CURLOPT_HEADERDATA, &sink) &&
      set(easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket) &&
      set(easy, CURLOPT_OPENSOCKETDATA, &sink) && set(easy, CURLOPT_HTTPHEADER, headers);
  if (!ok) return false;
  // With no proxy of ours CURLOPT_PROXY stays unset (curl_easy_reset cleared
  // it), which is what lets curl apply the proxy variables and no_proxy.
  if (!proxy.empty() && !set(easy, CURLOPT_PROXY, proxy.c_str())) return false;
  // curl copies the bundle, so a change of the setting meanwhile is harmless.
  if (const std::shared_ptr<const std::string> bundle = extra_ca_bundle()) {
    curl_blob blob{const_cast<char*>(bundle->data()), bundle->size(), CURL_BLOB_COPY};
    if (!set(easy, CURLOPT_CAINFO_BLOB, &blob)) return false;
  }
  // The share stays attached across curl_easy_reset, so it is set every time.
  if (request.use_cookie_store && g.cookie_share != nullptr) {
    ok = set(easy, CURLOPT_SHARE, g.cookie_share) && set(easy, CURLOPT_COOKIEFILE, "");
  } else {
    ok = set(easy, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
  }
  return ok && set(easy, CURLOPT_HTTPGET, 1L);
}

TransferStatus status_of(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TransferStatus::ok;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return TransferStatus::proxy_failed;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferStatus::timed_out;
    case CURLE_PARTIAL_FILE:
      return TransferStatus::truncated;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return TransferStatus::certificate;
    default:
      return TransferStatus::failed;
  }
}

// "name:port" of a wire URL, the key of the per-host cap; "" when unknown.
std::string host_key(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* host = nullptr;
  char* port = nullptr;
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  const std::unique_ptr<char, CurlTextDeleter> host_text(host);
  const std::unique_ptr<char, CurlTextDeleter> port_text(port);
  if (host_text == nullptr) return {};
  return std::string(host_text.get()) + ":" + (port_text ? port_text.get() : "");
}

// One transfer under way. Its address stays put while curl holds pointers
// to its sink (the batch keeps transfers in a list).
struct Transfer {
  std::size_t index = 0;
  const TransferRequest* request = nullptr;
  EasyPtr easy;
  SlistPtr headers;
  Sink sink;
  std::optional<Clock::time_point> deadline;
  bool connected = false;
  std::string host;  // the slot held in the run-wide cap; "" when none
  bool via_proxy = false;  // a proxy of ours carries it
  bool may_be_proxied = false;  // a proxy of ours or of the proxy variables may carry it
  long proxy_status = 0;   // the proxy's own status when it failed the transfer
  bool total_timed_out = false;
  bool unreachable = false;  // the host could not be resolved or connected to
  int redirects = 0;       // hops followed so far
};

// Redirects are followed here rather than by curl, so each target is checked
// before it is asked for, whatever carries the request.
constexpr int kMaxRedirects = 10;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A transfer through our proxy whose failure is the proxy's: with a proxy the
// only peer we connect to is the proxy; a CONNECT it did not accept, or a 407
// (it wants credentials of its own), is its own. Other error answers to a
// plain request may be the host's, passed on; the caller that knows what a
// good answer looks like decides about those. `status_code` becomes the
// proxy's status.
bool proxy_failure(CURL* easy, CURLcode code, long& status_code) {
  if (code == CURLE_COULDNT_CONNECT) return true;
  long connect_code = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code) == CURLE_OK &&
      connect_code >= 300) {
    status_code = connect_code;
    return true;
  }
  return code == CURLE_OK && status_code == 407;
}

// Drives a set of requests on one thread's multi handle until each has
// ended, a clock runs out or the run control stops them.
class Batch {
 public:
  Batch(ThreadSession& session, const std::vector<TransferRequest>& requests,
        const RunControl* control, const TransferLimits& limits, const TransferDone& done)
      : session_(session), requests_(requests), control_(control), limits_(limits), done_(done) {
    for (std::size_t i = 0; i < requests.size(); ++i) pending_.push_back(i);
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() { end_all(TransferStatus::failed); }

  void run();

 private:
  using Active = std::list<Transfer>::iterator;

  // False when the request's host is full: it stays pending.
  bool begin(std::size_t index);
  void finish(Active transfer, TransferStatus status);
  // Ends a transfer that curl reports done with `code`.
  void finish_done(Active transfer, CURLcode code);
  // Sends an answered redirect on to its target, or ends it when the target
  // is refused; false when the answer is no redirect to follow.
  bool follow_redirect(Active transfer);
  void end_all(TransferStatus status);
  // Not driving curl holds every transfer; their clocks skip the pause.
  void hold_while_paused();
  std::size_t max_parallel() const {
    return static_cast<std::size_t>(std::max(1, limits_.max_parallel));
  }

  ThreadSession& session_;
  const std::vector<TransferRequest>& requests_;
  const RunControl* control_;
  const TransferLimits& limits_;
  const TransferDone& done_;
  std::list<std::size_t> pending_;
  std::list<Transfer> active_;
  bool redirected_ = false;  // a redirect was followed in this round
};

bool Batch::begin(std::size_t index) {
  const TransferRequest& request = requests_[index];
  std::string host;
  if (limits_.hosts != nullptr) {
    host = host_key(request.url);
    if (limits_.hosts->unresponsive(host)) {
      TransferResult result;
      result.status = TransferStatus::host_unresponsive;
      done_(index, std::move(result));
      return true;
    }
    if (!limits_.hosts->try_acquire(host)) return false;
  }
  Transfer& transfer = active_.emplace_back();
  const Active it = std::prev(active_.end());
  transfer.index = index;
  transfer.request = &request;
  transfer.host = std::move(host);
  transfer.easy = session_.take_easy();
  if (!transfer.easy) {
    finish(it, TransferStatus::failed);
    return true;
  }
  for (const std::string& line : request.headers) {
    curl_slist* grown = curl_slist_append(transfer.headers.get(), line.c_str());
    if (grown == nullptr) {
      finish(it, TransferStatus::failed);
      return true;
    }
    (void)transfer.headers.release();
    transfer.headers.reset(grown);
  }
  CURL* easy = transfer.easy.get();
  curl_easy_reset(easy);
  transfer.sink.max_body = request.max_body_bytes;
  transfer.sink.body_folder = request.body_folder;
  transfer.sink.memory_body = request.memory_body_bytes;
  const std::string proxy = proxy_for(request, control_);
  transfer.via_proxy = !proxy.empty();
  transfer.may_be_proxied = may_go_through_proxy(proxy);
  const std::optional<UrlParts> parts = url_parts(request.url);
  if (parts && refused_host(parts->host, transfer.may_be_proxied)) {
    transfer.sink.refused_address = true;
    finish(it, TransferStatus::failed);
    return true;
  }
  if (!configure(easy, request, proxy, transfer.sink, transfer.headers.get()) ||
      curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer) != CURLE_OK ||
      curl_multi_add_handle(session_.multi.get(), easy) != CURLM_OK) {
    finish(it, TransferStatus::failed);
    return true;
  }
  const auto now = Clock::now();
  if (request.total_timeout > 0ms) transfer.deadline = now + request.total_timeout;
  transfer.sink.last_activity = now;
  return true;
}

void Batch::finish_done(Active it, CURLcode code) {
  TransferStatus status = status_of(code);
  Transfer& transfer = *it;
  transfer.unreachable = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST;
  if (transfer.via_proxy && !transfer.sink.too_large && transfer.easy &&
      (status == TransferStatus::failed || status == TransferStatus::ok)) {
    long status_code = transfer.sink.status;
    if (proxy_failure(transfer.easy.get(), code, status_code)) {
      transfer.proxy_status = status_code;
      status = TransferStatus::proxy_failed;
    }
  }
  if (status == TransferStatus::ok && follow_redirect(it)) return;
  finish(it, status);
}

bool Batch::follow_redirect(Active it) {
  Transfer& transfer = *it;
  if (!is_redirect(transfer.sink.status)) return false;
  CURL* easy = transfer.easy.get();
  char* location = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
      location == nullptr) {
    return false;
  }
  // Copied before the handle is touched again: curl owns `location`.
  const std::string target(location);
  const std::optional<UrlParts> parts = url_parts(target);
  if (!parts || !parts->web_scheme || transfer.redirects >= kMaxRedirects) {
    finish(it, TransferStatus::failed);
    return true;
  }
  if (refused_host(parts->host, transfer.may_be_proxied)) {
    transfer.sink.refused_address = true;
    finish(it, TransferStatus::failed);
    return true;
  }
  ++transfer.redirects;
  curl_multi_remove_handle(session_.multi.get(), easy);
  Sink& sink = transfer.sink;
  sink.drop_body();
  sink.headers.clear();
  sink.status = 0;
  sink.announced_length.reset();
  sink.last_activity = Clock::now();
  transfer.connected = false;
  if (!set(easy, CURLOPT_URL, target.c_str()) ||
      curl_multi_add_handle(session_.multi.get(), easy) != CURLM_OK) {
    finish(it, TransferStatus::failed);
    return true;
  }
  redirected_ = true;
  return true;
}

void Batch::finish(Active it, TransferStatus status) {
  Transfer& transfer = *it;
  TransferResult result;
  // The callbacks' own refusals end the transfer as a plain failure.
  if (transfer.sink.too_large) {
    status = TransferStatus::too_large;
  } else if (status == TransferStatus::failed && transfer.sink.refused_address) {
    status = TransferStatus::refused_address;
  }
  result.status = status;
  result.total_timed_out = status == TransferStatus::timed_out && transfer.total_timed_out;
  if (CURL* easy = transfer.easy.get()) {
    // An unfinished transfer's connection is closed here, a finished one kept.
    curl_multi_remove_handle(session_.multi.get(), easy);
    // The callbacks point at this transfer's sink: never leave them behind.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, nullptr);
    // curl_easy_reset drops the cookie-file list without freeing it; clearing
    // it while the share is attached leaves the shared cookies alone.
    if (transfer.request->use_cookie_store) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status_code);
    session_.give_back(std::move(transfer.easy));
  }
  if (status == TransferStatus::proxy_failed) result.status_code = transfer.proxy_status;
  if (status == TransferStatus::failed) result.disk_error = std::move(transfer.sink.disk_error);
  if (status == TransferStatus::ok) {
    result.body = std::move(transfer.sink.body);
    result.body_file = std::move(transfer.sink.file);
    result.header_block = std::move(transfer.sink.headers);
  }
  // What the caller now holds is its own; the rest goes with the transfer.
  transfer.sink.drop_body();
  if (limits_.hosts != nullptr && !transfer.host.empty()) {
    if (status == TransferStatus::timed_out ||
        (status == TransferStatus::failed && transfer.unreachable)) {
      limits_.hosts->note_unanswered(transfer.host);
    } else if (status == TransferStatus::ok || status == TransferStatus::too_large) {
      limits_.hosts->note_answered(transfer.host);
    }
    limits_.hosts->release(transfer.host);
  }
  const std::size_t index = transfer.index;
  active_.erase(it);
  done_(index, std::move(result));
}

void Batch::end_all(TransferStatus status) {
  while (!active_.empty()) finish(active_.begin(), status);
  while (!pending_.empty()) {
    const std::size_t index = pending_.front();
    pending_.pop_front();
    TransferResult result;
    result.status = status;
    done_(index, std::move(result));
  }
}

void Batch::hold_while_paused() {
  const auto pause_start = Clock::now();
  while (control_->paused() && !control_->stop_requested()) {
    std::this_thread::sleep_for(kPollSlice);
  }
  const auto paused_for = Clock::now() - pause_start;
  for (Transfer& transfer : active_) {
    if (transfer.deadline) *transfer.deadline += paused_for;
    transfer.sink.last_activity += paused_for;
  }
}

void Batch::run() {
  CURLM* multi = session_.multi.get();
  for (;;) {
    if (control_ != nullptr) {
      if (control_->stop_requested()) return end_all(TransferStatus::stopped);
      if (control_->paused()) {
        hold_while_paused();
        continue;
      }
    }
    if (limits_.budget != nullptr && limits_.budget->exhausted()) {
      return end_all(TransferStatus::out_of_time);
    }
    for (auto it = pending_.begin(); it != pending_.end() && active_.size() < max_parallel();) {
      it = begin(*it) ? pending_.erase(it) : std::next(it);
    }
    if (active_.empty()) {
      if (pending_.empty()) return;
      // Every waiting host is full with other workers' transfers.
      std::this_thread::sleep_for(kHostWait);
      continue;
    }

    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return end_all(TransferStatus::failed);
    int queued = 0;
    redirected_ = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode code = message->data.result;
      void* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      const auto it = std::find_if(active_.begin(), active_.end(),
                                   [&](const Transfer& t) { return &t == owner; });
      if (it != active_.end()) finish_done(it, code);
    }
    // A followed redirect went back in after `running` was counted.
    if (running == 0 && !redirected_) {
      while (!active_.empty()) finish(active_.begin(), TransferStatus::failed);
      continue;
    }

    const auto now = Clock::now();
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollSlice);
    for (auto it = active_.begin(); it != active_.end();) {
      Transfer& transfer = *it;
      const TransferRequest& request = *transfer.request;
      const Active current = it++;
      if (transfer.deadline && now >= *transfer.deadline) {
        transfer.total_timed_out = true;
        finish(current, TransferStatus::timed_out);
        continue;
      }
      if (request.stage_timeout > 0ms) {
        if (!transfer.connected) {
          // Set once the request can go out, on a reused connection too.
          curl_off_t ready_us = 0;
          if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_PRETRANSFER_TIME_T, &ready_us) ==
                  CURLE_OK &&
              ready_us > 0) {
            transfer.connected = true;
            transfer.sink.last_activity = std::max(transfer.sink.last_activity, now);
          }
        }
        const auto allowed = transfer.connected ? request.stage_timeout : 2 * request.stage_timeout;
        if (now - transfer.sink.last_activity >= allowed) {
          finish(current, TransferStatus::timed_out);
          continue;
        }
      }
      if (transfer.deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*transfer.deadline - now);
        wait = std::clamp(left, 1ms, wait);
      }
    }
    if (limits_.budget != nullptr) {
      if (const auto left = limits_.budget->left()) wait = std::clamp(*left, 1ms, wait);
    }
    if (!pending_.empty() && active_.size() < max_parallel()) wait = std::min(wait, kHostWait);
    if (active_.empty()) continue;
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      return end_all(TransferStatus::failed);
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
    case TransferStatus::out_of_time:
      return model::FetchKind::out_of_time;
    case TransferStatus::certificate:
      return model::FetchKind::certificate;
    case TransferStatus::proxy_failed:
      return model::FetchKind::proxy_failed;
    case TransferStatus::host_unresponsive:
      return model::FetchKind::host_unresponsive;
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
  } else if (transfer.body.empty() && !transfer.body_file) {
    fetched.kind = model::FetchKind::empty_body;
  } else {
    fetched.kind = model::FetchKind::ok;
    fetched.bytes = std::move(transfer.body);
  }
  return fetched;
}

BodyMemory body_memory() {
  const Global& g = global();
  return {g.body_bytes.load(std::memory_order_relaxed),
          g.body_bytes_peak.load(std::memory_order_relaxed)};
}

void reset_body_memory_peak() {
  Global& g = global();
  g.body_bytes_peak.store(g.body_bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

bool transport_available() { return global_ready() && thread_session() != nullptr; }

TransferResult perform_transfer(const TransferRequest& request, const RunControl* control) {
  TransferResult result;
  perform_transfers({request}, control, TransferLimits{},
                    [&](std::size_t, TransferResult&& done) { result = std::move(done); });
  return result;
}

void perform_transfers(const std::vector<TransferRequest>& requests, const RunControl* control,
                       const TransferLimits& limits, const TransferDone& done) {
  ThreadSession* session = global_ready() ? thread_session() : nullptr;
  if (session == nullptr) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      TransferResult result;
      result.status = TransferStatus::unavailable;
      done(i, std::move(result));
    }
    return;
  }
  Batch(*session, requests, control, limits, done).run();
}

std::optional<std::string> wire_url(std::string_view address) {
  address = text::trim(address);
  std::string url;
  if (address.starts_with("//")) {
    // Protocol-relative, as pages write them: the hosts serve https.
    url = "https://";
    address.remove_prefix(2);
    // curl would take the path for the host.
    if (address.starts_with('/')) return std::nullopt;
  } else if (starts_with_ignoring_case(address, "http://")) {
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

bool is_refused_host_name(std::string_view host) {
  return host == "metadata" || host == "metadata.google.internal";
}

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
