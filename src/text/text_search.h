#pragma once
// Marker-based cutting of page texts and plain replacement. Texts are UTF-8;
// a match never starts inside a multi-byte character, and searches "without
// case" fold the ASCII letters A-Z only. Pure functions: no errors beyond an
// empty result, callable from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace zantiro::text {

// Byte offset of the first occurrence of `needle` in `text` at or after
// `from` that starts on a character boundary, or npos. An empty needle is
// found at `from` when `from` < text.size().
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0,
                      bool case_sensitive = true);

// The text between the first `start_marker` and the next `end_marker` after
// it, or "" when either is missing. "#引号" in a marker stands for a double
// quote. `start_position` is 1-based (the search starts at that byte, moved
// forward to a character boundary); markers compare without case unless
// `case_sensitive`.
std::string text_between(std::string_view text, std::string_view start_marker,
                         std::string_view end_marker, std::size_t start_position = 1,
                         bool case_sensitive = false);

// The text after the last occurrence of `marker` (case-sensitive), or "" when
// it does not occur or is empty: ("1/23", "/") -> "23".
std::string text_after_last(std::string_view text, std::string_view marker);

// A page body as text: zero bytes become spaces, then GBK is decoded.
std::string body_to_text(std::string_view bytes);

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`
// (case-sensitive). An empty `from` leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace zantiro::text
