#pragma once
// Reads the answer of the sandbox's /_diag/echo route: the request line parts,
// the request headers and the body as the server received them.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zantiro::testing {

struct EchoedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool parsed = false;

  // Every value of the header `name` (ASCII case-insensitive), in order.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        out.push_back(v);
      }
    }
    return out;
  }
  // The one value of `name`; "<absent>" or "<repeated>" otherwise.
  std::string header(std::string_view name) const {
    const auto all = values(name);
    if (all.empty()) return "<absent>";
    if (all.size() > 1) return "<repeated>";
    return all.front();
  }
};

inline EchoedRequest parse_echo(std::string_view text) {
  EchoedRequest echo;
  const auto body_at = text.find("\nBODY ");
  if (!text.starts_with("METHOD ") || body_at == std::string_view::npos || !text.ends_with("\n")) {
    return echo;
  }
  echo.body = std::string(text.substr(body_at + 6, text.size() - body_at - 7));
  std::string_view head = text.substr(0, body_at + 1);
  while (!head.empty()) {
    const auto end = head.find('\n');
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 1);
    if (line.starts_with("METHOD ")) {
      echo.method = line.substr(7);
    } else if (line.starts_with("TARGET ")) {
      echo.target = line.substr(7);
    } else if (line.starts_with("HEADER ")) {
      const std::string_view header = line.substr(7);
      const auto colon = header.find(": ");
      if (colon == std::string_view::npos) return echo;
      echo.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
    }
  }
  echo.parsed = true;
  return echo;
}

}  // namespace zantiro::testing
