#pragma once
// The open-platform gateway of the sandbox (/router/rest): checks the md5
// signature of each request with its own code and answers taobao.item.get
// in the platform's XML shape, or with the platform's error answer. Also
// serves the credential document. Any thread may call it: the only state that
// changes (the ban's start and the calls per credential, for the platform's
// limits) is kept under a lock. Never throws: a bad request is an error answer.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market.h"
#include "pictures.h"
#include "sandbox_options.h"

namespace zantiro::sandbox {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Splits a raw query at "&" and "=" and undoes %XX escapes in names and values.
QueryParams parse_query(std::string_view raw_query);
// The signature a request with these parameters must carry: parameters sorted
// by name (byte order), empty names or values and "sign" left out, names and
// values joined without separators, the secret on both ends, MD5 over those
// bytes (taken as GBK), upper-case hex.
std::string request_signature(const QueryParams& params, std::string_view secret);

class Gateway {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `now` times the ban (--ban-seconds); tests pass their own.
  Gateway(const Market& market, const SandboxOptions& options,
          Clock now = std::chrono::steady_clock::now);

  // The whole XML answer (UTF-8) for a /router/rest query; `tls_port` (0:
  // none) is where scheme-less picture addresses point.
  std::string answer(std::string_view raw_query, int port, int tls_port = 0);
  // One "KEY COUNT" line per credential of the document (in its order, each
  // key once): the signed taobao.item.get calls made with it, whatever their
  // answer. `reset` starts counting afresh (the daily quota too).
  std::string credential_calls(bool reset);
  // The credential document (GBK XML).
  std::string credential_document() const;

  // An error answer in the platform's shape.
  static std::string error_answer(int code, std::string_view msg, std::string_view sub_code,
                                  std::string_view sub_msg);
  static std::string item_answer(const Item& item, int port);
  static std::string item_answer(const Item& item, const PictureAddressing& pictures);
  // The same answer laid out as the platform's test environment served it:
  // one element per line, one blank of indentation per level, and every leaf
  // value on a line of its own between its tags (`<price>\n   2.00\n  </price>`).
  // The values themselves are unchanged.
  static std::string pretty(std::string_view compact);

 private:
  std::string compact_answer(std::string_view raw_query, int port, int tls_port);
  // The platform's limit answer for an item call with `key`, or "" to go on.
  std::string limit_answer(const std::string& key);

  const Market& market_;
  const SandboxOptions& options_;
  const Clock now_;
  std::mutex limits_mutex_;
  std::optional<std::chrono::steady_clock::time_point> first_call_;
  std::map<std::string, long> calls_;  // by app key
};

}  // namespace zantiro::sandbox
