// The picture hosts' variants and the picture addresses the gateway hands out:
// host suffixes, WebP bytes and scheme-less https addresses, seen over
// loopback by a plain client.

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "gateway.h"
#include "pictures.h"
#include "sandbox.h"
#include "sandbox_options.h"

namespace zantiro::sandbox {
namespace {

// Needs RIFF at 0 and WEBP at 8. The length above 30 also covers bytes 26 to 29, which dimensions
// reads.
bool is_webp(const std::string& b) {
  return b.size() > 30 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0;
}

// Checks only the start-of-image bytes at the front and the end-of-image bytes at the back.
bool is_jpeg(const std::string& b) {
  return b.size() > 4 && b.compare(0, 3, "\xFF\xD8\xFF") == 0 &&
         b.compare(b.size() - 2, 2, "\xFF\xD9") == 0;
}

// "WxH" of a JPEG (its SOF0) or a lossy WebP (its VP8 frame header), "" else.
std::string dimensions(const std::string& b) {
  // Reads a byte as 0 to 255, so 0xFF does not sign-extend into the shifted values.
  const auto u = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at]));
  };
  if (is_jpeg(b)) {
    // SOF0 holds height at +5 and +6, then width at +7 and +8, both big-endian; the result is
    // width then height.
    const auto sof = b.find("\xFF\xC0");
    // sof + 8 is the last byte read, so the segment must reach at least sof + 9.
    if (sof == std::string::npos || sof + 9 > b.size()) return {};
    return std::to_string(u(sof + 7) << 8 | u(sof + 8)) + "x" +
           std::to_string(u(sof + 5) << 8 | u(sof + 6));
  }
  // Lossy VP8 stores width at 26 and 27 and height at 28 and 29, little-endian, in the low 14
  // bits; bytes 04 00 give 4.
  if (is_webp(b) && b.compare(12, 4, "VP8 ") == 0)
    return std::to_string((u(26) | u(27) << 8) & 0x3FFF) + "x" +
           std::to_string((u(28) | u(29) << 8) & 0x3FFF);
  return {};
}

// The path (and query) of an address as an answer's XML text holds it.
std::string path_of(const std::string& address) {
  std::string path = address.substr(address.find('/', address.find("//") + 2));
  // Searching resumes one past the replaced "&", so each "&amp;" is replaced once.
  for (auto at = path.find("&amp;"); at != std::string::npos; at = path.find("&amp;", at + 1))
    path.replace(at, 5, "&");
  return path;
}

// The signed taobao.item.get query for an item, credential k1:s1.
std::string item_query(const std::string& id) {
  // The signature is computed over the parsed parameters with secret s1, which matches the k1:s1
  // credential the fixtures configure.
  const std::string query = "app_key=k1&format=xml&method=taobao.item.get&num_iid=" + id;
  return query + "&sign=" + request_signature(parse_query(query), "s1");
}

// Only capture group 1 of each match is kept.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    found.push_back((*it)[1].str());
  return found;
}

// Main and property picture addresses of an answer, then its description's.
struct AnswerPictures {
  std::vector<std::string> own;
  std::vector<std::string> description;
};

AnswerPictures pictures_of(const std::string& xml) {
  AnswerPictures p;
  // Addresses in <url> elements: the main and property pictures.
  p.own = all_matches(xml, std::regex("<url>([^<]*)</url>"));
  // Addresses inside the escaped description HTML.
  p.description = all_matches(xml, std::regex("=&quot;((?:http:)?//[^&]*(?:&amp;[^&]*)*?)&quot;"));
  return p;
}

class PictureHosts : public ::testing::Test {
 protected:
  // Whatever the caller passes, items and credentials are overwritten, so answer()'s signed
  // queries are always accepted.
  void start(SandboxOptions o) {
    o.items = 12;
    o.fixed_credentials = {{"k1", "s1"}};
    sandbox_ = std::make_unique<Sandbox>(std::move(o));
    ASSERT_TRUE(sandbox_->start()) << sandbox_->start_error();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", sandbox_->port());
  }
  httplib::Result fetch(const std::string& target) { return client_->Get(target); }
  // A failed fetch records a failure and returns "", so a loop can go on to its other checks.
  std::string body(const std::string& target) {
    const auto res = fetch(target);
    EXPECT_TRUE(res) << target;
    return res ? res->body : std::string();
  }
  std::string answer(std::size_t item) {
    // at() throws when the item index is past the market's items.
    return body("/router/rest?" + item_query(sandbox_->market().items().at(item).id));
  }
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<httplib::Client> client_;
};

struct SuffixCase {
  const char* name;
  const char* suffix;
  // Decides which format check and Content-Type the variant must have.
  const char* kind;  // "jpeg" or "webp"
};

class HostSuffixes : public PictureHosts, public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(HostSuffixes, AnswerASmallerVariantAndLeaveTheOriginalAtTheBase) {
  start({});
  // The bases are .jpg, .png and .gif, and every suffix must give the same 4x4 variant kind
  // whatever the base's extension.
  for (const std::string base :
       {"/img/main/520001000325_1.jpg", "/img/prop/9_28320.png", "/img/main/520001000325_3.gif"}) {
    const auto original = fetch(base);
    const auto variant = fetch(base + GetParam().suffix);
    ASSERT_TRUE(original && variant);
    // Fetching the base itself is unaffected by the existence of variants.
    EXPECT_EQ(original->body, picture_for_path(1, base).bytes) << "the base keeps its bytes";
    EXPECT_NE(variant->body, original->body) << base;
    // A second fetch must give the same bytes, so variants are not random per request.
    EXPECT_EQ(variant->body, body(base + GetParam().suffix)) << "runs must repeat";
    EXPECT_EQ(dimensions(variant->body), "4x4") << base;
    if (std::string(GetParam().kind) == "webp") {
      EXPECT_TRUE(is_webp(variant->body));
      EXPECT_EQ(variant->get_header_value("Content-Type"), "image/webp");
    } else {
      EXPECT_TRUE(is_jpeg(variant->body));
      EXPECT_EQ(variant->get_header_value("Content-Type"), "image/jpeg");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Suffixes, HostSuffixes,
                         ::testing::Values(SuffixCase{"Size", "_400x400.jpg", "jpeg"},
                                           SuffixCase{"WebP", "_.webp", "webp"},
                                           SuffixCase{"Quality", "_Q90.jpg", "jpeg"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The suffix an address ends in, or "".
std::string suffix_of(const std::string& address) {
  // Returns the first listed suffix the address ends with; an address no longer than the suffix
  // never counts.
  for (const std::string_view s : kPictureSuffixes) {
    if (address.size() > s.size() && address.compare(address.size() - s.size(), s.size(), s) == 0)
      return std::string(s);
  }
  return {};
}

TEST_F(PictureHosts, SuffixedAddressesInAnswersStripToTheUsualOnes) {
  SandboxOptions plain_options;
  plain_options.items = 12;
  plain_options.fixed_credentials = {{"k1", "s1"}};
  // A market with the same items but no suffix rate. Its answer, rendered at the sandbox's port,
  // is the reference the suffixed answer is compared with.
  const Market plain_market(plain_options);
  SandboxOptions o;
  o.suffixed_pictures = 0.5;
  start(o);
  std::set<std::string> suffixes;
  int plain = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    const AnswerPictures got = pictures_of(answer(i));
    const AnswerPictures usual =
        pictures_of(Gateway::item_answer(plain_market.items()[i], sandbox_->port()));
    ASSERT_EQ(got.own.size(), usual.own.size());
    ASSERT_FALSE(got.own.empty());
    for (std::size_t k = 0; k < got.own.size(); ++k) {
      const std::string suffix = suffix_of(got.own[k]);
      // Removing the suffix must leave exactly the usual address.
      EXPECT_EQ(got.own[k].substr(0, got.own[k].size() - suffix.size()), usual.own[k]);
      if (suffix.empty()) {
        ++plain;
        continue;
      }
      suffixes.insert(suffix);
      // What a client fetches at the address differs from the original's bytes.
      const std::string path = path_of(got.own[k]);
      // A suffixed address serves different bytes than the same address without the suffix.
      EXPECT_NE(body(path), body(path.substr(0, path.size() - suffix.size()))) << path;
    }
    EXPECT_EQ(got.description, usual.description) << "description pictures keep their names";
  }
  // Over 12 answers at rate 0.5 each suffix must appear at least once.
  EXPECT_EQ(suffixes.size(), kPictureSuffixes.size()) << "every suffix is met";
  EXPECT_GT(plain, 0) << "at half the rate some addresses stay as they were";
}

TEST_F(PictureHosts, WebPRateAnswersWebPUnderAnyNameByAddress) {
  SandboxOptions o;
  o.webp_rate = 0.5;
  start(o);
  int webp = 0, other = 0;
  for (int k = 0; k < 40; ++k) {
    // 40 description paths alternating .jpg and .png, so WebP must be chosen per address
    // regardless of extension.
    const std::string path = "/img/desc/" + std::to_string(k) + (k % 2 ? ".jpg" : ".png");
    const auto res = fetch(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, body(path)) << "runs must repeat";
    if (is_webp(res->body)) {
      ++webp;
      EXPECT_EQ(res->get_header_value("Content-Type"), "image/webp");
      EXPECT_FALSE(dimensions(res->body).empty());
    } else {
      ++other;
      // Addresses not chosen keep exactly the original picture's bytes.
      EXPECT_EQ(res->body, picture_for_path(1, path).bytes);
    }
  }
  // With 40 addresses at rate 0.5 both outcomes must occur more than five times.
  EXPECT_GT(webp, 5);
  EXPECT_GT(other, 5);
}

TEST_F(PictureHosts, WebPRateOfOneLeavesNoOtherPicture) {
  SandboxOptions o;
  o.webp_rate = 1;
  o.shared_pictures = 1;
  start(o);
  const AnswerPictures p = pictures_of(answer(0));
  std::vector<std::string> addresses = p.own;
  addresses.insert(addresses.end(), p.description.begin(), p.description.end());
  // More than three addresses, counting own and description pictures together.
  ASSERT_GT(addresses.size(), 3u);
  for (const std::string& address : addresses) {
    const std::string path = path_of(address);
    EXPECT_TRUE(is_webp(body(path))) << path;
  }
}

TEST(SchemeLessPictures, PointAtTheHttpsPortAndAnswerTheSameBytesThere) {
  zantiro::testing::TempDir dir;
  const auto cert = dir / "sandbox.pem";
  zantiro::testing::SandboxProcess process(
      {"--items", "6", "--credential", "k1:s1", "--shared-pictures", "1", "--tls-port", "0",
       "--tls-cert-out", cert.string(), "--protocol-relative-pictures", "0.5"});
  ASSERT_GT(process.port(), 0);
  httplib::Client http("127.0.0.1", process.port());
  const auto tls = http.Get("/_diag/tls-port");
  ASSERT_TRUE(tls && tls->status == 200);
  // Scheme-less addresses must name the HTTPS port on the loopback address and point under /img/.
  const std::string prefix = "//127.0.0.1:" + tls->body + "/img/";
  httplib::SSLClient https("127.0.0.1", std::stoi(tls->body));
  https.set_ca_cert_path(cert.string().c_str());
  https.enable_server_certificate_verification(true);

  SandboxOptions o;
  o.items = 6;
  // A local market with the same item count, assumed to give the same ids as the process, supplies
  // the ids to query.
  const Market market(o);
  int scheme_less = 0, usual = 0;
  std::set<std::string> kinds;
  for (const Item& item : market.items()) {
    const auto got = http.Get("/router/rest?" + item_query(item.id));
    ASSERT_TRUE(got);
    const AnswerPictures p = pictures_of(got->body);
    for (const auto* list : {&p.own, &p.description}) {
      for (const std::string& address : *list) {
        if (address.rfind("http://", 0) == 0) {
          ++usual;
          continue;
        }
        ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
        ++scheme_less;
        kinds.insert(list == &p.own ? "own" : "description");
        const std::string path = path_of(address);
        const auto secure = https.Get(path);
        ASSERT_TRUE(secure) << path << " " << httplib::to_string(secure.error());
        EXPECT_EQ(secure->status, 200);
        // The HTTPS port must serve the same bytes as plain HTTP at the same path.
        EXPECT_EQ(secure->body, http.Get(path)->body) << path;
      }
    }
  }
  EXPECT_GT(scheme_less, 3);
  EXPECT_GT(usual, 3);
  // Both the own and the description lists must contain scheme-less addresses.
  EXPECT_EQ(kinds, (std::set<std::string>{"own", "description"}));
}

TEST(SchemeLessPictures, NeedTheRateNotJustTheHttpsPort) {
  SandboxOptions o;
  o.items = 6;
  o.fixed_credentials = {{"k1", "s1"}};
  Sandbox plain(o);
  // The second sandbox differs only in having an HTTPS port, with no scheme-less rate.
  o.tls_port = 0;
  Sandbox with_https(o);
  ASSERT_TRUE(plain.start());
  ASSERT_TRUE(with_https.start()) << with_https.start_error();
  httplib::Client a("127.0.0.1", plain.port()), b("127.0.0.1", with_https.port());
  for (const Item& item : plain.market().items()) {
    auto one = a.Get("/router/rest?" + item_query(item.id));
    auto two = b.Get("/router/rest?" + item_query(item.id));
    ASSERT_TRUE(one && two);
    // Only the port in the addresses tells the two markets apart.
    std::string expected = one->body;
    const std::string from = ":" + std::to_string(plain.port()) + "/",
                      to = ":" + std::to_string(with_https.port()) + "/";
    // Searching resumes after the inserted text, so a replaced port is never matched again.
    for (auto at = expected.find(from); at != std::string::npos;
         at = expected.find(from, at + to.size()))
      expected.replace(at, from.size(), to);
    // Apart from the port, the answers are byte-identical, so an HTTPS port alone does not change
    // any address.
    EXPECT_EQ(two->body, expected);
  }
}

}  // namespace
}  // namespace zantiro::sandbox
