#pragma once
// The open-platform gateway of the sandbox (/router/rest): checks the md5
// signature of each request with its own code and answers taobao.item.get
// in the platform's XML shape, or with the platform's error answer. Also
// serves the credential document. Read-only after construction; any thread
// may call it. Never throws: a bad request is an error answer.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market.h"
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
  Gateway(const Market& market, const SandboxOptions& options);

  // The whole XML answer (UTF-8) for a /router/rest query.
  std::string answer(std::string_view raw_query, int port) const;
  // The credential document (GBK XML).
  std::string credential_document() const;

  // An error answer in the platform's shape.
  static std::string error_answer(int code, std::string_view msg, std::string_view sub_code,
                                  std::string_view sub_msg);
  static std::string item_answer(const Item& item, int port);
  // The same answer laid out as the platform's test environment served it:
  // one element per line, one blank of indentation per level, and every leaf
  // value on a line of its own between its tags (`<price>\n   2.00\n  </price>`).
  // The values themselves are unchanged.
  static std::string pretty(std::string_view compact);

 private:
  std::string compact_answer(std::string_view raw_query, int port) const;

  const Market& market_;
  const SandboxOptions& options_;
};

}  // namespace zantiro::sandbox
