#pragma once
// Small text and time functions shared across the core: trims, ASCII folding,
// MD5 names, Unix-style stamps, the log's date stamp and percent-encoding.
// Texts are UTF-8; digests and encodings work on their GBK bytes. Nothing here
// throws or keeps state, and every function may be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace zantiro::text {

// One reading of the local wall clock, as the user's calendar shows it.
struct LocalDateTime {
  int year = 1970;
  int month = 1;        // 1..12
  int day = 1;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..60
  int millisecond = 0;  // 0..999
};

// Reads the local clock once (localtime_r, so safe from any thread).
LocalDateTime local_now();

// What trim() takes off by default: blank, tab, CR and LF.
inline constexpr std::string_view kLineSpace = " \t\r\n";

// `text` without the leading and trailing bytes that occur in `blanks`.
std::string_view trim(std::string_view text, std::string_view blanks = kLineSpace);

// UTF-8 `text` without leading and trailing ASCII blanks and full-width
// spaces (U+3000); tabs and line breaks stay.
std::string_view trim_wide_blanks(std::string_view text);

// A-Z become a-z; every other byte (GBK and UTF-8 bytes included) is kept.
char fold_ascii(char c);

// Whether `a` and `b` are the same text when A-Z are folded (UTF-8 safe: no
// byte of a multi-byte character is an ASCII letter).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` without CR and LF, so a value from outside cannot start a line (or a
// header) of its own.
std::string single_line(std::string_view text);

// MD5 over `bytes` as it stands, 32 hex digits (upper-case when `upper_case`);
// "" in the unlikely case the digest cannot be made.
std::string md5_hex(std::string_view bytes, bool upper_case = false);

// MD5 over the GBK bytes of `text` as 32 lower-case hex digits, or with
// `short_form` only digits 9..24 (16 digits).
std::string Md5Hex(std::string_view text, bool short_form);

// Whole seconds since the local date-time 1970-01-01 08:00:00 (equal to Unix
// time on a UTC+8 clock; no time zone is read). In milliseconds unless
// `in_seconds`: seconds * 1000 + the current millisecond.
std::string UnixTimeText(bool in_seconds = false);
std::string UnixTimeText(const LocalDateTime& at, bool in_seconds = false);

// The operation log's stamp, e.g. "2013年9月2日4时7分23秒": the date, then the
// time down to its last non-zero field ("…日4时", "…日4时7分"), midnight shows
// the date alone.
std::string date_time_text();
std::string date_time_text(const LocalDateTime& at);

// A text's leading decimal number, read the way C's strtod reads one: all
// leading whitespace (blank, tab, CR, LF, VT, FF) skipped, then the longest
// numeric start (sign, digits, point, exponent). 0 when the text does not
// begin with a number, and for infinities and NaN.
double leading_number(std::string_view text);

// Every GBK byte of `utf8_text` as "%XX" (upper-case hex): "中" -> "%D6%D0".
std::string PercentEncodeBytes(std::string_view utf8_text);

}  // namespace zantiro::text
