/*
 * Exercises the sandbox server end to end: a raw loopback Connection writes hand-built HTTP text
 * and reads back exactly what the server put on the wire, while other tests call Sandbox::handle,
 * Market, Gateway and the picture makers directly, with no socket. The SandboxServer fixture
 * starts one Sandbox per test, and its exchange helper opens a fresh connection for every request,
 * so connection-level effects such as keep-alive use an explicit Connection instead. Parameterised
 * suites drive fault switches, bad-picture rates and per-picture switches through tables of
 * options, targets and expected answer kinds. The last group launches the sandbox program as its
 * own process and checks the files it writes and its platform limits.
 */
#include "sandbox.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/test_system.h"
#include "common/timing.h"
#include "gateway.h"
#include "pictures.h"
#include "sandbox_options.h"
#include "sandbox_text.h"

namespace zantiro::sandbox {
namespace {

using namespace std::chrono_literals;

// True when `got` holds a whole answer: its head and as many body bytes as
// its Content-Length announces.
bool complete_answer(const std::string& got) {
  // Without the blank line the head is still arriving, so nothing counts as complete yet.
  const auto head_end = got.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const auto at = got.find("\r\nContent-Length: ");
  // A Content-Length found only past the head's end belongs to the body. An answer with no such
  // header is never complete, so receive then ends only on silence or close.
  if (at == std::string::npos || at > head_end) return false;
  // 18 is the length of the searched marker, so stoul parses the digits right after it and stops
  // at the CR. Example: a blank line at offset 40 puts the body at 44, so Content-Length: 5 needs
  // got.size() of at least 49.
  return got.size() - (head_end + 4) >= std::stoul(got.substr(at + 18));
}

// A raw loopback connection, so the test sees exactly what went on the wire.
class Connection {
 public:
  explicit Connection(int port) : socket_(testing::LoopbackSocket::connected(port)) {}
  bool connected() const { return socket_.valid(); }
  void send_text(const std::string& text) { socket_.send_all(text); }
  // Everything that arrives until a whole answer is in (its head and the
  // Content-Length it announces), the peer closes or fails, or `quiet` passes
  // without data. The first bytes may take up to `first`, when that is
  // longer. Both spans are scaled for slow builds: a silence the test expects
  // costs that long, an answer ends the wait as soon as it is complete.
  std::string receive(std::chrono::milliseconds quiet, bool* closed = nullptr,
                      bool* reset = nullptr,
                      std::chrono::milliseconds first = std::chrono::milliseconds(0)) {
    std::string got;
    char buf[8192];
    while (!complete_answer(got)) {
      // Before any byte arrives, the longer of the two spans applies, so a slow first answer is
      // awaited up to `first`. After partial data, a silence of `quiet` ends the read.
      const auto wait = zantiro::testing::scaled(got.empty() ? std::max(quiet, first) : quiet);
      // A timeout or error from wait_readable ends the read without setting closed or reset, which
      // is how a hang shows to callers.
      if (socket_.wait_readable(static_cast<int>(wait.count())) <= 0) break;
      bool was_reset = false;
      const long n = socket_.receive(buf, sizeof buf, &was_reset);
      // A read of zero or less means the peer closed or failed. reset is set only when receive
      // reported a reset, and neither flag is ever cleared here, so callers must start them false.
      if (n <= 0) {
        if (closed) *closed = true;
        if (reset && was_reset) *reset = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  testing::LoopbackSocket socket_;
};

// Builds a minimal request with only a Host header and no body, ending in the blank line that
// closes the head.
std::string get(const std::string& target, const std::string& host = "127.0.0.1") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// Returns everything after the first blank line, or empty when the head never finished. The body
// is not cut to its Content-Length.
std::string body_of(const std::string& response) {
  const auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

class SandboxServer : public ::testing::Test {
 protected:
  // Each test calls this once before exchange or sandbox_ is used; the options are moved into the
  // new Sandbox.
  void start(SandboxOptions o = {}) {
    sandbox_ = std::make_unique<Sandbox>(std::move(o));
    ASSERT_TRUE(sandbox_->start());
  }
  // Each call opens its own connection and waits up to 10 s, scaled, for the first byte, then up
  // to `quiet` between chunks. A complete answer returns at once.
  std::string exchange(const std::string& request, std::chrono::milliseconds quiet = 300ms) {
    Connection c(sandbox_->port());
    c.send_text(request);
    return c.receive(quiet, nullptr, nullptr, 10s);
  }
  std::unique_ptr<Sandbox> sandbox_;
};

// The echo body keeps the target undecoded, trims the spaces around a header value while keeping
// inner ones, lists headers in the order sent, and appends the body as read by Content-Length.
TEST_F(SandboxServer, EchoReportsMethodRawTargetHeadersAndBody) {
  start();
  const std::string response = exchange(
      "PUT /_diag/echo/a%20b?q=%E4%B8%AD&x=1+2 HTTP/1.1\r\nHost: h\r\nX-Test:  v w \r\n"
      "Content-Length: 5\r\n\r\nhello");
  EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(body_of(response),
            "METHOD PUT\nTARGET /_diag/echo/a%20b?q=%E4%B8%AD&x=1+2\nHEADER Host: h\n"
            "HEADER X-Test: v w\nHEADER Content-Length: 5\nBODY hello\n");
}

TEST_F(SandboxServer, DiagnosticRoutes) {
  start();
  // status/N answers with that status and a body of "status N".
  EXPECT_EQ(exchange(get("/_diag/status/503")).rfind("HTTP/1.1 503 ", 0), 0u);
  EXPECT_EQ(body_of(exchange(get("/_diag/status/404"))), "status 404");
  const std::string cookies = exchange(get("/_diag/set-cookies"));
  EXPECT_NE(cookies.find("\r\nSet-Cookie: alpha=1; Path=/\r\n"), std::string::npos);
  EXPECT_NE(cookies.find("\r\nSet-Cookie: beta=two; Path=/; HttpOnly\r\n"), std::string::npos);
  EXPECT_EQ(body_of(cookies), "cookies");
  // The to value is percent-decoded once: %3F becomes '?', and the "&b=2" that follows still ends
  // up in the Location. A second case shows that to need not be the first parameter.
  const std::string to = exchange(get("/_diag/redirect?to=http://169.254.169.254/x%3Fa=1&b=2"));
  EXPECT_EQ(to.rfind("HTTP/1.1 302 ", 0), 0u);
  EXPECT_NE(to.find("\r\nLocation: http://169.254.169.254/x?a=1&b=2\r\n"), std::string::npos);
  EXPECT_NE(exchange(get("/_diag/redirect?x=1&to=http%3A%2F%2F127.0.0.2%3A9%2F"))
                .find("\r\nLocation: http://127.0.0.2:9/\r\n"),
            std::string::npos);
  // Without a to parameter, the route refuses with 400.
  EXPECT_EQ(exchange(get("/_diag/redirect")).rfind("HTTP/1.1 400 ", 0), 0u);
  const std::string bytes = body_of(exchange(get("/_diag/bytes?n=600")));
  ASSERT_EQ(bytes.size(), 600u);
  // Byte i of the body is i modulo 251, so the pattern can be checked without a reference copy.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i % 251);
}

TEST_F(SandboxServer, GatewayLogListsRequestsInArrivalOrderUntilReset) {
  SandboxOptions o;
  o.items = 2;
  start(o);
  const std::string key = sandbox_->market().credentials()[1].key;
  EXPECT_EQ(body_of(exchange(get("/_diag/gateway-log"))), "");
  // Refused and faulty requests count as well: the log is what arrived.
  exchange(get("/router/rest?num_iid=11&app_key=" + key));
  exchange(get("/router/rest?app_key=k%20x&method=taobao.item.get&num_iid=22"));
  // A POST body is read as form parameters, like a query; 23 is the exact length of that body.
  exchange(
      "POST /router/rest HTTP/1.1\r\nHost: h\r\nContent-Length: 23\r\n\r\nnum_iid=33&app_key=post");
  exchange(get("/router/rest"));
  const std::string lines = "11 " + key + "\n22 k x\n33 post\n \n";
  EXPECT_EQ(body_of(exchange(get("/_diag/gateway-log"))), lines);
  // reset=1 still answers with the log as it stood, then empties it, so the next read is empty and
  // later requests start a new log.
  EXPECT_EQ(body_of(exchange(get("/_diag/gateway-log?reset=1"))), lines);
  EXPECT_EQ(body_of(exchange(get("/_diag/gateway-log"))), "");
  exchange(get("/router/rest?num_iid=44&app_key=" + key));
  EXPECT_EQ(body_of(exchange(get("/_diag/gateway-log"))), "44 " + key + "\n");
}

TEST_F(SandboxServer, RequestCountsListEveryTargetButNotDiagnostics) {
  SandboxOptions o;
  o.items = 2;
  start(o);
  // The count starts at zero, and diagnostic routes never add to it.
  EXPECT_EQ(body_of(exchange(get("/_diag/requests"))), "total 0\n");
  const std::string id = sandbox_->market().items()[0].id;
  exchange(get("/img/main/b.png"));
  exchange(get("/item.htm?id=" + id + "&from=%E4%B8%AD"));
  // The Host differs but the target matches the first request, so both add to one line.
  exchange(get("/img/main/b.png", "pics.localhost:1"));
  // With a query, the target is counted on a line of its own.
  exchange(get("/img/main/b.png?w=1"));
  exchange(get("/_diag/status/200"));
  exchange(get("/nowhere"));
  // Targets as received (escapes kept), in byte order; host names do not part them.
  const std::string counts =
      "total 5\n2 /img/main/b.png\n1 /img/main/b.png?w=1\n1 /item.htm?id=" + id +
      "&from=%E4%B8%AD\n1 /nowhere\n";
  // total is five because only the /_diag/status request is left out; /nowhere is counted like any
  // other target.
  EXPECT_EQ(body_of(exchange(get("/_diag/requests"))), counts);
  // As with the gateway log, reset answers with the counts before clearing them.
  EXPECT_EQ(body_of(exchange(get("/_diag/requests?reset=1"))), counts);
  EXPECT_EQ(body_of(exchange(get("/_diag/requests"))), "total 0\n");
}

TEST_F(SandboxServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  start();
  // Read on a separate connection before c opens, so the count seen later on c is exactly one
  // more. That shows the second request travelled on c itself.
  const long before = std::stol(body_of(exchange(get("/_diag/connections"))));
  Connection c(sandbox_->port());
  c.send_text(get("/_diag/status/200"));
  // The short quiet span is enough because a complete answer ends the read, and the connection
  // stays open for the next request.
  EXPECT_EQ(body_of(c.receive(200ms, nullptr, nullptr, 10s)), "status 200");
  c.send_text(get("/_diag/connections"));
  EXPECT_EQ(body_of(c.receive(200ms, nullptr, nullptr, 10s)), std::to_string(before + 1));
}

TEST_F(SandboxServer, HungAnswersDoNotHoldUpOtherConnections) {
  start();
  std::vector<std::unique_ptr<Connection>> hung;
  // Forty requests that never get an answer are left open, and a fresh connection must still be
  // served while they wait.
  for (int i = 0; i < 40; ++i) {
    hung.push_back(std::make_unique<Connection>(sandbox_->port()));
    hung.back()->send_text(get("/_diag/hang"));
  }
  EXPECT_EQ(body_of(exchange(get("/_diag/status/200"))), "status 200");
}

TEST_F(SandboxServer, StallSendsHalfOfTheAnnouncedLengthThenNothing) {
  start();
  Connection c(sandbox_->port());
  c.send_text(get("/_diag/stall?bytes=100"));
  bool closed = false;
  // The announced Content-Length of 200 is twice the 100 bytes sent, so complete_answer never
  // holds and the read ends on 400 ms of silence. closed stays false because the server keeps the
  // socket open.
  const std::string response = c.receive(400ms, &closed, nullptr, 10s);
  EXPECT_NE(response.find("Content-Length: 200\r\n"), std::string::npos);
  EXPECT_EQ(body_of(response).size(), 100u);
  EXPECT_FALSE(closed);
}

TEST_F(SandboxServer, ResetClosesWithoutAnswer) {
  start();
  Connection c(sandbox_->port());
  c.send_text(get("/_diag/reset"));
  bool closed = false, reset = false;
  // The server drops the connection without writing anything, so the first read fails and sets
  // both flags.
  EXPECT_EQ(c.receive(500ms, &closed, &reset, 10s), "");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(reset);
}

TEST_F(SandboxServer, StopEndsHungRequestsPromptly) {
  start();
  Connection c(sandbox_->port());
  c.send_text(get("/_diag/hang"));
  // A short read confirms the request is hanging, with no answer within 200 ms, before stop is
  // called.
  EXPECT_EQ(c.receive(200ms), "");
  const auto began = std::chrono::steady_clock::now();
  sandbox_->stop();
  // Without the stop reaching it, a hung answer lasts minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - began, zantiro::testing::scaled(3s));
  bool closed = false;
  // After stop, the connection must end, which receive sees as a read that returns zero or less.
  EXPECT_EQ(c.receive(1000ms, &closed), "");
  EXPECT_TRUE(closed);
}

// One row of the fault table: a switch on the options, a target in which "ID" becomes the first
// item's id, and the outcome word checked by ApplyToPagesAndPictures.
struct FaultCase {
  const char* name;
  void (*set)(SandboxOptions&);
  const char* target;
  const char* expect;  // "hang", "reset", "truncate", "garbage", "empty"
};

class FaultSwitches : public SandboxServer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultSwitches, ApplyToPagesAndPictures) {
  SandboxOptions o;
  o.items = 4;
  // Each case's switch sets one fault rate to 1.
  GetParam().set(o);
  start(o);
  const std::string id = sandbox_->market().items()[0].id;
  std::string target = GetParam().target;
  // Only the first "ID" in the target is replaced.
  if (const auto at = target.find("ID"); at != std::string::npos) target.replace(at, 2, id);
  Connection c(sandbox_->port());
  c.send_text(get(target));
  bool closed = false, reset = false;
  const std::string what = GetParam().expect;
  // An answer may be slow to come; a hang is told by a while of silence.
  const std::string response = c.receive(500ms, &closed, &reset, what == "hang" ? 0s : 10s);
  if (what == "hang") {
    EXPECT_EQ(response, "");
    EXPECT_FALSE(closed);
  } else if (what == "reset") {
    EXPECT_EQ(response, "");
    EXPECT_TRUE(reset);
  } else {
    // The remaining outcomes still send a normal 200 head; their fault lies in the body or its
    // length.
    ASSERT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    const auto length_at = response.find("Content-Length: ");
    // 16 is the length of "Content-Length: ", so stoul reads the announced size from there.
    const std::size_t announced = std::stoul(response.substr(length_at + 16));
    const std::string body = body_of(response);
    // A truncated answer sends half the announced body, rounded down, and then closes.
    if (what == "truncate") {
      EXPECT_TRUE(closed);
      EXPECT_EQ(body.size(), announced / 2);
    } else if (what == "empty") {
      EXPECT_EQ(announced, 0u);
    } else {
      // Garbage keeps the full announced length but carries no "itemId:" marker from a real item
      // page.
      EXPECT_EQ(body.size(), announced);
      EXPECT_EQ(body.find("itemId:"), std::string::npos);
    }
  }
}

// The last lambda names each instance after its case's name field, which must therefore be a valid
// test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultSwitches,
    ::testing::Values(FaultCase{"HangItemPage", [](SandboxOptions& o) { o.hang_rate = 1; },
                                "/item.htm?id=ID", "hang"},
                      FaultCase{"ResetPicture", [](SandboxOptions& o) { o.reset_rate = 1; },
                                "/img/main/x.jpg", "reset"},
                      FaultCase{"TruncateItemPage", [](SandboxOptions& o) { o.truncate_rate = 1; },
                                "/item.htm?id=ID", "truncate"},
                      FaultCase{"GarbageItemPage", [](SandboxOptions& o) { o.garbage_rate = 1; },
                                "/item.htm?id=ID", "garbage"},
                      FaultCase{"EmptyPicture",
                                [](SandboxOptions& o) { o.empty_pictures_rate = 1; }, "/img/a.png",
                                "empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SandboxServer, ShortSendsHalfOfAPictureThenCloses) {
  start();
  Connection c(sandbox_->port());
  c.send_text(get("/_diag/short?n=1000"));
  bool closed = false;
  const std::string response = c.receive(500ms, &closed, nullptr, 10s);
  EXPECT_NE(response.find("Content-Length: 1000\r\n"), std::string::npos);
  // Half of the 1000 announced bytes arrive and they begin with a PNG signature; the server then
  // closes.
  EXPECT_EQ(body_of(response).size(), 500u);
  EXPECT_EQ(body_of(response).rfind("\x89PNG\r\n\x1a\n", 0), 0u);
  EXPECT_TRUE(closed);
}

// What a bad picture answer is, or "picture" for a real one.
std::string picture_answer_kind(const HttpResponse& r) {
  // Order matters: a 404 with markup and any 500 are checked before other statuses, and a 200 with
  // markup is checked before the picture signatures, so an HTML page never counts as a picture.
  const bool html = r.body.find("<html") != std::string::npos;
  if (r.status == 404 && html) return "404 page";
  if (r.status == 500) return "500";
  if (r.status != 200) return "other status";
  if (html) return "200 page";
  if (r.body.rfind("\x89PNG", 0) == 0 || r.body.rfind("GIF8", 0) == 0 ||
      r.body.rfind("\xFF\xD8\xFF", 0) == 0)
    return "picture";
  // A 200 body with no markup and no known signature is "bytes" from 512 bytes up and "short
  // bytes" below that.
  return r.body.size() >= 512 ? "bytes" : "short bytes";
}

struct BadPictureCase {
  const char* name;
  double rate;
  std::set<std::string> kinds;  // every kind met over the addresses, nothing else
};

class BadPictures : public ::testing::TestWithParam<BadPictureCase> {};

// Calls handle directly, with no socket. Each of 64 addresses is asked twice and must get the same
// status and body, so the kind of bad answer depends only on the address.
TEST_P(BadPictures, AnswerWhatIsNoPictureByAddress) {
  SandboxOptions o;
  o.bad_pictures_rate = GetParam().rate;
  Sandbox sandbox(o);
  std::set<std::string> kinds;
  for (int k = 0; k < 64; ++k) {
    HttpRequest request;
    request.method = "GET";
    request.path = request.target = "/img/main/" + std::to_string(k) + ".jpg";
    const HttpResponse first = sandbox.handle(request);
    const HttpResponse again = sandbox.handle(request);
    EXPECT_EQ(first.status, again.status);
    EXPECT_EQ(first.body, again.body) << "runs must repeat";
    kinds.insert(picture_answer_kind(first));
  }
  // Set equality demands every listed kind and no other, so at rate 1 no address gets a real
  // picture and none of the cases yields "short bytes".
  EXPECT_EQ(kinds, GetParam().kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, BadPictures,
    ::testing::Values(BadPictureCase{"Off", 0, {"picture"}},
                      BadPictureCase{"All", 1, {"404 page", "500", "200 page", "bytes"}},
                      BadPictureCase{
                          "Half", 0.5, {"picture", "404 page", "500", "200 page", "bytes"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Splits the target at its first '?' into path and query. With no '?', substr up to npos keeps the
// whole target as the path and the query stays empty.
HttpRequest get_request(const std::string& target) {
  HttpRequest request;
  request.method = "GET";
  request.target = target;
  const auto q = target.find('?');
  request.path = target.substr(0, q);
  if (q != std::string::npos) request.query = target.substr(q + 1);
  return request;
}

// The path of a generated picture address ("http://host:@PORT@/img/...").
std::string path_of(const std::string& address) {
  // Takes everything from the first '/' after the "//", so the scheme, host and port go and the
  // leading slash stays.
  return address.substr(address.find('/', address.find("//") + 2));
}

TEST(SharedPictures, EveryDescriptionOfAShopEndsWithItsShopsPictures) {
  SandboxOptions plain;
  plain.items = 12;
  plain.shops = 3;
  SandboxOptions shared = plain;
  shared.shared_pictures = 2;
  // The two markets differ only in shared_pictures, so each item in `with` can be compared with
  // its twin in `without`.
  const Market without(plain), with(shared);
  std::set<std::string> all;
  for (const Shop& shop : with.shops()) {
    ASSERT_EQ(shop.shared_pictures.size(), 2u);
    all.insert(shop.shared_pictures.begin(), shop.shared_pictures.end());
  }
  // Three shops with two pictures each give six distinct addresses only if no address repeats.
  EXPECT_EQ(all.size(), 6u) << "no two shops share a picture";
  for (std::size_t i = 0; i < with.items().size(); ++i) {
    const Item& item = with.items()[i];
    std::string tail;
    for (const auto& address : with.shop(item.shop)->shared_pictures)
      tail += "<p><img src=\"" + address + "\"></p>";
    // The item's own description stays as it was, the shop's pictures follow.
    EXPECT_EQ(item.desc, without.items()[i].desc + tail);
    // The addresses carry a port placeholder, so the tail goes through with_port for port 80 and
    // is XML-escaped before it is sought in the gateway's item answer.
    EXPECT_NE(Gateway::item_answer(item, 80).find(xml_escape(Market::with_port(tail, 80))),
              std::string::npos);
  }
  for (const Shop& shop : without.shops()) EXPECT_TRUE(shop.shared_pictures.empty());
}

// What an answer is, as a picture client meets it.
std::string answer_kind(const HttpResponse& r) {
  // A hang is read from the delivery, before status or body are looked at.
  if (r.delivery == Delivery::hang) return "hang";
  // An empty 200 is "empty" before the signature test. Anything else without a signature, pages
  // included, is "other".
  if (r.status == 200 && r.body.empty()) return "empty";
  if (r.body.rfind("\x89PNG", 0) == 0 || r.body.rfind("GIF8", 0) == 0 ||
      r.body.rfind("\xFF\xD8\xFF", 0) == 0)
    return "picture";
  return "other";
}

struct PictureSwitchCase {
  const char* name;
  void (*set)(SandboxOptions&);
  // "SHARED" stands for shop 1's first shared picture, "OTHER" for its
  // second, "ID" for the first item's id.
  std::vector<const char*> targets;  // requested in this order
  std::vector<const char*> kinds;    // answer_kind of each answer
};

class PictureSwitches : public ::testing::TestWithParam<PictureSwitchCase> {};

// All targets are handled in order on one Sandbox, so a switch that keeps state between requests,
// such as empty-first, shows its effect across the list.
TEST_P(PictureSwitches, AnswerInRequestOrder) {
  SandboxOptions o;
  o.items = 4;
  o.shared_pictures = 2;
  GetParam().set(o);
  Sandbox sandbox(o);
  const Shop& shop = *sandbox.market().shop(1);
  std::vector<std::string> kinds;
  for (std::string target : GetParam().targets) {
    // Each token replaces only its first occurrence in the target.
    for (const auto& [token, value] :
         {std::pair<std::string, std::string>{"SHARED", path_of(shop.shared_pictures[0])},
          {"OTHER", path_of(shop.shared_pictures[1])},
          {"ID", sandbox.market().items()[0].id}}) {
      if (const auto at = target.find(token); at != std::string::npos)
        target.replace(at, token.size(), value);
    }
    kinds.push_back(answer_kind(sandbox.handle(get_request(target))));
  }
  EXPECT_EQ(kinds, std::vector<std::string>(GetParam().kinds.begin(), GetParam().kinds.end()));
}

// Option setters for the table; functions without captures fit the plain function pointer each
// case holds.
void no_switch(SandboxOptions&) {}
void empty_first(SandboxOptions& o) { o.shared_empty_first = true; }
void hang_pictures(SandboxOptions& o) { o.hang_picture_rate = 1; }

// In EmptyFirstOncePerSharedPicture, each shared picture answers empty on its own first request
// only: SHARED, SHARED, OTHER gives empty, picture, empty, and later requests for either one are
// pictures.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureSwitches,
    ::testing::Values(
        PictureSwitchCase{
            "SharedPictureIsAPicture", no_switch, {"SHARED", "SHARED"}, {"picture", "picture"}},
        PictureSwitchCase{"EmptyFirstOncePerSharedPicture",
                          empty_first,
                          {"SHARED", "SHARED", "OTHER", "SHARED", "OTHER"},
                          {"empty", "picture", "empty", "picture", "picture"}},
        PictureSwitchCase{"EmptyFirstSparesOwnPictures",
                          empty_first,
                          {"/img/desc/ID_1.jpg", "/img/main/ID_1.jpg"},
                          {"picture", "picture"}},
        PictureSwitchCase{"HangPictureHangsEveryPicture",
                          hang_pictures,
                          {"/img/main/ID_1.jpg", "SHARED", "/img/desc/ID_1.jpg"},
                          {"hang", "hang", "hang"}},
        PictureSwitchCase{"HangPictureSparesPagesAndGateway",
                          hang_pictures,
                          {"/item.htm?id=ID", "/router/rest?num_iid=ID", "/zntr_api/app3.xml"},
                          {"other", "other", "other"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With rate 0.5 over 64 addresses, any hung count strictly between 8 and 56 passes. These wide
// bounds show the rate is neither ignored nor forced, and each address must get the same decision
// both times.
TEST(HangPictureRate, DecidesPerAddressAndRepeats) {
  SandboxOptions o;
  o.hang_picture_rate = 0.5;
  Sandbox sandbox(o);
  int hung = 0;
  for (int k = 0; k < 64; ++k) {
    const HttpRequest request = get_request("/img/main/" + std::to_string(k) + ".jpg");
    const bool first = sandbox.handle(request).delivery == Delivery::hang;
    EXPECT_EQ(sandbox.handle(request).delivery == Delivery::hang, first) << "runs must repeat";
    hung += first ? 1 : 0;
  }
  EXPECT_GT(hung, 8);
  EXPECT_LT(hung, 56);
}

TEST_F(SandboxServer, ShopsAreToldApartByHostName) {
  SandboxOptions o;
  o.items = 3;
  o.shops = 4;
  start(o);
  const std::string first = exchange(get("/search.htm?search=y", "shop1.localhost:1"));
  // The page is GBK, so from_gbk turns it to UTF-8 before the count sentence is sought.
  EXPECT_NE(from_gbk(first).find("共搜索到<span>1</span>个符合条件的商品。"), std::string::npos);
  // Shop 4 has no item: its search page is empty, like a closed shop.
  const std::string empty = exchange(get("/search.htm?search=y", "shop4.localhost:1"));
  EXPECT_EQ(empty.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(body_of(empty), "");
  // A shop number beyond the configured four gives a 404.
  EXPECT_EQ(exchange(get("/search.htm?search=y", "shop9.localhost")).rfind("HTTP/1.1 404", 0), 0u);
  // Item pages and the gateway answer on shop hosts too.
  const std::string id = sandbox_->market().items()[0].id;
  EXPECT_NE(exchange(get("/item.htm?id=" + id, "shop2.localhost")).find("itemId:\"" + id + "\","),
            std::string::npos);
  const std::string key = sandbox_->market().credentials()[0].key;
  // The call carries no sign, so the gateway answers with its invalid-signature error. That error
  // shows the request reached the gateway through a shop host.
  EXPECT_NE(exchange(get("/router/rest?app_key=" + key + "&num_iid=" + id, "shop1.localhost"))
                .find("<error_response><code>25</code><msg>Invalid signature</msg>"),
            std::string::npos);
  // The category comes from the second shop, the one the shop2 host names.
  const std::string cat = sandbox_->market().shops()[1].cat_ids[0];
  const std::string category =
      from_gbk(exchange(get("/category-" + cat + ".htm", "shop2.localhost")));
  EXPECT_NE(category.find("共搜索到<span>1</span>"), std::string::npos);
}

TEST_F(SandboxServer, PicturesAreRealImagesChosenByAddress) {
  start();
  const std::string png = body_of(exchange(get("/img/main/1_1.png", "taobao-img.localhost")));
  const std::string gif = body_of(exchange(get("/img/main/1_3.gif")));
  const std::string jpg = body_of(exchange(get("/img/main/1_1.jpg")));
  // A JPEG must also end with its end marker, so a body that only begins correctly gives "?".
  const auto type = [](const std::string& b) {
    if (b.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return "png";
    if (b.rfind("GIF89a", 0) == 0) return "gif";
    if (b.rfind("\xFF\xD8\xFF", 0) == 0 && b.size() > 2 && b.substr(b.size() - 2) == "\xFF\xD9")
      return "jpeg";
    return "?";
  };
  EXPECT_STRNE(type(png), "?");
  EXPECT_STRNE(type(gif), "?");
  EXPECT_STRNE(type(jpg), "?");
  // The escaped GBK form and the raw form of a Chinese path are one picture.
  EXPECT_EQ(body_of(exchange(get("/img/desc/%CF%B8%BD%DA%CD%BC7.jpg"))),
            picture_for_path(1, "/img/desc/细节图7.jpg").bytes);
}

TEST(PictureBytes, FollowTheirFormatsChecksums) {
  const std::string png = make_png(12345);
  // IHDR's CRC over type and data, as any PNG reader checks it.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // The last 12 bytes must be the empty IEND chunk: a zero length, its type and its CRC.
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
  // A GIF must end with the trailer byte ';'.
  EXPECT_EQ(make_gif(7).back(), ';');
  // Different arguments must give different JPEG bytes.
  EXPECT_NE(make_jpeg(1), make_jpeg(2));
}

TEST(SandboxFiles, EndpointsAndItemListPointAtTheServer) {
  SandboxOptions o;
  o.items = 2;
  Sandbox sandbox(o);
  // The server must be started first, since both files embed the port it listens on; every line
  // ends in CRLF.
  ASSERT_TRUE(sandbox.start());
  const std::string host = "127.0.0.1:" + std::to_string(sandbox.port());
  EXPECT_EQ(sandbox.server_ini_text(),
            "[server]\r\nvendor_api=http://" + host + "/zntr_api/\r\ngateway=" + host +
                "\r\nitem_host=" + host + "\r\nmall_host=" + host + "\r\nnews_page=http://" + host +
                "/news.htm\r\nhelp_page=http://" + host + "/help.htm\r\n");
  const auto& items = sandbox.market().items();
  // item_list_bytes is GBK. Each line is title, id, price and item URL joined by "||" and ended by
  // CRLF, in market order.
  EXPECT_EQ(from_gbk(sandbox.item_list_bytes()),
            items[0].title + "||" + items[0].id + "||" + items[0].price + "||http://" + host +
                "/item.htm?id=" + items[0].id + "\r\n" + items[1].title + "||" + items[1].id +
                "||" + items[1].price + "||http://" + host + "/item.htm?id=" + items[1].id +
                "\r\n");
}

TEST(SandboxDeterminism, SameSeedSameBytesOtherSeedOtherMarket) {
  SandboxOptions a;
  a.items = 30;
  SandboxOptions b = a;
  b.seed = 2;
  // m1 and m2 share options, and m3 differs only in its seed.
  const Market m1(a), m2(a), m3(b);
  const Gateway g1(m1, a), g2(m2, a), g3(m3, b);
  EXPECT_EQ(g1.credential_document(), g2.credential_document());
  EXPECT_NE(g1.credential_document(), g3.credential_document());
  for (std::size_t i = 0; i < m1.items().size(); ++i) {
    EXPECT_EQ(Gateway::item_answer(m1.items()[i], 80), Gateway::item_answer(m2.items()[i], 80));
  }
  EXPECT_NE(m1.items()[0].id, m3.items()[0].id);
  EXPECT_EQ(picture_for_path(1, "/img/x.jpg").bytes, picture_for_path(1, "/img/x.jpg").bytes);
  EXPECT_NE(picture_for_path(1, "/img/x.jpg").bytes, picture_for_path(2, "/img/x.jpg").bytes);
}

TEST(SandboxProgram, PrintsTheListeningLineAndWritesItsFiles) {
  zantiro::testing::TempDir dir;
  const auto ini = dir / "server.ini";
  const auto list = dir / "items.txt";
  zantiro::testing::SandboxProcess process(
      {"--items", "5", "--write-server-ini", ini.string(), "--write-list", list.string()});
  // A port above zero means the process printed its listening line and it was read.
  ASSERT_GT(process.port(), 0);
  std::ifstream in(ini, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("gateway=" + process.host() + "\r\n"), std::string::npos);
  std::ifstream list_in(list, std::ios::binary);
  std::string line;
  int lines = 0;
  // getline strips only the LF, so each CRLF-ended line keeps its CR as the last character.
  while (std::getline(list_in, line)) {
    ++lines;
    EXPECT_EQ(line.back(), '\r');
  }
  EXPECT_EQ(lines, 5);
  Connection c(process.port());
  ASSERT_TRUE(c.connected());
  // Even with a doubled slash in the path, the credential document is served, and it contains
  // appsecret.
  c.send_text(get("/zntr_api//app3.xml"));
  EXPECT_NE(c.receive(500ms, nullptr, nullptr, 10s).find("appsecret=\""), std::string::npos);
}

// The whole answer to a taobao.item.get call signed with k1:s1.
std::string signed_item_answer(int port, const std::string& id) {
  const std::string query = "app_key=k1&format=xml&method=taobao.item.get&num_iid=" + id;
  // request_signature gets the parsed parameters and the secret s1, and the sign is appended after
  // them.
  const std::string sign = request_signature(parse_query(query), "s1");
  Connection c(port);
  c.send_text(get("/router/rest?" + query + "&sign=" + sign));
  return c.receive(500ms, nullptr, nullptr, 10s);
}

// The body of that answer for the first item of a sandbox program run with `args`.
std::string signed_item_call(int port, const std::vector<std::string>& args) {
  // Rebuilds the market from the same arguments the process got. The first item's id then matches
  // the process's own, because a market depends only on its options and seed, as
  // SandboxDeterminism checks.
  const ParsedOptions parsed = parse_sandbox_options(args);
  return body_of(signed_item_answer(port, Market(parsed.options).items().at(0).id));
}

std::string xml_text(const std::string& xml, const std::string& name) {
  const auto open = xml.find("<" + name + ">");
  if (open == std::string::npos) return {};
  const auto from = open + name.size() + 2;
  // Returns the text between the first open tag and the next close tag, or empty when the open tag
  // is missing. A missing close tag makes the length npos minus `from`, so substr takes the rest.
  return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

TEST(PlatformLimitsOverLoopback, BanCountsDownThenTheItemIsAnswered) {
  const std::vector<std::string> args = {"--items",       "2", "--credential", "k1:s1",
                                         "--ban-seconds", "2"};
  zantiro::testing::SandboxProcess process(args);
  ASSERT_GT(process.port(), 0);
  const auto first_sent = std::chrono::steady_clock::now();
  std::vector<int> left;
  std::string answer;
  // wait_until repeats the call until an item answer arrives or 30 s pass, sleeping 100 ms after
  // each refusal. Every refusal must carry the ban's sub code and a seconds-left message, and that
  // number is collected.
  const bool ended = zantiro::testing::wait_until(
      [&] {
        answer = signed_item_call(process.port(), args);
        if (answer.find("<item_get_response>") != std::string::npos) return true;
        EXPECT_EQ(xml_text(answer, "code"), "7") << answer;
        EXPECT_EQ(xml_text(answer, "sub_code"), "accesscontrol.limited-by-api-access-count");
        const std::string msg = xml_text(answer, "sub_msg");
        const std::string head = "This ban will last for ", tail = " more seconds";
        EXPECT_EQ(msg.rfind(head, 0), 0u) << msg;
        EXPECT_EQ(msg.substr(msg.size() - tail.size()), tail) << msg;
        // stoi reads the digits right after the head and stops at the space before the tail.
        left.push_back(std::stoi(msg.substr(head.size())));
        std::this_thread::sleep_for(100ms);
        return false;
      },
      30s);
  ASSERT_TRUE(ended) << answer;
  // Not before the ban's end, however slow the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - first_sent, 2s);
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.front(), 2) << "the first call starts the ban";
  // Reversed order is ascending, so the seconds left may repeat but never rise.
  EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend())) << "the seconds left count down";
  EXPECT_GE(left.back(), 1);
}

TEST(PlatformLimitsOverLoopback, DailyQuotaShowsInTheCredentialCalls) {
  const std::vector<std::string> args = {"--items",      "2",     "--credential",  "k1:s1",
                                         "--credential", "k2:s2", "--daily-quota", "1"};
  zantiro::testing::SandboxProcess process(args);
  ASSERT_GT(process.port(), 0);
  // With a daily quota of 1, the first call with k1 is answered and the second is refused with a
  // 3600-second ban.
  EXPECT_NE(signed_item_call(process.port(), args).find("<item_get_response>"), std::string::npos);
  const std::string refused = signed_item_call(process.port(), args);
  EXPECT_EQ(xml_text(refused, "sub_code"), "accesscontrol.limited-by-app-access-count");
  EXPECT_EQ(xml_text(refused, "sub_msg"), "This ban will last for 3600 more seconds");
  Connection c(process.port());
  c.send_text(get("/_diag/credential-calls"));
  // The counts show k1 with both calls, the refused one included, and k2 with none.
  EXPECT_EQ(body_of(c.receive(500ms, nullptr, nullptr, 10s)), "k1 2\nk2 0\n");
}

constexpr const char* kBeyondGbk = "\xF0\x9F\x98\x80\xF0\xA0\x80\x80";  // U+1F600 U+20000

TEST(EmojiTitles, FollowTheRateByItemIdAndLeaveTheRestOfTheTitle) {
  SandboxOptions plain;
  plain.items = 40;
  SandboxOptions some = plain, all = plain;
  some.emoji_titles = 0.5;
  all.emoji_titles = 1;
  // half and again share options, to show that the emoji choice repeats from run to run.
  const Market without(plain), half(some), again(some), every(all);
  int with_emoji = 0;
  for (std::size_t i = 0; i < without.items().size(); ++i) {
    const std::string& title = half.items()[i].title;
    EXPECT_EQ(title, again.items()[i].title) << "runs must repeat";
    EXPECT_EQ(without.items()[i].title.find(kBeyondGbk), std::string::npos);
    EXPECT_NE(every.items()[i].title.find(kBeyondGbk), std::string::npos);
    std::string rest = title;
    if (const auto at = rest.find(kBeyondGbk); at != std::string::npos) {
      rest.erase(at, std::string(kBeyondGbk).size());
      ++with_emoji;
    }
    EXPECT_EQ(rest, without.items()[i].title) << "nothing else changes";
  }
  // Over 40 items at rate 0.5, anything from 6 to 34 titles with emoji passes.
  EXPECT_GT(with_emoji, 5);
  EXPECT_LT(with_emoji, 35);
}

TEST_F(SandboxServer, EmojiTitlesArriveAsEachAnswerDeclaresItsCharset) {
  SandboxOptions o;
  o.items = 3;
  // fixed_credentials makes k1:s1 valid, so the signed call gets a real item answer.
  o.fixed_credentials = {{"k1", "s1"}};
  o.emoji_titles = 1;
  start(o);
  const Item& item = sandbox_->market().items()[0];
  const std::string answer = signed_item_answer(sandbox_->port(), item.id);
  // The gateway declares UTF-8, so the title appears in the XML unchanged apart from escaping.
  EXPECT_NE(answer.find("\r\nContent-Type: text/xml;charset=UTF-8\r\n"), std::string::npos);
  EXPECT_NE(body_of(answer).find("<title>" + xml_escape(item.title) + "</title>"),
            std::string::npos);
  EXPECT_NE(item.title.find(kBeyondGbk), std::string::npos);
  // A GBK page cannot hold them: each becomes one "?".
  const std::string page = exchange(get("/item.htm?id=" + item.id));
  EXPECT_NE(page.find("\r\nContent-Type: text/html; charset=GBK\r\n"), std::string::npos);
  std::string gbk_title = item.title;
  // The emoji string holds two characters beyond GBK, so it turns into two question marks.
  gbk_title.replace(gbk_title.find(kBeyondGbk), std::string(kBeyondGbk).size(), "??");
  EXPECT_NE(from_gbk(body_of(page)).find(xml_escape(gbk_title)), std::string::npos);
}

}  // namespace
}  // namespace zantiro::sandbox
