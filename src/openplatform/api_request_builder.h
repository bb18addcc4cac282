#pragma once
// Builds the signed address of an open-platform REST call: `taobao.item.get`
// for one item and one application credential, and the general form behind
// it. Values stand raw in the signed text; in the address every name and
// value is percent-encoded (UTF-8 bytes, RFC 3986 unreserved characters
// kept), so no value can break the query.
//
// Errors: none thrown; an empty key or secret gives "" (no request is built).
// Threads: a builder is immutable after construction; any thread may call it
// at any time (the clock function must then be thread-safe too).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_helpers.h"

namespace zantiro::openplatform {

struct ApiParameter {
  std::string name;
  std::string value;

  bool operator==(const ApiParameter&) const = default;
};

// The field list the item call asks for, repeated names and trailing space
// included: the platform accepts it so and the signature covers it as it is.
inline constexpr std::string_view kItemGetFields =
    "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,"
    "input_str,input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,"
    "outer_id,approve_status,has_discount,has_invoice,has_warranty,has_showcase,"
    "valid_thru,list_time,modified,delist_time,postage_id,location,freight_payer,"
    "post_fee,express_fee,ems_fee,has_warranty ";

// One call in its general form. Empty format / sign method mean "xml" / "md5".
struct ApiCall {
  std::string key;
  std::string secret;
  std::string session;
  std::string format;
  std::string sign_method;
  std::string method;
  std::vector<ApiParameter> parameters;
  std::optional<ApiParameter> extra;  // appended to `parameters` when given
};

// Everything a built call consists of; all empty when key or secret is empty.
struct SignedRequest {
  std::vector<ApiParameter> parameters;  // sorted, empty pairs dropped
  std::string signed_text;               // secret + name value ... + secret
  std::string sign;                      // 32 upper-case hex digits
  std::string address;                   // http://gateway/router/rest?...&sign=..., encoded
};

// "2013-09-02 04:07:23": month, day, hour, minute, second with two digits.
std::string api_timestamp(const text::LocalDateTime& at);

// MD5 over the GBK bytes of `signed_text`, 32 upper-case hex digits.
std::string api_sign(std::string_view signed_text);

class ApiRequestBuilder {
 public:
  using Clock = std::function<text::LocalDateTime()>;

  // `gateway_host` is host[:port] (model::Endpoints::gateway). Without a
  // clock the local wall clock is read, once per built address.
  explicit ApiRequestBuilder(std::string gateway_host, Clock clock = {});

  // The complete signed `taobao.item.get` address, or "" for an empty key or
  // secret.
  std::string operator()(std::string_view item_id, std::string_view key,
                         std::string_view secret) const;

  // The general form; build(call).address is what operator() returns for the
  // item call.
  SignedRequest build(const ApiCall& call) const;

  // The item call as build() receives it.
  static ApiCall item_get_call(std::string_view item_id, std::string_view key,
                               std::string_view secret);

 private:
  std::string gateway_host_;
  Clock clock_;
};

}  // namespace zantiro::openplatform
