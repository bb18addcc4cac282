/*
 * Implements the shared text and time helpers: one clock reading with calendar arithmetic,
 * byte-level trims and ASCII folding, MD5 and percent-encoding over GBK bytes, and a strtod-like
 * number reader. local_now is the only place the clock is read. UnixTimeText and date_time_text
 * each have a no-argument form that reads the clock and a form that formats a given LocalDateTime,
 * so the formatting can be driven by fixed values. Md5Hex and PercentEncodeBytes first pass the
 * text through utf8_to_gbk, so characters GBK cannot hold contribute their "?" byte.
 */
#include "text/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include <openssl/evp.h>

#include "text/text_codec.h"

namespace zantiro::text {
namespace {

// Indexed by a 4-bit value 0..15, so the terminating NUL at index 16 is never read.
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is shifted to start in March, which puts the leap day at its end. For example,
  // 1970-01-01 becomes y=1969, era 4, yoe 369, doy (153*10+2)/5 = 306, doe 134685+92-3+306 =
  // 135080, and the result is 584388+135080-719468 = 0.
  y -= m <= 2 ? 1 : 0;
  // Floor division by 400: negative years land in the era below instead of truncating toward zero,
  // which keeps yoe in 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1, in the range 0..365.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

LocalDateTime local_now() {
  timespec now{};
  // Seconds and nanoseconds come from the same reading, so the millisecond belongs to the calendar
  // fields below.
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  localtime_r(&now.tv_sec, &parts);
  LocalDateTime at;
  at.year = parts.tm_year + 1900;
  at.month = parts.tm_mon + 1;
  at.day = parts.tm_mday;
  at.hour = parts.tm_hour;
  at.minute = parts.tm_min;
  at.second = parts.tm_sec;
  // Truncates, so 999.9 ms gives 999; the value stays in 0..999.
  at.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return at;
}

std::string_view trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  // All bytes are blanks, or the text is empty: returns an empty view rather than calling substr
  // with npos.
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot be npos once first exists. For example, "  ab " gives first 2 and last
  // 3, so the length is 2.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view trim_wide_blanks(std::string_view text) {
  constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";
  // Loops so that any mix of blanks and U+3000 is removed. The view is only narrowed and never
  // copied.
  for (;;) {
    if (text.starts_with(' ')) {
      text.remove_prefix(1);
    } else if (text.starts_with(kFullWidthSpace)) {
      text.remove_prefix(kFullWidthSpace.size());
    } else {
      break;
    }
  }
  for (;;) {
    if (text.ends_with(' ')) {
      text.remove_suffix(1);
    } else if (text.ends_with(kFullWidthSpace)) {
      text.remove_suffix(kFullWidthSpace.size());
    } else {
      break;
    }
  }
  return text;
}

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The size check comes first because this form of std::equal reads a.size() elements of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_ascii(x) == fold_ascii(y);
         });
}

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The bytes are dropped rather than replaced, so "a\r\nb" becomes "ab".
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

std::string md5_hex(std::string_view bytes, bool upper_case) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success. The 16-byte check guarantees the 32 digits that Md5Hex's
  // substr(8, 16) relies on.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
      length != 16) {
    return {};
  }
  const char* digits = upper_case ? kUpperHex : kLowerHex;
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0xD6 gives 'd' then '6', or "D6" in upper case.
    hex.push_back(digits[digest[i] >> 4]);
    hex.push_back(digits[digest[i] & 0x0F]);
  }
  return hex;
}

std::string Md5Hex(std::string_view text, bool short_form) {
  const std::string hex = md5_hex(utf8_to_gbk(text));
  // Digits 9..24 are offset 8, length 16. The empty check keeps substr(8) from throwing on the
  // failure result "".
  return short_form && !hex.empty() ? hex.substr(8, 16) : hex;
}

std::string UnixTimeText(bool in_seconds) { return UnixTimeText(local_now(), in_seconds); }

std::string UnixTimeText(const LocalDateTime& at, bool in_seconds) {
  // The local wall clock is read as if it were UTC+8, which is what the names
  // built from this stamp have always assumed.
  const std::int64_t days =
      days_from_civil(at.year, static_cast<unsigned>(at.month), static_cast<unsigned>(at.day));
  // Example: 1970-01-01 08:00:00 gives 0 + 28800 - 28800 = 0; earlier times give negative stamps.
  const std::int64_t seconds =
      days * 86400 + at.hour * 3600 + at.minute * 60 + at.second - 8 * 3600;
  if (in_seconds) return std::to_string(seconds);
  // For example, a seconds value of 5 with 250 ms gives "5250".
  return std::to_string(seconds * 1000 + at.millisecond);
}

std::string date_time_text() { return date_time_text(local_now()); }

std::string date_time_text(const LocalDateTime& at) {
  std::string text = std::to_string(at.year) + "年" + std::to_string(at.month) + "月" +
                     std::to_string(at.day) + "日";
  // Picks the last non-zero field: 4:07:00 shows hour and minute, 4:00:23 shows "4时0分23秒", and
  // 0:00:00 shows the date alone.
  if (at.second != 0) {
    text += std::to_string(at.hour) + "时" + std::to_string(at.minute) + "分" +
            std::to_string(at.second) + "秒";
  } else if (at.minute != 0) {
    text += std::to_string(at.hour) + "时" + std::to_string(at.minute) + "分";
  } else if (at.hour != 0) {
    text += std::to_string(at.hour) + "时";
  }
  return text;
}

double leading_number(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t start = pos;
  // digits counts both sides of the point, so "." or "-" alone yields 0 while ".5" and "5." are
  // accepted.
  std::size_t digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) return 0;
  // An exponent is taken only when a digit follows its optional sign. In "1e" or "1e+" the number
  // ends at the 'e'.
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t exponent = pos + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (exponent < text.size() && is_digit(text[exponent])) {
      pos = exponent;
      while (pos < text.size() && is_digit(text[pos])) ++pos;
    }
  }
  // The sign was taken off above: from_chars accepts no leading '+'.
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + pos, value);
  // Range errors, such as "1e999", return 0 instead of a huge value.
  if (error != std::errc() || !std::isfinite(value)) return 0;
  (void)end;
  return negative ? -value : value;
}

std::string PercentEncodeBytes(std::string_view utf8_text) {
  // Converts first so the escapes are GBK bytes. An unmappable character becomes "%3F".
  const std::string bytes = utf8_to_gbk(utf8_text);
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kUpperHex[b >> 4]);
    out.push_back(kUpperHex[b & 0x0F]);
  }
  return out;
}

}  // namespace zantiro::text
