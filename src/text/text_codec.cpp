/*
 * Validates UTF-8 one sequence at a time and builds on that check. It supplies the skip rules that
 * both platform GBK converters apply at a bad spot, the public GBK conversions, and the choice
 * between UTF-8 and GBK for file bytes.
 */
#include "text/text_codec.h"

#include <cstddef>

#include "text/gbk_conversion.h"

namespace zantiro::text {

std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  // lo and hi bound the second byte. After E0 it must be A0 or above and after F0 it must be 90 or
  // above, which rules out overlong forms; after ED it stops at 9F, ruling out surrogates; after
  // F4 it stops at 8F, ruling out anything past U+10FFFF. So "\xED\xA0\x80" gives 0.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

namespace detail {

Skip skip_bad_gbk(std::string_view rest) {
  // Callers pass a non-empty rest, since rest[0] is read unchecked.
  const auto b0 = static_cast<unsigned char>(rest[0]);
  // A well-formed but unmapped pair is one character; otherwise only the bad
  // byte goes, so an ASCII byte after a stray lead byte survives.
  if (is_gbk_lead(b0) && rest.size() >= 2 && is_gbk_trail(static_cast<unsigned char>(rest[1]))) {
    return {2, kReplacementUtf8};
  }
  return {1, kReplacementUtf8};
}

Skip skip_bad_utf8(std::string_view rest) {
  const std::size_t len = utf8_sequence_length(rest);
  // An invalid byte costs one "?" per byte, while a valid character that GBK lacks is consumed
  // whole for a single "?".
  return {len == 0 ? 1 : len, kUnencodable};
}

}  // namespace detail

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

std::string gbk_to_utf8(std::string_view gbk) { return detail::convert_gbk_to_utf8(gbk); }

std::string utf8_to_gbk(std::string_view utf8) { return detail::convert_utf8_to_gbk(utf8, nullptr); }

int count_gbk_unmappable(std::string_view utf8) {
  // The conversion itself decides what GBK lacks, so the count always matches
  // the "?" that writing the text produces.
  int count = 0;
  detail::convert_utf8_to_gbk(utf8, &count);
  return count;
}

bool is_utf8_file_text(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return true;
  // Text with no byte above ASCII, including empty input, counts as not UTF-8 and is decoded as
  // GBK.
  bool multi_byte = false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t len = utf8_sequence_length(bytes.substr(pos));
    if (len == 0) return false;
    multi_byte = multi_byte || len > 1;
    pos += len;
  }
  return multi_byte;
}

std::string decode_file_text(std::string_view bytes) {
  if (!is_utf8_file_text(bytes)) return gbk_to_utf8(bytes);
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t len = utf8_sequence_length(bytes.substr(pos));
    // This branch is reached only after a byte order mark, because without one is_utf8_file_text
    // has already required every sequence to be valid.
    if (len == 0) {
      text += detail::kReplacementUtf8;
      ++pos;
    } else {
      text.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return text;
}

}  // namespace zantiro::text
