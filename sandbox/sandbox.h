#pragma once
// The sandbox marketplace as one object: the generated market, the routes and
// the fault injection, served by an HttpServer on 127.0.0.1. Tests create one
// in-process; the zantiro-sandbox program wraps it. start()/stop() from one
// owner thread; handle() is called on connection threads (it reads the market
// and a few atomic counters, and updates the gateway log, the request counts
// and the shared pictures already served, each under its own lock).
// Failures are values.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gateway.h"
#include "http_server.h"
#include "market.h"
#include "sandbox_options.h"

namespace zantiro::sandbox {

class Sandbox {
 public:
  explicit Sandbox(SandboxOptions options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Binds options.port (0 picks a free port), and options.tls_port for HTTPS
  // when it is set; false when it cannot (start_error() says why).
  bool start();
  void stop();
  int port() const { return server_.port(); }
  // 0 without HTTPS.
  int tls_port() const { return server_.tls_port(); }
  // The HTTPS certificate made at start (PEM), "" without HTTPS.
  const std::string& tls_certificate_pem() const { return tls_certificate_pem_; }
  const std::string& start_error() const { return start_error_; }
  const Market& market() const { return market_; }

  // The endpoints file pointing every endpoint at this sandbox (CR LF lines).
  std::string server_ini_text() const;
  // The item-list file of all items, GBK bytes, CR LF lines.
  std::string item_list_bytes() const;
  // Writes bytes to path (through a temporary file); false on failure.
  static bool write_file(const std::filesystem::path& path, const std::string& bytes);

  // Answers one request; public so tests can call it without a socket.
  HttpResponse handle(const HttpRequest& request);

 private:
  HttpResponse handle_diag(const HttpRequest& request);
  HttpResponse handle_market(const HttpRequest& request);
  HttpResponse handle_shop(const HttpRequest& request, const Shop& shop);
  // Applies the fault switches to an answer about to be sent; `key` decides.
  HttpResponse with_faults(HttpResponse response, const std::string& key) const;
  std::string self() const;
  void log_gateway_request(const std::string& num_iid, const std::string& app_key);
  // The log's lines so far, one "num_iid app_key\n" each; emptied when `reset`.
  std::string gateway_log(bool reset);
  // "total N" and one "COUNT TARGET" line per target; emptied when `reset`.
  std::string request_counts(bool reset);
  // True for the first request of a shared picture's path, once per path.
  bool first_shared_request(const std::string& path);

  SandboxOptions options_;
  std::string tls_certificate_pem_;
  std::string start_error_;
  Market market_;
  Gateway gateway_;
  HttpServer server_;
  std::mutex gateway_log_mutex_;
  std::vector<std::string> gateway_log_;  // arrival order
  std::mutex requests_mutex_;
  std::map<std::string, long> requests_;  // by target as received
  long requests_total_ = 0;
  std::mutex shared_served_mutex_;
  std::set<std::string> shared_served_;
  // Requests so far by fault key, counted only with --fault-attempts.
  mutable std::mutex fault_counts_mutex_;
  mutable std::map<std::string, int> fault_counts_;
};

}  // namespace zantiro::sandbox
