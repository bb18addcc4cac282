/*
 * Tests the sandbox gateway in-process: request signing and query parsing first, then
 * `Gateway::answer` over a `Market` built from `SandboxOptions`. Each test changes its options
 * before building the `Market` and passes the same options to the `Gateway`. It then reads the XML
 * answer with two small regex helpers, checking the root element, code and message, the item
 * fields and picture URLs that carry the given port, and the pretty layout. The limit tests give
 * the `Gateway` a clock lambda over a counter the test moves, so bans and quotas are checked at
 * exact milliseconds without sleeping. The last tests cover per-key call counts, their reset, and
 * the GBK credential document.
 */
#include "gateway.h"

// GCC 12 reports false "maybe uninitialized" warnings inside <regex> when
// building with sanitizers and optimisation.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "market.h"
#include "sandbox_options.h"
#include "sandbox_text.h"

namespace zantiro::sandbox {
namespace {

constexpr const char* kKey = "12345678";
constexpr const char* kSecret = "a1f21ceeaab95adb242958711c60b9f0";
constexpr const char* kItem = "520001000325";  // first item of seed 1
// The list names some fields twice and ends with a blank. Both are sent as they stand, so the
// trailing blank is escaped on the wire and still counts in the signed value.
constexpr const char* kFields =
    "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,"
    "input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,"
    "has_discount,has_invoice,has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,"
    "postage_id,location,freight_payer,post_fee,express_fee,ems_fee,has_warranty ";
// printf '%s' "<secret>app_key12345678fields<fields>formatxmlmethodtaobao.item.get
//   num_iid520001000325sign_methodmd5timestamp2026-01-02 03:04:05v2.0<secret>" | md5sum
constexpr const char* kExpectedSign = "47ABBA492EDECE022B021C25CC52B026";

// The request as a client sends it: sorted pairs, spaces escaped only on the wire.
std::string wire_query(const std::string& sign, const std::string& item = kItem,
                       const std::string& key = kKey) {
  // The pairs are already in byte order of their names, and `sign` is last. The timestamp and the
  // field list hold the only blanks.
  std::string q = "app_key=" + key + "&fields=" + kFields + "&format=xml&method=taobao.item.get" +
                  "&num_iid=" + item +
                  "&sign_method=md5&timestamp=2026-01-02 03:04:05&v=2.0&sign=" + sign;
  std::string out;
  // Each blank becomes %20 and no other byte is escaped, so "a b" goes out as "a%20b".
  for (char c : q) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

// The first element name after the "?>" of the declaration, with any whitespace skipped so pretty
// answers match too. It returns empty when nothing matches.
std::string root_of(const std::string& xml) {
  std::smatch m;
  std::regex root(R"(\?>\s*<([a-z_]+)>)");
  return std::regex_search(xml, m, root) ? m[1].str() : std::string();
}

// The text of the first element with this name that has no child tags. A missing element and an
// empty one both give "", which the cases use as "no such element".
std::string element_text(const std::string& xml, const std::string& name) {
  std::smatch m;
  std::regex e("<" + name + ">([^<]*)</" + name + ">");
  return std::regex_search(xml, m, e) ? m[1].str() : std::string();
}

// One fixed key and secret that every request in this file signs with, over eight items.
SandboxOptions options_with_credential() {
  SandboxOptions o;
  o.items = 8;
  o.fixed_credentials = {{kKey, kSecret}};
  return o;
}

TEST(RequestSignature, MatchesTheDigestComputedOutside) {
  const QueryParams params = parse_query(wire_query("X"));
  // The query carries "X" as its sign, yet the expected digest comes out, so the signature leaves
  // the `sign` pair out.
  EXPECT_EQ(request_signature(params, kSecret), kExpectedSign);
}

TEST(RequestSignature, DropsEmptyValuesAndSortsByByteOrder) {
  const QueryParams a = {{"b", "2"}, {"session", ""}, {"a", "1"}, {"B", "3"}};
  const QueryParams b = {{"B", "3"}, {"a", "1"}, {"b", "2"}};
  // "B" sorts before "a" and "b" in byte order; the empty session counts for nothing.
  EXPECT_EQ(request_signature(a, "s"), request_signature(b, "s"));
  // "B" is byte 0x42 and "a" is 0x61, so the signed text is the secret, then B3a1b2, then the
  // secret again. The empty session adds nothing.
  EXPECT_EQ(request_signature(a, "s"), md5_upper_hex("sB3a1b2s"));
}

TEST(ParseQuery, UndoesWireEscapesAndKeepsTrailingSpace) {
  // "%zz" is not a valid escape and stays as given. "flag" has no "=" and still yields a pair
  // under that name.
  const QueryParams p = parse_query("fields=a,b%20&timestamp=2026-01-02%2003:04:05&x=%zz&flag");
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].second, "a,b ");
  EXPECT_EQ(p[1].second, "2026-01-02 03:04:05");
  EXPECT_EQ(p[2].second, "%zz");
  EXPECT_EQ(p[3].first, "flag");
}

// `adjust` changes the options before the market is built, and `query` makes the request. `root`,
// `code` and `msg` are the expected root element and texts, and "" means that element is absent.
struct AnswerCase {
  const char* name;
  void (*adjust)(SandboxOptions&);
  std::string (*query)();
  const char* root;
  const char* code;
  const char* msg;
};

class GatewayAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(GatewayAnswer, HasThePlatformShape) {
  const AnswerCase& c = GetParam();
  SandboxOptions o = options_with_credential();
  c.adjust(o);
  const Market market(o);
  // The signed request names this item, so it must be the market's first.
  ASSERT_EQ(market.items().front().id, kItem);
  Gateway gateway(market, o);
  // 8080 is the port the answer's picture URLs must carry.
  const std::string xml = gateway.answer(c.query(), 8080);
  EXPECT_EQ(root_of(xml), c.root) << xml;
  EXPECT_EQ(element_text(xml, "code"), c.code);
  EXPECT_EQ(element_text(xml, "msg"), c.msg);
}

void keep(SandboxOptions&) {}

// A change to one secret byte gives 25, and so does the right digest in lower case.
// `invalid_credentials` = 1 makes the only key unknown (29). A missing item gives 15, a rate of
// 1.0 gives 7 on the first call, and `error_all` gives 11 even for a correct signature. An entry
// with an empty secret is refused even when the request is signed with that empty secret.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayAnswer,
    ::testing::Values(
        AnswerCase{"SignedRequestIsAnswered", keep, [] { return wire_query(kExpectedSign); },
                   "item_get_response", "", ""},
        AnswerCase{"OneSecretByteChangedIsRefused",
                   [](SandboxOptions& o) { o.fixed_credentials[0].second[0] = 'b'; },
                   [] { return wire_query(kExpectedSign); }, "error_response", "25",
                   "Invalid signature"},
        AnswerCase{"LowerCaseSignIsRefused", keep,
                   [] {
                     std::string s = kExpectedSign;
                     // Only letter case changes, so refusal shows the digest comparison is
                     // case-sensitive.
                     for (auto& ch : s) ch = static_cast<char>(std::tolower(ch));
                     return wire_query(s);
                   },
                   "error_response", "25", "Invalid signature"},
        AnswerCase{"UnknownKey", keep, [] { return wire_query(kExpectedSign, kItem, "99999999"); },
                   "error_response", "29", "Invalid app Key"},
        AnswerCase{"KeyMadeUnknownBySwitch", [](SandboxOptions& o) { o.invalid_credentials = 1; },
                   [] { return wire_query(kExpectedSign); }, "error_response", "29",
                   "Invalid app Key"},
        AnswerCase{"MissingItem", [](SandboxOptions& o) { o.missing_items.insert(kItem); },
                   [] { return wire_query(kExpectedSign); }, "error_response", "15",
                   "Remote service error"},
        AnswerCase{"RateLimited", [](SandboxOptions& o) { o.rate_limit_rate = 1.0; },
                   [] { return wire_query(kExpectedSign); }, "error_response", "7",
                   "App Call Limited"},
        AnswerCase{"EntryWithoutSecretIsRefusedWhateverItSigns",
                   [](SandboxOptions& o) { o.fixed_credentials[0].second.clear(); },
                   [] { return wire_query(request_signature(parse_query(wire_query("X")), "")); },
                   "error_response", "25", "Invalid signature"},
        AnswerCase{"ErrorForEveryCredential", [](SandboxOptions& o) { o.error_all = true; },
                   [] { return wire_query(kExpectedSign); }, "error_response", "11",
                   "Insufficient isv permissions"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GatewayItemAnswer, CarriesTheFieldsTheMappingReads) {
  SandboxOptions o = options_with_credential();
  const Market market(o);
  Gateway gateway(market, o);
  const std::string xml = gateway.answer(wire_query(kExpectedSign), 8080);
  const Item& item = market.items().front();
  // The compact answer starts with the declaration and opens `item_get_response` and `item` with
  // no whitespace between them.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>", 0),
            0u);
  for (const char* name :
       {"title",          "cid",           "seller_cids",    "price",        "num",
        "valid_thru",     "ems_fee",       "express_fee",    "post_fee",     "list_time",
        "props",          "modified",      "input_pids",     "input_str",    "outer_id",
        "property_alias", "freight_payer", "approve_status", "has_warranty", "state",
        "city",           "delist_time"}) {
    EXPECT_FALSE(element_text(xml, name).empty()) << name;
  }
  EXPECT_EQ(element_text(xml, "price"), item.price);
  // Pictures carry the served port; the description is HTML escaped once.
  EXPECT_NE(xml.find("<item_img><id>1000</id><position>0</position><url>http://"
                     "taobao-img.localhost:8080/img/main/"),
            std::string::npos);
  // "&lt;" rather than "&amp;lt;" shows the description HTML is escaped once.
  EXPECT_NE(xml.find("&lt;img src=&quot;http://taobao-img.localhost:8080/img/desc/"),
            std::string::npos);
  EXPECT_NE(xml.find("background=&quot;http://"), std::string::npos);
  EXPECT_NE(xml.find("?w=750&amp;h=500&quot;"), std::string::npos);
  // An "&nbsp;" in the description becomes "&amp;nbsp;" after that single escaping.
  EXPECT_NE(xml.find("&amp;nbsp;"), std::string::npos);
  EXPECT_NE(xml.find("/img/desc/细节图" + item.id + ".jpg"), std::string::npos);
  EXPECT_NE(xml.find("http://pics.localhost:8080/img/"), std::string::npos);
  EXPECT_NE(xml.find("<skus><sku><outer_id>"), std::string::npos);
  EXPECT_NE(xml.find("<prop_imgs><prop_img>"), std::string::npos);
  EXPECT_EQ(xml.find("@PORT@"), std::string::npos);
}

// Blanks and line breaks next to a tag are layout; nothing else is.
std::string without_layout(const std::string& xml) {
  // Two passes run: the first drops whitespace after each ">", the second drops it before each
  // "<". For example, "<a>\n 1\n</a>" becomes "<a>1</a>".
  return std::regex_replace(std::regex_replace(xml, std::regex(R"(>\s+)"), ">"),
                            std::regex(R"(\s+<)"), "<");
}

// `leaf` is an exact substring the pretty answer must contain, with PRICE replaced by the first
// item's price.
struct PrettyCase {
  const char* name;
  void (*adjust)(SandboxOptions&);
  const char* leaf;  // how one leaf must be laid out
};

class PrettyAnswers : public ::testing::TestWithParam<PrettyCase> {};

TEST_P(PrettyAnswers, LayOutEveryLeafOnItsOwnLineWithTheSameValues) {
  SandboxOptions o = options_with_credential();
  GetParam().adjust(o);
  const Market market(o);
  // Separate gateways over one market answer the same item, so only `pretty_answers` differs
  // between the two answers.
  const std::string compact = Gateway(market, o).answer(wire_query(kExpectedSign), 8080);
  o.pretty_answers = true;
  const std::string pretty = Gateway(market, o).answer(wire_query(kExpectedSign), 8080);
  EXPECT_NE(pretty, compact);
  // Stripping layout gives back the compact answer exactly, so pretty mode adds only whitespace.
  EXPECT_EQ(without_layout(pretty), compact);
  std::string leaf = GetParam().leaf;
  // 5 is the length of "PRICE".
  if (const auto at = leaf.find("PRICE"); at != std::string::npos)
    leaf.replace(at, 5, market.items()[0].price);
  EXPECT_NE(pretty.find(leaf), std::string::npos) << pretty;
  // No "><" anywhere means no two tags share a line.
  EXPECT_EQ(pretty.find("><"), std::string::npos) << "two tags on one line";
}

// The leaves show one blank of indent per depth. `error_response` sits at column 0 on the line
// after the declaration, `code` at 1 and its value at 2. In the item answer, `price` sits at 2 and
// its value at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrettyAnswers,
    ::testing::Values(PrettyCase{"Item", keep, "\n  <price>\n   PRICE\n  </price>\n"},
                      PrettyCase{"NestedPicture", keep,
                                 "\n   <item_img>\n    <id>\n     1000\n    </id>\n"},
                      PrettyCase{"Error", [](SandboxOptions& o) { o.error_all = true; },
                                 "?>\n<error_response>\n <code>\n  11\n </code>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr const char* kOtherKey = "87654321";
constexpr const char* kOtherSecret = "0fabf4db4fc9e28984e52b5d08b5f9df";

// A request signed as a client signs it, with either credential.
std::string signed_query(bool other) {
  const std::string key = other ? kOtherKey : kKey;
  // The sign is computed over a query whose sign is "X". Since the signature leaves `sign` out,
  // the digest is also valid for the final query.
  const std::string sign =
      request_signature(parse_query(wire_query("X", kItem, key)), other ? kOtherSecret : kSecret);
  return wire_query(sign, kItem, key);
}

// "item" for an item answer, else "CODE SUB_CODE | SUB_MSG".
std::string limit_of(const std::string& xml) {
  // Errors are reduced to "CODE SUB_CODE | SUB_MSG" so each case can compare one string.
  if (root_of(xml) == "item_get_response") return "item";
  return element_text(xml, "code") + " " + element_text(xml, "sub_code") + " | " +
         element_text(xml, "sub_msg");
}

// Each case appends the remaining whole seconds, for example "2 more seconds". The quota text
// always says 3600.
const std::string kBan = "7 accesscontrol.limited-by-api-access-count | This ban will last for ";
const std::string kQuota =
    "7 accesscontrol.limited-by-app-access-count | This ban will last for 3600 more seconds";

struct LimitCall {
  int at_ms;   // on the test's clock, which starts at 0 with the gateway
  bool other;  // the second credential
  std::string expect;
};

struct LimitCase {
  const char* name;
  void (*adjust)(SandboxOptions&);
  std::vector<LimitCall> calls;
};

class PlatformLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PlatformLimits, AnswerLikeThePlatformOverTime) {
  SandboxOptions o = options_with_credential();
  o.fixed_credentials.emplace_back(kOtherKey, kOtherSecret);
  GetParam().adjust(o);
  const Market market(o);
  // The base time is arbitrary but not zero. The clock lambda reads `at_ms` by reference, so each
  // answer sees the time that call set.
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  int at_ms = 0;
  Gateway gateway(market, o, [&] { return start + std::chrono::milliseconds(at_ms); });
  for (const LimitCall& call : GetParam().calls) {
    at_ms = call.at_ms;
    EXPECT_EQ(limit_of(gateway.answer(signed_query(call.other), 80)), call.expect)
        << "call at " << call.at_ms << " ms";
  }
}

// In "BanCountsDownInWholeSecondsAndEnds", the ban starts at 0 ms and is shared by both keys. At
// 999 ms, 1001 ms remain and the answer rounds up to 2 s; at 1999 ms, 1 ms remains and gives 1 s;
// at 2000 ms the ban is over. In "QuotaPerCredential", each key gets two answered calls, counted
// separately. In "RateLimitNamesTheShortBan", a rate limit reports a 1-second ban.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformLimits,
    ::testing::Values(
        LimitCase{"NoLimitsByDefault", keep, {{0, false, "item"}, {5000, true, "item"}}},
        LimitCase{"BanCountsDownInWholeSecondsAndEnds",
                  [](SandboxOptions& o) { o.ban_seconds = 2; },
                  {{0, false, kBan + "2 more seconds"},
                   {999, true, kBan + "2 more seconds"},
                   {1000, false, kBan + "1 more seconds"},
                   {1999, false, kBan + "1 more seconds"},
                   {2000, false, "item"},
                   {2001, true, "item"}}},
        LimitCase{"BanRunsFromTheFirstCallNotFromStart",
                  [](SandboxOptions& o) { o.ban_seconds = 3; },
                  {{10000, false, kBan + "3 more seconds"},
                   {12500, false, kBan + "1 more seconds"},
                   {13000, false, "item"}}},
        LimitCase{"QuotaPerCredential",
                  [](SandboxOptions& o) { o.daily_quota = 2; },
                  {{0, false, "item"},
                   {0, false, "item"},
                   {0, true, "item"},
                   {0, false, kQuota},
                   {0, true, "item"},
                   {0, true, kQuota},
                   {0, false, kQuota}}},
        LimitCase{"QuotaOfZeroRefusesTheFirstCall",
                  [](SandboxOptions& o) { o.daily_quota = 0; },
                  {{0, false, kQuota}, {0, true, kQuota}}},
        LimitCase{"QuotaLastsBeyondAnHour",
                  [](SandboxOptions& o) { o.daily_quota = 1; },
                  {{0, false, "item"}, {7200000, false, kQuota}}},
        LimitCase{"RateLimitNamesTheShortBan",
                  [](SandboxOptions& o) { o.rate_limit_rate = 1; },
                  {{0, false, kBan + "1 more seconds"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CredentialCalls, CountSignedItemCallsPerKeyInDocumentOrder) {
  SandboxOptions o = options_with_credential();
  o.fixed_credentials.emplace_back(kOtherKey, kOtherSecret);
  o.daily_quota = 1;
  const Market market(o);
  Gateway gateway(market, o);
  const std::string none = std::string(kKey) + " 0\n" + kOtherKey + " 0\n";
  // `credential_calls(false)` reads without clearing. It gives one "key count" line per
  // credential, in credential order.
  EXPECT_EQ(gateway.credential_calls(false), none);
  gateway.answer(signed_query(true), 80);
  gateway.answer(signed_query(true), 80);
  // This request carries a bad sign, so it is refused with no count.
  gateway.answer(wire_query("BAD", kItem, kKey), 80);  // refused before it counts
  const std::string two = std::string(kKey) + " 0\n" + kOtherKey + " 2\n";
  // Passing true returns the counts and clears them, which is why the read right after it shows
  // zeros.
  EXPECT_EQ(gateway.credential_calls(true), two);
  EXPECT_EQ(gateway.credential_calls(false), none);
  // A reset gives the quota back.
  EXPECT_EQ(limit_of(gateway.answer(signed_query(true), 80)), "item");
}

TEST(CredentialDocument, ListsEveryCredentialAsADirectChild) {
  SandboxOptions o;
  o.credentials = 4;
  const Market market(o);
  const Gateway gateway(market, o);
  // The document is GBK-encoded, so it is decoded before the regexes run on it.
  const std::string doc = from_gbk(gateway.credential_document());
  ASSERT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"gbk\"?>", 0), 0u);
  // Direct children sit on their own indented lines; the nested one does not.
  std::regex child(R"re(\n  <([a-z]+) appkey="([^"]*)" appsecret="([^"]*)")re");
  std::vector<std::pair<std::string, std::string>> found;
  for (std::sregex_iterator it(doc.begin(), doc.end(), child), end; it != end; ++it)
    found.emplace_back((*it)[2].str(), (*it)[3].str());
  ASSERT_EQ(found.size(), 4u);
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].first, market.credentials()[i].key);
    EXPECT_EQ(found[i].second, market.credentials()[i].secret);
    EXPECT_EQ(found[i].second.size(), 32u);
  }
  EXPECT_NE(doc.find("<mirror appkey="), std::string::npos);
  EXPECT_NE(doc.find("\n  <key appkey="), std::string::npos);
}

TEST(CredentialDocument, ServesEntriesThatCannotSignAsGiven) {
  SandboxOptions o;
  o.fixed_credentials = {{"11111111", "s1"}, {"22222222", ""}, {"", "s3"}, {"44444444", "s4"}};
  const Market market(o);
  const std::string doc = from_gbk(Gateway(market, o).credential_document());
  std::regex child(R"re(\n  <[a-z]+ appkey="([^"]*)" appsecret="([^"]*)")re");
  std::string found;
  for (std::sregex_iterator it(doc.begin(), doc.end(), child), end; it != end; ++it)
    found += (*it)[1].str() + ":" + (*it)[2].str() + " ";
  // Entries with an empty key or an empty secret are still listed, in order, as they were given.
  EXPECT_EQ(found, "11111111:s1 22222222: :s3 44444444:s4 ");
}

}  // namespace
}  // namespace zantiro::sandbox
