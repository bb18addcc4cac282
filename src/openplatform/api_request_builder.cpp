/*
 * Turns an ApiCall into a signed REST address. The call's own parameters and the system ones are
 * sorted by name, and pairs with an empty name or value are dropped. The signature is the MD5 of
 * the GBK bytes of the secret, each name and raw value in that order, and the secret again. The
 * query carries the same sorted pairs percent-encoded, with the sign appended last. The clock is
 * read once per build, so one address has one timestamp.
 */
#include "openplatform/api_request_builder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "text/text_codec.h"
#include "text/text_helpers.h"

namespace zantiro::openplatform {
namespace {

std::string two_digits(int value) {
  std::array<char, 16> buffer{};
  // The %02d format pads 0..9 to two digits, so 4 gives "04"; the 16-byte buffer holds any int.
  std::snprintf(buffer.data(), buffer.size(), "%02d", value);
  return buffer.data();
}

// Every byte but the unreserved characters of RFC 3986 becomes %XX, so a
// value holding "&", "=", "#", "+" or a space can never split or end the query.
std::string query_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // Writes the high nibble first, so a space (0x20) becomes "%20" and "&" becomes "%26".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace

std::string api_timestamp(const text::LocalDateTime& at) {
  return std::to_string(at.year) + "-" + two_digits(at.month) + "-" + two_digits(at.day) + " " +
         two_digits(at.hour) + ":" + two_digits(at.minute) + ":" + two_digits(at.second);
}

std::string api_sign(std::string_view signed_text) {
  return text::md5_hex(text::utf8_to_gbk(signed_text), true);
}

ApiRequestBuilder::ApiRequestBuilder(std::string gateway_host, Clock clock)
    : gateway_host_(std::move(gateway_host)), clock_(std::move(clock)) {}

ApiCall ApiRequestBuilder::item_get_call(std::string_view item_id, std::string_view key,
                                         std::string_view secret) {
  ApiCall call;
  call.key = std::string(key);
  call.secret = std::string(secret);
  call.method = "taobao.item.get";
  call.parameters = {{"fields", std::string(kItemGetFields)}, {"num_iid", std::string(item_id)}};
  return call;
}

std::string ApiRequestBuilder::operator()(std::string_view item_id, std::string_view key,
                                          std::string_view secret) const {
  return build(item_get_call(item_id, key, secret)).address;
}

SignedRequest ApiRequestBuilder::build(const ApiCall& call) const {
  SignedRequest request;
  // Returns before the clock is read, so an empty key or secret yields an all-empty SignedRequest.
  if (call.key.empty() || call.secret.empty()) return request;

  // Works on a copy, so the caller's call is left unchanged. The extra pair joins before the
  // system parameters, though the sort decides the final order.
  std::vector<ApiParameter> parameters = call.parameters;
  if (call.extra) parameters.push_back(*call.extra);
  parameters.push_back({"app_key", call.key});
  parameters.push_back({"format", call.format.empty() ? "xml" : call.format});
  parameters.push_back({"sign_method", call.sign_method.empty() ? "md5" : call.sign_method});
  parameters.push_back({"v", "2.0"});
  parameters.push_back({"method", call.method});
  parameters.push_back({"session", call.session});
  // A given clock replaces local time, which makes the timestamp, and so the sign, repeatable for
  // equal inputs.
  const text::LocalDateTime now = clock_ ? clock_() : text::local_now();
  parameters.push_back({"timestamp", api_timestamp(now)});

  // std::string compares as unsigned bytes (char_traits<char>::compare), which
  // is the order the platform sorts by.
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const ApiParameter& a, const ApiParameter& b) { return a.name < b.name; });
  // Erased after the sort, so empty pairs such as a blank session appear in neither the signed
  // text nor the query; stable sorting keeps equal names in the order they were pushed.
  std::erase_if(parameters,
                [](const ApiParameter& p) { return p.name.empty() || p.value.empty(); });

  request.signed_text = call.secret;
  std::string query;
  for (const ApiParameter& parameter : parameters) {
    request.signed_text += parameter.name;
    request.signed_text += parameter.value;
    if (!query.empty()) query += '&';
    // The signature covers the raw values, as the platform's SDKs sign them.
    query += query_escape(parameter.name);
    query += '=';
    query += query_escape(parameter.value);
  }
  request.signed_text += call.secret;
  request.sign = api_sign(request.signed_text);
  // gateway_host_ is inserted as it stands, without escaping.
  request.address = "http://" + gateway_host_ + "/router/rest?" + query + "&sign=" + request.sign;
  request.parameters = std::move(parameters);
  return request;
}

}  // namespace zantiro::openplatform
