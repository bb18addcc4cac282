#pragma once
// The sandbox marketplace's HTTP/1.1 server on 127.0.0.1, built on cpp-httplib:
// keep-alive, and responses that can misbehave on purpose (hang, stall, reset,
// truncate, delay) so clients can be tested against them. Handlers run on the
// server's connection threads and must be thread-safe; start() and stop() are
// called from one owner thread. Failures are values (start() returns false),
// nothing throws out of a connection thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zantiro::sandbox {

struct TlsIdentity;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as received, escapes kept
  std::string path;    // target up to "?"
  std::string query;   // raw text after the first "?", escapes kept
  std::string version;
  HeaderList headers;  // in arrival order, names as sent
  std::string body;

  // First header of that name (ASCII case-insensitive), "" when absent.
  std::string header(std::string_view name) const;
  // The Host header without its port, lower-cased.
  std::string host_name() const;
};

enum class Delivery {
  normal,    // headers and the whole body
  hang,      // nothing at all until the server stops or the peer leaves
  stall,     // headers and the first `cut_at` body bytes, then silence
  truncate,  // headers and the first `cut_at` body bytes, then close
  reset,     // close at once with a TCP reset, no response
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain";
  HeaderList headers;  // extra headers, sent as given (repeats allowed)
  std::string body;
  Delivery delivery = Delivery::normal;
  std::size_t cut_at = 0;           // for stall and truncate
  std::size_t declared_length = 0;  // Content-Length when > body.size()
  // When > body.size() (and the delivery is normal): the body is sent in
  // chunks, no length announced, followed by zero bytes up to this many in
  // all; made as it goes, so a huge answer costs the server no memory.
  std::size_t chunked_length = 0;
  std::chrono::milliseconds delay{0};  // waited before anything is sent
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and starts accepting.
  bool start(int port);
  // After start(): also serves the handler over HTTPS on 127.0.0.1:port (0
  // picks a free port) with this certificate and key. Over HTTPS an answer
  // always comes whole, after its delay: hanging, stalling, cutting and
  // resetting need the plain socket. False when it cannot.
  bool start_tls(int port, const TlsIdentity& identity);
  // Ends every connection (hung ones too) and joins all threads.
  void stop();

  int port() const { return port_.load(); }
  int tls_port() const { return tls_port_.load(); }
  long connections_accepted() const { return accepted_.load(); }
  bool stopping() const { return stopping_.load(); }

 private:
  struct Impl;  // the httplib server and its connections

  Handler handler_;
  // Both set while their listener already answers (handlers read them).
  std::atomic<int> port_{0};
  std::atomic<int> tls_port_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<long> accepted_{0};
  std::unique_ptr<Impl> impl_;
};

}  // namespace zantiro::sandbox
