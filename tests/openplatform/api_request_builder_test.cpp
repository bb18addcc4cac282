#include "openplatform/api_request_builder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::openplatform {
namespace {

const std::string kFields(kItemGetFields);

support::LocalDateTime at(int year, int month, int day, int hour, int minute, int second) {
  support::LocalDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

ApiRequestBuilder fixed_builder(const support::LocalDateTime& t,
                                std::string gateway = "gw.example:8080") {
  return ApiRequestBuilder(std::move(gateway), [t] { return t; });
}

TEST(ApiRequestBuilder, FieldListIsTheFixedTextWithItsTrailingSpace) {
  EXPECT_EQ(kItemGetFields.size(), 352u);
  EXPECT_EQ(kItemGetFields.back(), ' ');
}

TEST(ApiRequestBuilder, SignsTheSortedPairsBetweenTwoCopiesOfTheSecret) {
  const auto builder = fixed_builder(at(2013, 9, 2, 4, 7, 23));
  const SignedRequest request =
      builder.build(ApiRequestBuilder::item_get_call("520000000001", "12345678", "secretABC"));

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
  EXPECT_EQ(request.address,
            "http://gw.example:8080/router/rest?app_key=12345678&fields=" + kFields +
                "&format=xml&method=taobao.item.get&num_iid=520000000001&sign_method=md5"
                "&timestamp=2013-09-02 04:07:23&v=2.0&sign=32E7676B54064F1AE9882110997935C9");
  EXPECT_EQ(builder("520000000001", "12345678", "secretABC"), request.address);

  std::vector<std::string> names;
  for (const auto& parameter : request.parameters) names.push_back(parameter.name);
  EXPECT_EQ(names, (std::vector<std::string>{"app_key", "fields", "format", "method", "num_iid",
                                             "sign_method", "timestamp", "v"}));
  EXPECT_EQ(request.address.find("session"), std::string::npos);
  EXPECT_NE(request.address.find("has_warranty &format=xml"), std::string::npos);
}

TEST(ApiRequestBuilder, SignatureCoversTheGbkBytesOfTheText) {
  const auto request = fixed_builder(at(2026, 12, 13, 14, 5, 9))
                           .build(ApiRequestBuilder::item_get_call("7", "应用", "密钥"));
  // printf '%s' '<signed text>' | iconv -f UTF-8 -t GBK | md5sum
  EXPECT_EQ(request.sign, "29B1DA5674C859B69B5AB20532DEBD5B");
}

TEST(ApiRequestBuilder, SignIsThirtyTwoUpperCaseHexDigitsWithTheRealClock) {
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
  support::LocalDateTime at;
  const char* text;
};

class ApiTimestamp : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(ApiTimestamp, PadsEveryFieldButTheYearToTwoDigits) {
  EXPECT_EQ(api_timestamp(GetParam().at), GetParam().text);
}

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

class ApiRequestEmptyCredential : public ::testing::TestWithParam<EmptyCredentialCase> {};

TEST_P(ApiRequestEmptyCredential, BuildsNoAddress) {
  const auto builder = fixed_builder(at(2013, 9, 2, 4, 7, 23));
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
  const ApiRequestBuilder builder("gw", [&calls] {
    ++calls;
    return at(2013, 9, 2, 4, 7, calls);
  });
  ApiCall call;
  call.key = "k";
  call.secret = "s";
  call.session = "sess";
  call.method = "taobao.items.get";
  call.parameters = {{"q", "a b"}, {"Zeta", "1"}, {"empty", ""}};
  call.extra = ApiParameter{"_extra", "x"};

  const SignedRequest first = builder.build(call);
  EXPECT_EQ(first.signed_text,
            "sZeta1_extraxapp_keykformatxmlmethodtaobao.items.getqa b"
            "sessionsesssign_methodmd5timestamp2013-09-02 04:07:01v2.0s");
  EXPECT_EQ(first.address,
            "http://gw/router/rest?Zeta=1&_extra=x&app_key=k&format=xml"
            "&method=taobao.items.get&q=a b&session=sess&sign_method=md5"
            "&timestamp=2013-09-02 04:07:01&v=2.0&sign=" +
                api_sign(first.signed_text));

  call.format = "json";
  call.sign_method = "hmac";
  const SignedRequest second = builder.build(call);
  EXPECT_NE(second.signed_text.find("formatjson"), std::string::npos);
  EXPECT_NE(second.signed_text.find("sign_methodhmac"), std::string::npos);
  EXPECT_NE(second.signed_text.find("timestamp2013-09-02 04:07:02"), std::string::npos)
      << "the clock is read anew for every address";
}

}  // namespace
}  // namespace zantiro::openplatform
