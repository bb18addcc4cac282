#include "http_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zantiro::sandbox {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
constexpr int kMaxConnections = 1024;
constexpr auto kIdleLimit = std::chrono::seconds(60);
constexpr int kSliceMs = 50;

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

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// One connection's socket, closed when the connection ends.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }
  // Closes with a reset instead of an orderly shutdown.
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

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

bool HttpServer::start(int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

void HttpServer::stop() {
  if (stopping_.exchange(true)) {
    if (acceptor_.joinable()) acceptor_.join();
    return;
  }
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  std::unique_lock lock(mutex_);
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  changed_.notify_all();
  changed_.wait(lock, [this] { return active_ == 0; });
}

void HttpServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    accepted_.fetch_add(1);
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    {
      std::lock_guard lock(mutex_);
      if (stopping_.load() || active_ >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      ++active_;
      open_fds_.insert(fd);
    }
    std::thread([this, fd] {
      serve(fd);
      std::lock_guard lock(mutex_);
      --active_;
      changed_.notify_all();
    }).detach();
  }
}

bool HttpServer::sleep_for(std::chrono::milliseconds span) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, span, [this] { return stopping_.load(); });
}

// True when the peer went away, false when the server is stopping.
bool HttpServer::wait_stop_or_peer_close(int fd) {
  char probe[512];
  while (!stopping_.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kSliceMs) <= 0) continue;
    const auto n = ::recv(fd, probe, sizeof probe, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
  }
  return false;
}

void HttpServer::serve(int raw_fd) {
  Socket sock(raw_fd);
  std::string buffer;
  auto forget = [&] {
    std::lock_guard lock(mutex_);
    open_fds_.erase(raw_fd);
  };

  auto send_all = [&](std::string_view data) {
    std::size_t sent = 0;
    auto started = std::chrono::steady_clock::now();
    while (sent < data.size()) {
      if (stopping_.load() || std::chrono::steady_clock::now() - started > kIdleLimit) return false;
      pollfd p{sock.get(), POLLOUT, 0};
      if (::poll(&p, 1, kSliceMs) <= 0) continue;
      const auto n = ::send(sock.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      sent += static_cast<std::size_t>(n);
    }
    return true;
  };

  // Reads more bytes into buffer; false on close, error, idle limit or stop.
  auto read_more = [&] {
    auto started = std::chrono::steady_clock::now();
    char chunk[16384];
    while (!stopping_.load()) {
      if (std::chrono::steady_clock::now() - started > kIdleLimit) return false;
      pollfd p{sock.get(), POLLIN, 0};
      if (::poll(&p, 1, kSliceMs) <= 0) continue;
      const auto n = ::recv(sock.get(), chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };

  for (;;) {
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead || !read_more()) {
        forget();
        return;
      }
    }
    HttpRequest req;
    const std::string head = buffer.substr(0, head_end);
    buffer.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    {
      const auto s1 = request_line.find(' ');
      const auto s2 = request_line.rfind(' ');
      if (s1 == std::string::npos || s2 == s1) {
        send_all("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        forget();
        return;
      }
      req.method = request_line.substr(0, s1);
      req.target = request_line.substr(s1 + 1, s2 - s1 - 1);
      req.version = request_line.substr(s2 + 1);
    }
    while (line_end != std::string::npos) {
      const auto start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos
                                                                                : line_end - start);
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      req.headers.emplace_back(line.substr(0, colon), trim(std::string_view(line).substr(colon + 1)));
    }
    const auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);

    if (!req.header("Transfer-Encoding").empty()) {
      send_all("HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      forget();
      return;
    }
    std::size_t body_length = 0;
    if (const std::string cl = req.header("Content-Length"); !cl.empty()) {
      try {
        body_length = std::stoul(cl);
      } catch (...) {
        body_length = kMaxBody + 1;
      }
    }
    if (body_length > kMaxBody) {
      send_all("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      forget();
      return;
    }
    while (buffer.size() < body_length) {
      if (!read_more()) {
        forget();
        return;
      }
    }
    req.body = buffer.substr(0, body_length);
    buffer.erase(0, body_length);

    const std::string connection = req.header("Connection");
    bool keep_alive = req.version == "HTTP/1.1" ? !iequals(connection, "close")
                                                 : iequals(connection, "keep-alive");

    HttpResponse res;
    try {
      res = handler_(req);
    } catch (...) {
      res = HttpResponse{};
      res.status = 500;
      res.body = "internal error";
    }
    if (res.delay.count() > 0 && !sleep_for(res.delay)) {
      forget();
      return;
    }
    if (res.delivery == Delivery::reset) {
      forget();
      sock.reset();
      return;
    }
    if (res.delivery == Delivery::hang) {
      wait_stop_or_peer_close(sock.get());
      forget();
      return;
    }
    if (res.delivery != Delivery::normal) keep_alive = false;

    const std::size_t length = std::max(res.declared_length, res.body.size());
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_of(res.status) + "\r\n";
    out += "Content-Type: " + res.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    for (const auto& [n, v] : res.headers) out += n + ": " + v + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    const bool head_only = req.method == "HEAD";
    if (!head_only) {
      if (res.delivery == Delivery::normal) {
        out += res.body;
      } else {
        out.append(res.body, 0, std::min(res.cut_at, res.body.size()));
      }
    }
    if (!send_all(out)) {
      forget();
      return;
    }
    if (res.delivery == Delivery::stall && !head_only) wait_stop_or_peer_close(sock.get());
    if (!keep_alive) {
      ::shutdown(sock.get(), SHUT_WR);
      forget();
      return;
    }
  }
}

}  // namespace zantiro::sandbox
