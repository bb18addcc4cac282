// The GBK side of the codec through Windows' code page 936. The system's
// tables are read once into our own, which then refuse what the C library's
// CP936 refuses (Windows maps the user-defined areas and 0xFF to the private
// use area), so a package written here is the same bytes as one from Linux.

#include <array>
#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "text/gbk_conversion.h"
#include "text/text_codec.h"

namespace zantiro::text::detail {
namespace {

constexpr unsigned kCodePage = 936;
constexpr std::size_t kTrails = 0xFF - 0x40;  // trail 0x40..0xFE as an index

bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

struct Tables {
  // Two-byte codes: 0 where the code has no character.
  std::array<char16_t, 0x7E * kTrails> decode{};
  // Characters of the basic plane: 0 where GBK has none; a value below 0x100
  // is one byte, else lead << 8 | trail.
  std::array<std::uint16_t, 0x10000> encode{};
  char16_t byte80 = 0;  // the one single byte above ASCII: the euro sign
};

char16_t system_decode(const char* bytes, int size) {
  wchar_t wide[2] = {};
  const int n = ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, size, wide, 2);
  if (n != 1 || is_private_use(wide[0]) || wide[0] == 0xFFFD) return 0;
  return static_cast<char16_t>(wide[0]);
}

Tables make_tables() {
  Tables t;
  const char euro = '\x80';
  t.byte80 = system_decode(&euro, 1);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      t.decode[(lead - 0x81) * kTrails + (trail - 0x40)] = system_decode(pair, 2);
    }
  }
  // The way back: the code Windows writes for each character, kept only when
  // it reads back as that character (no best-fit guesses).
  for (unsigned c = 0x80; c <= 0xFFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || is_private_use(c)) continue;
    const wchar_t wide = static_cast<wchar_t>(c);
    char bytes[2] = {};
    BOOL defaulted = FALSE;
    const int n = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, 2, nullptr,
                                        &defaulted);
    if (n <= 0 || defaulted) continue;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (n == 1 && b0 == 0x80 && t.byte80 == c) {
      t.encode[c] = 0x80;
    } else if (n == 2 && is_gbk_lead(b0) && is_gbk_trail(static_cast<unsigned char>(bytes[1]))) {
      const auto b1 = static_cast<unsigned char>(bytes[1]);
      if (t.decode[(b0 - 0x81) * kTrails + (b1 - 0x40)] == c) {
        t.encode[c] = static_cast<std::uint16_t>(b0 << 8 | b1);
      }
    }
  }
  return t;
}

const Tables& tables() {
  static const Tables built = make_tables();
  return built;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code point of a well-formed sequence of `len` bytes.
char32_t code_point(std::string_view s, std::size_t len) {
  const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  switch (len) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
    case 3: return (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    default: return (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
  }
}

}  // namespace

std::string convert_gbk_to_utf8(std::string_view gbk) {
  const Tables& t = tables();
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  std::size_t pos = 0;
  while (pos < gbk.size()) {
    const auto b0 = static_cast<unsigned char>(gbk[pos]);
    char16_t c = 0;
    std::size_t used = 1;
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++pos;
      continue;
    }
    if (b0 == 0x80) {
      c = t.byte80;
    } else if (is_gbk_lead(b0) && pos + 1 < gbk.size() &&
               is_gbk_trail(static_cast<unsigned char>(gbk[pos + 1]))) {
      c = t.decode[(b0 - 0x81) * kTrails + (static_cast<unsigned char>(gbk[pos + 1]) - 0x40)];
      used = 2;
    }
    if (c != 0) {
      append_utf8(out, c);
      pos += used;
    } else {
      const Skip skip = skip_bad_gbk(gbk.substr(pos));
      out.append(skip.substitute);
      pos += skip.bytes;
    }
  }
  return out;
}

std::string convert_utf8_to_gbk(std::string_view utf8, int* unmappable) {
  const Tables& t = tables();
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::string_view rest = utf8.substr(pos);
    const std::size_t len = utf8_sequence_length(rest);
    const char32_t c = len == 0 ? 0 : code_point(rest, len);
    const std::uint16_t code = len == 0 ? 0 : c < 0x80 ? static_cast<std::uint16_t>(c) : c <= 0xFFFF ? t.encode[c] : 0;
    if (len == 1) {
      out.push_back(static_cast<char>(c));
    } else if (code >= 0x100) {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    } else if (code != 0) {
      out.push_back(static_cast<char>(code));
    } else {
      const Skip skip = skip_bad_utf8(rest);
      out.append(skip.substitute);
      if (unmappable != nullptr) ++*unmappable;
      pos += skip.bytes;
      continue;
    }
    pos += len;
  }
  return out;
}

}  // namespace zantiro::text::detail
