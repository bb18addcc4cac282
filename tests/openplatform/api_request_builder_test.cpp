/*
 * Tests ApiRequestBuilder, which turns an ApiCall into a SignedRequest. The builder sorts the
 * call's pairs by name, signs their plain concatenation between two copies of the secret, and
 * writes the same pairs escaped into a gateway address with the sign appended last. The helpers
 * decode that address's query the way a server would, so a test can compare what goes on the wire
 * with what was signed. A clock passed to the constructor fixes the time stamp, which makes
 * signatures reproducible. The one test that uses the real clock checks only the form of the
 * signature.
 */
#include "openplatform/api_request_builder.h"

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::openplatform {
namespace {

// A std::string copy of kItemGetFields, so the field list can be joined with string literals in
// the expected texts.
const std::string kFields(kItemGetFields);
// The field list as it stands in the address: its commas and space escaped.
const std::string kWireFields = [] {
  std::string out;
  for (char c : kItemGetFields) {
    // Only ',' and ' ' are rewritten, because these are the only escapes the expected address
    // shows inside the field list; for example "x, y " becomes "x%2C%20y%20".
    out += c == ',' ? std::string("%2C") : c == ' ' ? std::string("%20") : std::string(1, c);
  }
  return out;
}();

// Gives the value 0 to 15 of a hex digit in either case, and -1 for any other byte so that
// percent_decode can reject the escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes the way a server reads a query value; "<bad escape>" when a "%" is
// not followed by two hex digits, and "<raw X>" for a byte that should have
// been escaped.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A '%' needs two more bytes after it. For "%4" (size 2), i + 2 = 2 is not below 2, so the
      // escape is bad.
      if (i + 2 >= text.size()) return "<bad escape>";
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high < 0 || low < 0) return "<bad escape>";
      // For example, "%2C" gives 2 * 16 + 12 = 44, which is the comma.
      out.push_back(static_cast<char>(high * 16 + low));
      // Skips the two hex digits; the loop's ++i then moves past the second one.
      i += 2;
    } else if (std::string_view("-._~").find(c) != std::string_view::npos ||
               std::isalnum(static_cast<unsigned char>(c)) != 0) {
      out.push_back(c);
    } else {
      // The result names the unescaped byte, so a failing comparison shows which byte the builder
      // left raw.
      return std::string("<raw ") + c + ">";
    }
  }
  return out;
}

// The query of an address split at "&" and "=" and decoded.
std::vector<ApiParameter> split_query(const std::string& address) {
  std::vector<ApiParameter> pairs;
  std::string_view query(address);
  // If there is no '?', find returns npos and npos + 1 wraps to 0, so the whole address is read as
  // the query.
  query.remove_prefix(query.find('?') + 1);
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // For the last pair, find returns npos: substr(0, npos) took the rest of the query, and the
    // query is now emptied, which ends the loop.
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    const auto equals = pair.find('=');
    // A pair without '=' gets the value "<no =>" so that it can never match a real expected pair.
    pairs.push_back(
        {percent_decode(pair.substr(0, equals)),
         equals == std::string_view::npos ? "<no =>" : percent_decode(pair.substr(equals + 1))});
  }
  return pairs;
}

text::LocalDateTime at(int year, int month, int day, int hour, int minute, int second) {
  text::LocalDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

ApiRequestBuilder fixed_builder(const text::LocalDateTime& t,
                                std::string gateway = "gw.example:8080") {
  return ApiRequestBuilder(std::move(gateway), [t] { return t; });
}

TEST(ApiRequestBuilder, FieldListIsTheFixedTextWithItsTrailingSpace) {
  // The length and the trailing space are pinned because the signature covers the raw field list,
  // and any trim would change it.
  EXPECT_EQ(kItemGetFields.size(), 352u);
  EXPECT_EQ(kItemGetFields.back(), ' ');
}

TEST(ApiRequestBuilder, SignsTheSortedPairsBetweenTwoCopiesOfTheSecret) {
  const auto builder = fixed_builder(at(2013, 9, 2, 4, 7, 23));
  const SignedRequest request =
      builder.build(ApiRequestBuilder::item_get_call("520000000001", "12345678", "secretABC"));

  // The name of each pair is followed directly by its value, in sorted name order, with no
  // separators. The time stamp keeps its space and colons unescaped.
  EXPECT_EQ(request.signed_text,
            "secretABC"
            "app_key12345678"
            "fields" +
                kFields +
                "formatxml"
                "methodtaobao.item.get"
                "num_iid520000000001"
                "sign_methodmd5"
                "timestamp2013-09-02 04:07:23"
                "v2.0"
                "secretABC");
  // printf '%s' '<signed text>' | md5sum
  EXPECT_EQ(request.sign, "32E7676B54064F1AE9882110997935C9");
  // The address holds the same pairs with their values escaped (space as %20, ':' as %3A). The
  // sign comes last, outside the sorted order.
  EXPECT_EQ(request.address,
            "http://gw.example:8080/router/rest?app_key=12345678&fields=" + kWireFields +
                "&format=xml&method=taobao.item.get&num_iid=520000000001&sign_method=md5"
                "&timestamp=2013-09-02%2004%3A07%3A23&v=2.0&sign=32E7676B54064F1AE9882110997935C9");
  // The call operator, given the item id, key and secret, gives the same address as build on
  // item_get_call.
  EXPECT_EQ(builder("520000000001", "12345678", "secretABC"), request.address);

  std::vector<std::string> names;
  for (const auto& parameter : request.parameters) names.push_back(parameter.name);
  // The parameters are the eight signed pairs in sorted order, without the sign.
  EXPECT_EQ(names, (std::vector<std::string>{"app_key", "fields", "format", "method", "num_iid",
                                             "sign_method", "timestamp", "v"}));
  EXPECT_EQ(request.address.find("session"), std::string::npos);
  // The field list's trailing space reaches the wire as %20 just before the next pair.
  EXPECT_NE(request.address.find("has_warranty%20&format=xml"), std::string::npos);
}

TEST(ApiRequestBuilder, SignatureCoversTheGbkBytesOfTheText) {
  // The key and secret are non-ASCII, so their UTF-8 and GBK bytes differ, and only a digest over
  // the GBK bytes matches.
  const auto request = fixed_builder(at(2026, 12, 13, 14, 5, 9))
                           .build(ApiRequestBuilder::item_get_call("7", "应用", "密钥"));
  // printf '%s' '<signed text>' | iconv -f UTF-8 -t GBK | md5sum
  EXPECT_EQ(request.sign, "29B1DA5674C859B69B5AB20532DEBD5B");
}

TEST(ApiRequestBuilder, SignIsThirtyTwoUpperCaseHexDigitsWithTheRealClock) {
  // No clock is given, so the real time is used. Because that time is unknown, the test checks
  // only the sign's form and that api_sign reproduces it from signed_text.
  const ApiRequestBuilder builder("gw.example");
  const SignedRequest request =
      builder.build(ApiRequestBuilder::item_get_call("1", "key", "secret"));
  ASSERT_EQ(request.sign.size(), 32u);
  for (char c : request.sign) {
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << request.sign;
  }
  EXPECT_EQ(api_sign(request.signed_text), request.sign);
}

struct TimestampCase {
  const char* name;
  text::LocalDateTime at;
  const char* text;
};

// Lets gtest print only the case name when a case fails, instead of the struct's raw bytes.
void PrintTo(const TimestampCase& c, std::ostream* os) { *os << c.name; }

class ApiTimestamp : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(ApiTimestamp, PadsEveryFieldButTheYearToTwoDigits) {
  EXPECT_EQ(api_timestamp(GetParam().at), GetParam().text);
}

// The long_year case shows that the year is neither padded nor cut: five digits stay five.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiTimestamp,
    ::testing::Values(
        TimestampCase{"single_digits", at(2013, 9, 2, 4, 7, 3), "2013-09-02 04:07:03"},
        TimestampCase{"two_digits", at(2026, 12, 31, 23, 59, 59), "2026-12-31 23:59:59"},
        TimestampCase{"midnight", at(2000, 1, 1, 0, 0, 0), "2000-01-01 00:00:00"},
        TimestampCase{"long_year", at(12345, 6, 7, 8, 9, 10), "12345-06-07 08:09:10"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EmptyCredentialCase {
  const char* name;
  const char* key;
  const char* secret;
};

void PrintTo(const EmptyCredentialCase& c, std::ostream* os) { *os << c.name; }

class ApiRequestEmptyCredential : public ::testing::TestWithParam<EmptyCredentialCase> {};

TEST_P(ApiRequestEmptyCredential, BuildsNoAddress) {
  const auto builder = fixed_builder(at(2013, 9, 2, 4, 7, 23));
  // If the key, the secret or both are empty, the call operator gives "" and build gives no sign
  // and no parameters.
  EXPECT_EQ(builder("520000000001", GetParam().key, GetParam().secret), "");
  const SignedRequest request = builder.build(
      ApiRequestBuilder::item_get_call("520000000001", GetParam().key, GetParam().secret));
  EXPECT_EQ(request.sign, "");
  EXPECT_TRUE(request.parameters.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiRequestEmptyCredential,
                         ::testing::Values(EmptyCredentialCase{"empty_key", "", "secret"},
                                           EmptyCredentialCase{"empty_secret", "key", ""},
                                           EmptyCredentialCase{"both_empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApiRequestBuilder, GeneralFormSortsByteWiseKeepsSessionAndDropsEmptyPairs) {
  int calls = 0;
  // The clock returns its call count as the second, so the two builds stamp :01 and :02.
  const ApiRequestBuilder builder("gw", [&calls] {
    ++calls;
    return at(2013, 9, 2, 4, 7, calls);
  });
  ApiCall call;
  call.key = "k";
  call.secret = "s";
  call.session = "sess";
  call.method = "taobao.items.get";
  // The "empty" pair has an empty value, so it must be absent from both the signed text and the
  // address.
  call.parameters = {{"q", "a b"}, {"Zeta", "1"}, {"empty", ""}};
  call.extra = ApiParameter{"_extra", "x"};

  const SignedRequest first = builder.build(call);
  // The sort is byte-wise. 'Z' (0x5A) comes before '_' (0x5F), which comes before 'a' (0x61), so
  // Zeta and _extra lead. The extra pair and the session join the sort, and "a b" is signed with
  // its raw space.
  EXPECT_EQ(first.signed_text,
            "sZeta1_extraxapp_keykformatxmlmethodtaobao.items.getqa b"
            "sessionsesssign_methodmd5timestamp2013-09-02 04:07:01v2.0s");
  EXPECT_EQ(first.address,
            "http://gw/router/rest?Zeta=1&_extra=x&app_key=k&format=xml"
            "&method=taobao.items.get&q=a%20b&session=sess&sign_method=md5"
            "&timestamp=2013-09-02%2004%3A07%3A01&v=2.0&sign=" +
                api_sign(first.signed_text));

  // These replace xml and md5 in the signed text of the next build.
  call.format = "json";
  call.sign_method = "hmac";
  const SignedRequest second = builder.build(call);
  EXPECT_NE(second.signed_text.find("formatjson"), std::string::npos);
  EXPECT_NE(second.signed_text.find("sign_methodhmac"), std::string::npos);
  EXPECT_NE(second.signed_text.find("timestamp2013-09-02 04:07:02"), std::string::npos)
      << "the clock is read anew for every address";
}

struct WireValueCase {
  const char* name;
  const char* value;
};

void PrintTo(const WireValueCase& c, std::ostream* os) { *os << c.name; }

class ApiRequestWireValue : public ::testing::TestWithParam<WireValueCase> {};

TEST_P(ApiRequestWireValue, SplitsBackToTheRawValueWhichTheSignatureCovers) {
  const auto builder = fixed_builder(at(2013, 9, 2, 4, 7, 23));
  ApiCall call = ApiRequestBuilder::item_get_call(GetParam().value, "key", "secret");
  // The value is both the item id and an extra "q" pair, so it goes on the wire twice.
  call.extra = ApiParameter{"q", GetParam().value};
  const SignedRequest request = builder.build(call);

  std::vector<ApiParameter> expected = request.parameters;
  // The sign is appended last to mirror the order in the address.
  expected.push_back({"sign", request.sign});
  // Each value must decode back to its raw form, which shows that every '&', '=', '#', '%', '+'
  // and non-ASCII byte inside a value was escaped.
  EXPECT_EQ(split_query(request.address), expected) << request.address;
  // The signed text holds the raw value, never its escaped form.
  EXPECT_NE(request.signed_text.find(std::string("q") + GetParam().value), std::string::npos);
  EXPECT_EQ(request.sign, api_sign(request.signed_text));
}

INSTANTIATE_TEST_SUITE_P(Values, ApiRequestWireValue,
                         ::testing::Values(WireValueCase{"QuerySeparators", "1&num_iid=2#frag"},
                                           WireValueCase{"SpaceAndPlus", "a b+c"},
                                           WireValueCase{"Chinese", "连衣裙 夏"},
                                           WireValueCase{"PercentAndSlash", "100%/x?y"},
                                           WireValueCase{"Everything", "&=# +中文%"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::openplatform
