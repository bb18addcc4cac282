#include "http_server.h"

#include "tls_identity.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform.h"

namespace zantiro::sandbox {

static_assert(std::is_same_v<platform::Socket, socket_t>);

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
// Enough threads for hung answers beside the keep-alive connections of
// several parallel clients; further connections wait in the queue.
constexpr std::size_t kThreads = 256;
constexpr std::size_t kRequestsPerConnection = 1000;
constexpr int kIdleSeconds = 30;
constexpr auto kIdleLimit = std::chrono::seconds(kIdleSeconds);
constexpr auto kHangLimit = std::chrono::minutes(10);
constexpr auto kSlice = std::chrono::milliseconds(50);
constexpr int kBacklog = 128;
// httplib's own HTTPS connection loop notices a stop only between requests,
// so idle HTTPS connections are let go soon.
constexpr int kTlsIdleSeconds = 2;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Header lines of a request head in arrival order, names as sent; false when
// the head is incomplete.
bool parse_header_lines(std::string_view head, HeaderList& out) {
  const auto first = head.find('\n');
  if (first == std::string_view::npos) return false;
  std::size_t at = first + 1;
  while (at < head.size()) {
    auto end = head.find('\n', at);
    if (end == std::string_view::npos) return false;
    std::string_view line = head.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return true;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return false;
}

// One accepted connection as httplib reads and writes it. Waits give up when
// the server stops, the request head is kept as it arrived (httplib's header
// table is sorted by name), and a connection whose answer is meant to
// misbehave can be dropped: nothing more is written to it after that.
class Connection final : public httplib::Stream {
 public:
  Connection(platform::Socket fd, const std::atomic<bool>& stopping)
      : fd_(fd), stopping_(stopping) {}

  bool is_readable() const override { return at_ < buffer_.size() || wait(false); }
  bool is_writable() const override { return !dropped_ && !stopping_.load(); }

  ssize_t read(char* ptr, size_t size) override {
    if (dropped_) return -1;
    if (no_body_) return 0;
    if (at_ == buffer_.size()) {
      const ssize_t got = fill();
      if (got <= 0) return got;
    }
    const std::size_t n = std::min(size, buffer_.size() - at_);
    std::memcpy(ptr, buffer_.data() + at_, n);
    if (capturing_) capture(buffer_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      if (dropped_ || !wait(true)) return -1;
      const auto n = platform::send_some(fd_, ptr + sent, size - sent);
      if (n < 0) {
        if (platform::would_block()) continue;
        return -1;
      }
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    platform::address_of(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    platform::address_of(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // True when a next request (or the peer's close) is there to be read.
  bool wait_for_request() const { return at_ < buffer_.size() || wait(false); }
  void begin_request() {
    head_.clear();
    capturing_ = true;
    no_body_ = false;
  }
  std::string_view head() const { return head_; }

  // True when the peer closed or failed; bytes it sends meanwhile are dropped.
  bool peer_left() {
    if (platform::wait_socket(fd_, false, 0) <= 0) return false;
    char probe[512];
    const auto n = platform::receive_some(fd_, probe, sizeof probe);
    return n == 0 || (n < 0 && !platform::would_block());
  }

  void drop(bool reset) {
    dropped_ = true;
    reset_ = reset_ || reset;
  }
  bool dropped() const { return dropped_; }
  bool reset_wanted() const { return reset_; }

 private:
  // Polls in slices so a stop is noticed; false on stop, idle limit or error.
  bool wait(bool for_writing) const {
    const auto deadline = Clock::now() + kIdleLimit;
    while (!stopping_.load() && Clock::now() < deadline) {
      const int r = platform::wait_socket(fd_, for_writing, static_cast<int>(kSlice.count()));
      if (r > 0) return true;
      if (r < 0) return false;
    }
    return false;
  }

  ssize_t fill() {
    buffer_.resize(16384);
    at_ = 0;
    for (;;) {
      if (!wait(false)) {
        buffer_.clear();
        return -1;
      }
      const auto n = platform::receive_some(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && platform::would_block()) continue;
      buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      return n;
    }
  }

  void capture(const char* data, std::size_t n) {
    const std::size_t from = head_.size() > 3 ? head_.size() - 3 : 0;
    head_.append(data, n);
    const auto end = head_.find("\r\n\r\n", from);
    if (end != std::string::npos) {
      head_.resize(end + 4);
      capturing_ = false;
      // httplib would read a POST without a length until the peer closes;
      // a request that announces no body has none.
      HeaderList headers;
      parse_header_lines(head_, headers);
      no_body_ = std::none_of(headers.begin(), headers.end(), [](const auto& h) {
        return iequals(h.first, "Content-Length") || iequals(h.first, "Transfer-Encoding");
      });
    } else if (head_.size() > kMaxHead) {
      capturing_ = false;
    }
  }

  platform::Socket fd_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
  std::size_t at_ = 0;
  std::string head_;
  bool capturing_ = false;
  bool no_body_ = false;
  bool dropped_ = false;
  bool reset_ = false;
};

// httplib's task queue, but threads are made when connections need them
// rather than all at start: a few hundred threads cost seconds to start and to
// join under the thread sanitizer, and most runs use a handful.
class GrowingPool final : public httplib::TaskQueue {
 public:
  explicit GrowingPool(std::size_t limit) : limit_(limit) {}
  ~GrowingPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(fn));
      if (jobs_.size() > idle_ && threads_.size() < limit_) {
        try {
          threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
          // Out of threads: the job waits for one that is running.
        }
      }
    }
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
    }
    ready_.notify_all();
    // No thread is added once done_ is set, so the list is stable here.
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return !jobs_.empty() || done_; });
      --idle_;
      if (jobs_.empty()) return;  // done and nothing left
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool done_ = false;
};

// The connection this thread serves; httplib hands handlers only the request.
thread_local Connection* current_connection = nullptr;

HttpRequest to_request(const httplib::Request& req, std::string_view head) {
  HttpRequest out;
  out.method = req.method;
  out.target = req.target;
  out.version = req.version;
  out.body = req.body;
  const auto q = out.target.find('?');
  out.path = out.target.substr(0, q);
  if (q != std::string::npos) out.query = out.target.substr(q + 1);
  if (!parse_header_lines(head, out.headers)) {
    out.headers.clear();
    for (const auto& [name, value] : req.headers) {
      // httplib adds the socket's addresses to the table; they were never sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT")
        continue;
      out.headers.emplace_back(name, value);
    }
  }
  return out;
}

}  // namespace

struct HttpServer::Impl {
  // httplib's server with our own connection loop, so connections can be
  // counted, ended by stop() and made to misbehave.
  class Server final : public httplib::Server {
   public:
    explicit Server(Impl& impl) : impl_(impl) {}

   private:
    bool process_and_close_socket(platform::Socket fd) override;
    Impl& impl_;
  };

  explicit Impl(HttpServer& o) : owner(o), server(*this) {}

  void handle(const httplib::Request& req, httplib::Response& res);
  bool enter(platform::Socket fd);
  void leave(platform::Socket fd);
  // False when the server stopped before the span passed.
  bool sleep_for(std::chrono::milliseconds span);
  void idle_until_stop_or_peer_left(Connection& connection);

  // Our pool, options and handler on a server; `listen_fd` learns its
  // listening socket when it is bound.
  void configure(httplib::Server& s, platform::Socket& listen_fd, int idle_seconds);
  // Binds s on 127.0.0.1 and runs it on `thread`; the bound port, or -1.
  static int run(httplib::Server& s, int port, const platform::Socket& listen_fd, std::thread& thread,
                 std::atomic<bool>& done);

  HttpServer& owner;
  Server server;
  std::thread listener;
  std::atomic<bool> listener_done{false};
  platform::Socket listen_fd = INVALID_SOCKET;
  std::unique_ptr<httplib::SSLServer> tls_server;
  std::thread tls_listener;
  std::atomic<bool> tls_listener_done{false};
  platform::Socket tls_listen_fd = INVALID_SOCKET;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<platform::Socket> open_fds;
};

bool HttpServer::Impl::Server::process_and_close_socket(platform::Socket fd) {
  impl_.owner.accepted_.fetch_add(1);
  bool ret = false;
  if (impl_.enter(fd)) {
    platform::prepare_connection(fd);
    Connection connection(fd, impl_.owner.stopping_);
    current_connection = &connection;
    for (std::size_t left = kRequestsPerConnection; left > 0 && connection.wait_for_request();
         --left) {
      connection.begin_request();
      bool closed = false;
      ret = process_request(connection, left == 1, closed, nullptr);
      if (!ret || closed || connection.dropped()) break;
    }
    current_connection = nullptr;
    impl_.leave(fd);
    if (connection.reset_wanted()) {
      platform::set_reset_on_close(fd);
    } else {
      platform::shutdown_both(fd);
    }
  }
  platform::close_socket(fd);
  return ret;
}

bool HttpServer::Impl::enter(platform::Socket fd) {
  std::lock_guard lock(mutex);
  if (owner.stopping_.load()) return false;
  open_fds.insert(fd);
  return true;
}

void HttpServer::Impl::leave(platform::Socket fd) {
  std::lock_guard lock(mutex);
  open_fds.erase(fd);
}

bool HttpServer::Impl::sleep_for(std::chrono::milliseconds span) {
  std::unique_lock lock(mutex);
  return !changed.wait_for(lock, span, [this] { return owner.stopping_.load(); });
}

void HttpServer::Impl::idle_until_stop_or_peer_left(Connection& connection) {
  const auto deadline = Clock::now() + kHangLimit;
  std::unique_lock lock(mutex);
  while (!changed.wait_for(lock, kSlice, [this] { return owner.stopping_.load(); })) {
    lock.unlock();
    const bool left = connection.peer_left();
    lock.lock();
    if (left || Clock::now() >= deadline) return;
  }
}

void HttpServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  Connection* connection = current_connection;
  const HttpRequest request = to_request(req, connection ? connection->head() : std::string_view());
  HttpResponse r;
  try {
    r = owner.handler_(request);
  } catch (...) {
    r = HttpResponse{};
    r.status = 500;
    r.body = "internal error";
  }
  if (connection == nullptr) r.delivery = Delivery::normal;
  if (r.delay.count() > 0 && !sleep_for(r.delay)) {
    if (connection) connection->drop(false);
    return;
  }
  res.status = r.status;
  for (auto& [name, value] : r.headers) res.headers.emplace(std::move(name), std::move(value));
  const std::size_t length = std::max(r.declared_length, r.body.size());
  switch (r.delivery) {
    case Delivery::hang:
      idle_until_stop_or_peer_left(*connection);
      connection->drop(false);
      return;
    case Delivery::reset:
      connection->drop(true);
      return;
    case Delivery::stall:
    case Delivery::truncate:
      if (length > 0) {
        res.set_header("Connection", "close");
        const bool stall = r.delivery == Delivery::stall;
        const std::size_t cut = std::min(r.cut_at, r.body.size());
        auto body = std::make_shared<const std::string>(std::move(r.body));
        res.set_content_provider(length, r.content_type,
                                 [this, connection, body, cut, stall](std::size_t, std::size_t,
                                                                      httplib::DataSink& sink) {
                                   if (cut > 0 && !sink.write(body->data(), cut)) return false;
                                   if (stall) {
                                     idle_until_stop_or_peer_left(*connection);
                                     connection->drop(false);
                                   }
                                   return false;
                                 });
        return;
      }
      break;
    case Delivery::normal:
      if (r.chunked_length > r.body.size()) {
        auto head = std::make_shared<const std::string>(std::move(r.body));
        const std::size_t total = r.chunked_length;
        res.set_chunked_content_provider(
            r.content_type, [head, total](std::size_t offset, httplib::DataSink& sink) {
              static const std::string kZeros(64 * 1024, '\0');
              if (offset >= total) {
                sink.done();
                return true;
              }
              const std::string_view piece =
                  offset < head->size()
                      ? std::string_view(*head).substr(offset)
                      : std::string_view(kZeros).substr(0, std::min(kZeros.size(), total - offset));
              return sink.write(piece.data(), piece.size());
            });
        return;
      }
      break;
  }
  res.body = std::move(r.body);
  res.set_header("Content-Type", r.content_type);
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return {};
}

std::string HttpRequest::host_name() const {
  std::string host = header("Host");
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    host = host.substr(0, close == std::string::npos ? host.size() : close + 1);
  } else if (const auto colon = host.find(':'); colon != std::string::npos) {
    host.resize(colon);
  }
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::Impl::configure(httplib::Server& s, platform::Socket& fd, int idle_seconds) {
  s.new_task_queue = [] { return std::make_unique<GrowingPool>(kThreads).release(); };
  // Not httplib's default: with SO_REUSEPORT (or Windows's SO_REUSEADDR) a
  // second sandbox could share a port that is taken.
  s.set_socket_options([&fd](platform::Socket socket) {
    platform::set_reuse_address(socket);
    fd = socket;
  });
  s.set_keep_alive_max_count(kRequestsPerConnection);
  s.set_keep_alive_timeout(idle_seconds);
  // Only idle connections are let go early: a request under way (and a TLS
  // handshake on a busy machine under the sanitizers) may take its time.
  s.set_read_timeout(kIdleSeconds);
  s.set_write_timeout(kIdleSeconds);
  s.set_payload_max_length(kMaxBody);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
  };
  const std::string any = ".*";
  s.Get(any, handler);
  s.Post(any, handler);
  s.Put(any, handler);
  s.Delete(any, handler);
  s.Patch(any, handler);
  s.Options(any, handler);
}

int HttpServer::Impl::run(httplib::Server& s, int port, const platform::Socket& listen_fd,
                          std::thread& thread,
                          std::atomic<bool>& done) {
  const int bound =
      port == 0 ? s.bind_to_any_port("127.0.0.1") : (s.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return -1;
  // httplib listens with a backlog of 5; parallel clients connect in bursts.
  // The bind made the socket, so listen_fd is known only now.
  if (listen_fd != INVALID_SOCKET) platform::listen_with_backlog(listen_fd, kBacklog);
  thread = std::thread([&s, &done] {
    s.listen_after_bind();
    done.store(true);
  });
  // stop() only reaches a server that is already running.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!s.is_running() && !done.load() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return s.is_running() ? bound : -1;
}

bool HttpServer::start(int port) {
  if (impl_ || stopping_.load() || !platform::sockets_ready()) return false;
  impl_ = std::make_unique<Impl>(*this);
  Impl& impl = *impl_;
  impl.configure(impl.server, impl.listen_fd, kIdleSeconds);
  const int bound = Impl::run(impl.server, port, impl.listen_fd, impl.listener, impl.listener_done);
  if (bound > 0) {
    port_.store(bound);
    return true;
  }
  if (!impl.listener.joinable()) impl_.reset();
  return false;
}

bool HttpServer::start_tls(int port, const TlsIdentity& identity) {
  if (!impl_ || impl_->tls_server || stopping_.load()) return false;
  Impl& impl = *impl_;
  using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
  using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
  using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  const BioPtr cert_bio(BIO_new_mem_buf(identity.certificate_pem.data(),
                                        static_cast<int>(identity.certificate_pem.size())),
                        &BIO_free);
  const BioPtr key_bio(BIO_new_mem_buf(identity.private_key_pem.data(),
                                       static_cast<int>(identity.private_key_pem.size())),
                       &BIO_free);
  if (!cert_bio || !key_bio) return false;
  const CertPtr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr), &X509_free);
  const KeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr),
                   &EVP_PKEY_free);
  if (!cert || !key) return false;
  // The server's context takes its own references to both.
  impl.tls_server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!impl.tls_server->is_valid()) {
    impl.tls_server.reset();
    return false;
  }
  impl.configure(*impl.tls_server, impl.tls_listen_fd, kTlsIdleSeconds);
  const int bound = Impl::run(*impl.tls_server, port, impl.tls_listen_fd, impl.tls_listener,
                              impl.tls_listener_done);
  if (bound <= 0) {
    if (!impl.tls_listener.joinable()) impl.tls_server.reset();
    return false;
  }
  tls_port_.store(bound);
  return true;
}

void HttpServer::stop() {
  stopping_.store(true);
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->changed.notify_all();
    // Wakes reads that wait on a quiet peer at once instead of at their next slice.
    for (const platform::Socket fd : impl_->open_fds) platform::shutdown_read(fd);
  }
  if (impl_->listener.joinable()) {
    impl_->server.stop();
    impl_->listener.join();
  }
  if (impl_->tls_listener.joinable()) {
    impl_->tls_server->stop();
    impl_->tls_listener.join();
  }
}

}  // namespace zantiro::sandbox
