#pragma once
// The GBK side of the codec, one source file per platform: iconv on POSIX,
// code page 936 on Windows. Both follow the rules below for what cannot
// convert, so a package is the same bytes on either system.

#include <cstddef>
#include <string>
#include <string_view>

namespace zantiro::text::detail {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kUnencodable = "?";

inline bool is_gbk_lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool is_gbk_trail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// How many input bytes one unconvertible spot covers, and what stands in for it.
struct Skip {
  std::size_t bytes;
  std::string_view substitute;
};

// `rest` starts at a spot that does not decode.
Skip skip_bad_gbk(std::string_view rest);
// `rest` starts at a character GBK cannot hold, or at bytes that are not UTF-8.
Skip skip_bad_utf8(std::string_view rest);

// Bad spots become the substitutes above; `unmappable` (if given) counts the
// "?" written for them.
std::string convert_gbk_to_utf8(std::string_view gbk);
std::string convert_utf8_to_gbk(std::string_view utf8, int* unmappable);

}  // namespace zantiro::text::detail
