#pragma once
// The one libcurl transport behind HttpRequester, StartupRequester and
// DownloadBytes. Internal to the HTTP layer; other modules use those three.
//
// Connections: each thread owns one curl multi handle and a few easy handles
// (thread_local, created on first use, freed when the thread ends), so a
// thread's requests reuse its kept-alive connections and its DNS cache.
// perform_transfers runs several requests at once on that multi handle,
// multiplexed over HTTP/2 where a request allows it and the host offers it.
// Waiting: transfers run on the calling thread in a curl_multi_poll loop
// that wakes at least every 50 ms. That bounds how late a stop is seen
// (curl's progress callback is not called often enough while a silent server
// is awaited), and lets a pause stop driving the transfer and leave the
// clocks. All time-outs are kept here, not by curl, so a pause never counts.
// The process cookie store is one curl share handle, locked per data kind.
// curl_global_init runs once, on first use, under std::call_once.
// Peers: a transfer never opens a connection to a refused address (see
// is_refused_address), whatever the host name resolves to and on every hop of
// a redirect chain; redirects go to http and https only. Each hop's address
// is also checked before it is handed to curl (a refused number or
// is_refused_host_name; a name is looked up first when a proxy may carry the
// request, since the proxy, not we, would then connect to it, and its verdict
// kept for the process), and redirects are followed by this layer (at most
// 10), never by curl. A body is never held
// beyond the request's bound, and one that may go to disk
// (TransferRequest::body_folder) holds at most a few MiB of memory whatever
// its size.
// Errors: never throws; the outcome is TransferResult::status.
// Threads: any thread; a thread runs one call at a time.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/fetch_result.h"
#include "net/body_file.h"

namespace zantiro::net {

class HostSlots;
class RunControl;
class TimeBudget;

inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
inline constexpr std::string_view kDefaultAccept =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
inline constexpr std::string_view kDefaultLanguage = "zh-cn";
inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

enum class TransferStatus {
  ok,
  failed,  // resolve, connect, TLS, send or read failed
  timed_out,
  stopped,
  unavailable,      // no curl, nothing sent
  truncated,        // the body ended before its announced length
  too_large,        // the body, or its announced length, is over max_body_bytes
  refused_address,  // every address of a host was one we never connect to
  out_of_time,      // the caller's time budget ran out before it ended
  certificate,      // the peer's certificate is not trusted (net/extra_ca_file.h)
  // The proxy of the request could not be resolved or reached, refused a
  // CONNECT, failed its SOCKS handshake, or asked for credentials (407).
  proxy_failed,
  // Its host stopped answering in this run (HostSlots::unresponsive): not sent.
  host_unresponsive,
};

struct TransferRequest {
  // A URL from wire_url().
  std::string url;
  // Header lines without line ends; "Name:" removes a header curl would add.
  std::vector<std::string> headers;
  // Send matching cookies from the process cookie store and store the response's.
  bool use_cookie_store = false;
  // This request's proxy (see net/proxy_setting.h for the forms); empty: the
  // proxy of the run control (RunControl::fix_proxy) when it has one, else
  // the process proxy, and when that is empty too the proxy variables.
  std::string proxy;
  // Bound of the whole transfer; zero: none.
  std::chrono::milliseconds total_timeout{0};
  // Bound of each stage: resolve and connect get twice this, every later
  // wait for data this; zero: none.
  std::chrono::milliseconds stage_timeout{0};
  // The largest body kept; the transfer ends as soon as the body or its
  // announced Content-Length goes over it. Zero: no bound.
  std::size_t max_body_bytes = 0;
  // HTTP/2 over TLS when the host offers it (requests then share one
  // connection); else, and always over plain http, HTTP/1.1.
  bool allow_http2 = false;
  // When not empty, a body that grows over `memory_body_bytes` goes on to a
  // BodyFile on the disk of this folder as it arrives, instead of memory
  // (TransferResult::body_file); one that cannot be made or written there
  // ends the transfer (TransferResult::disk_error).
  std::filesystem::path body_folder;
  std::size_t memory_body_bytes = 0;
};

struct TransferResult {
  TransferStatus status = TransferStatus::failed;
  // The last answer's status, also when the transfer failed after it; 0: none.
  long status_code = 0;
  std::string body;
  // The body instead of `body` when it went to disk (see
  // TransferRequest::body_folder); only with ok.
  std::optional<BodyFile> body_file;
  // failed because the body could not be kept on disk: why.
  std::string disk_error;
  // The final response's status line and header lines, each ending "\r\n".
  std::string header_block;
  // timed_out because total_timeout ran out (not a stage's wait).
  bool total_timed_out = false;
};

// Runs one request on the calling thread's session. A stop from `control`
// ends it within about 50 ms; a pause holds it and stops its clocks.
TransferResult perform_transfer(const TransferRequest& request, const RunControl* control);

// How perform_transfers shares the network. The pointed-to objects must
// outlive the call.
struct TransferLimits {
  // Transfers open at once on this thread (at least one).
  int max_parallel = 1;
  // The run-wide cap per host ("name:port" of the request's address; the
  // hosts of redirects are not counted), and the run's record of hosts that
  // stopped answering. Null: neither.
  HostSlots* hosts = nullptr;
  // When it runs out, the transfers under way and those not yet begun end
  // as out_of_time. Null: no bound.
  const TimeBudget* budget = nullptr;
};

// Gets each result as its transfer ends, on the calling thread, in the order
// they end; `index` is the request's position.
using TransferDone = std::function<void(std::size_t index, TransferResult&& result)>;

// Runs the requests on the calling thread, up to `limits` at once, begun in
// their order (one whose host is full waits while the next ones go). Every
// request gets exactly one `done` call before this returns; after a stop the
// rest come as stopped at once. A body is held only until its `done` call.
void perform_transfers(const std::vector<TransferRequest>& requests, const RunControl* control,
                       const TransferLimits& limits, const TransferDone& done);

// The FetchResult kind of a transfer that did not end ok.
model::FetchKind failure_kind(TransferStatus status);

// What a transfer brought back, as callers outside the HTTP layer see it: the
// body of any status as ok, an empty one as empty_body, a failure as its kind.
model::FetchResult fetch_result(TransferResult&& transfer);

// Bytes the answer bodies of this process's transfers hold in memory (what
// is reserved for them, until their `done` call takes them), now and at most
// at once since the last reset_body_memory_peak; for tests and benchmarks.
struct BodyMemory {
  std::size_t now = 0;
  std::size_t peak = 0;
};
BodyMemory body_memory();
void reset_body_memory_peak();

// False when curl cannot be initialised or this thread's handles not created.
bool transport_available();

// The address as it goes on the wire: surrounding blanks removed, "http://"
// added when there is no scheme and "https:" before a protocol-relative
// "//host/...", spaces, control bytes, bytes >= 0x80, a "%" that starts no
// escape and the characters "<>\^`{|} percent-escaped; the rest (reserved
// characters, existing escapes) kept. nullopt when the scheme
// is not http or https or there is no host.
std::optional<std::string> wire_url(std::string_view address);

// Case-insensitive (ASCII) search.
bool contains_ignoring_case(std::string_view text, std::string_view part);

// Empties the process cookie store.
void clear_transport_cookie_store();

// True for a numeric address (IPv4 dotted or IPv6 text) that no transfer
// connects to: link-local 169.254.0.0/16 (cloud metadata services live there)
// and fe80::/10, also in IPv4-mapped IPv6 form, and the metadata services at
// 100.100.100.200 and fd00:ec2::254. Loopback and private ranges are allowed.
// False for text that is no numeric address.
bool is_refused_address(std::string_view numeric_address);

// True for the host names (lower case, no trailing dot) of cloud metadata
// services, which no transfer asks for whatever they resolve to.
bool is_refused_host_name(std::string_view host);

// TEST ONLY: refuse one more IPv4 address (dotted), such as 127.0.0.2, so
// tests can see a refusal without ever sending to a link-local address. ""
// clears it. Process-wide; returns false (and changes nothing) for text that
// is no IPv4 address.
bool refuse_extra_address_for_testing(std::string_view ipv4);

}  // namespace zantiro::net
