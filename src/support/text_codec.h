#pragma once
// The one place where GBK (code page 936) meets the UTF-8 used inside the
// program. Conversions never throw: invalid input decodes with U+FFFD, and
// characters GBK cannot hold encode as "?". Safe from any thread (each call
// uses its own iconv handle, or a per-thread cached one).

#include <string>
#include <string_view>

namespace zantiro::support {

std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);

}  // namespace zantiro::support
