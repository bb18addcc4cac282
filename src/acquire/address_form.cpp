#include "acquire/address_form.h"

#include <cctype>

#include "text/text_helpers.h"

namespace zantiro::acquire {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kSchemeEnd = "://";

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         text::equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The length of a leading "name://" (RFC 3986 scheme characters), or 0. A
// "host:port" has no "//" after its colon, so it is no scheme.
std::size_t scheme_length(std::string_view address) {
  if (address.empty() || std::isalpha(static_cast<unsigned char>(address.front())) == 0) return 0;
  std::size_t i = 1;
  while (i < address.size()) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') break;
    ++i;
  }
  return address.substr(i, kSchemeEnd.size()) == kSchemeEnd ? i + kSchemeEnd.size() : 0;
}

}  // namespace

std::string usable_address(std::string_view typed) {
  const std::string_view trimmed = text::trim(typed);
  std::string address;
  if (starts_with_folded(trimmed, kHttp)) {
    address = std::string(trimmed);
  } else if (starts_with_folded(trimmed, kHttps)) {
    // The marketplace answers both; the recognition and its host cut work
    // on the plain form.
    address = std::string(kHttp) + std::string(trimmed.substr(kHttps.size()));
  } else if (scheme_length(trimmed) != 0) {
    return std::string(trimmed);
  } else if (trimmed.starts_with("//")) {
    address = "http:" + std::string(trimmed);
  } else if (trimmed.empty()) {
    return {};
  } else {
    address = std::string(kHttp) + std::string(trimmed);
  }
  const std::size_t host_end = address.find_first_of("/?#", kHttp.size());
  if (host_end == std::string::npos) {
    address += '/';
  } else if (address[host_end] != '/') {
    address.insert(host_end, 1, '/');
  }
  return address;
}

}  // namespace zantiro::acquire
