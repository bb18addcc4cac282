#pragma once
// The one place where GBK (code page 936) meets the UTF-8 used inside the
// program. Conversions never throw: invalid input decodes with U+FFFD, and
// characters GBK cannot hold encode as "?". Safe from any thread (each call
// uses its own iconv handle, or a per-thread cached one).

#include <cstddef>
#include <string>
#include <string_view>

namespace zantiro::text {

std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);
// How many "?" utf8_to_gbk(utf8) writes for characters GBK cannot hold
// (emoji, rare characters) and for bytes that are not UTF-8.
int count_gbk_unmappable(std::string_view utf8);

// A list or settings file as another editor may have saved it: one that
// starts with a UTF-8 byte-order mark, or that is valid UTF-8 and holds at
// least one multi-byte sequence, is UTF-8; any other is GBK, our own format.
bool is_utf8_file_text(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 if it is
// not one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view s);

// The UTF-8 text of such a file's bytes: the mark removed, invalid UTF-8
// after a mark replaced by U+FFFD, GBK converted.
std::string decode_file_text(std::string_view bytes);

}  // namespace zantiro::text
