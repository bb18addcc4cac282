// How an address from outside goes on the wire: the forms pages and answers
// really hold (no scheme, protocol-relative, blanks, Chinese, a stray "%")
// and the ones no transfer may take.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "net/http_transport.h"

namespace zantiro::net {
namespace {

struct WireCase {
  const char* name;
  std::string address;
  std::optional<std::string> url;
};

const WireCase kCases[] = {
    {"Http", "http://img.example/a.jpg", "http://img.example/a.jpg"},
    {"HttpsUpperCase", "HTTPS://img.example/a.jpg", "https://img.example/a.jpg"},
    {"WithoutScheme", "img.example:8080/a.jpg", "http://img.example:8080/a.jpg"},
    {"ProtocolRelative", "//img.alicdn.com/bao/a.jpg", "https://img.alicdn.com/bao/a.jpg"},
    {"ProtocolRelativeWithPortAndQuery", " //127.0.0.1:8443/img/a.jpg?x=1 ",
     "https://127.0.0.1:8443/img/a.jpg?x=1"},
    {"ProtocolRelativeChinese", "//img.example/图.jpg", "https://img.example/%E5%9B%BE.jpg"},
    {"StrayPercent", "http://img.example/100%.jpg", "http://img.example/100%25.jpg"},
    {"ProtocolRelativeWithoutHost", "///a.jpg", std::nullopt},
    {"OtherScheme", "ftp://img.example/a.jpg", std::nullopt},
    {"Empty", "", std::nullopt},
};

class WireUrl : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireUrl, GivesTheAddressAsSent) {
  const WireCase& c = GetParam();
  EXPECT_EQ(wire_url(c.address), c.url);
}

INSTANTIATE_TEST_SUITE_P(Addresses, WireUrl, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::net
