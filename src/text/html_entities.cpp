/*
 * Decodes HTML character references in one left-to-right pass. Each "&" is paired with the nearest
 * following ";", and the text between is looked up in a short table of names or read as a decimal
 * or "x" hexadecimal number, then appended as UTF-8. Anything that fails is copied as written, and
 * the scan resumes one byte past that "&".
 */
#include "text/html_entities.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace zantiro::text {

namespace {

// These are checked before the numeric forms, so "#39" is answered from here. "nbsp" gives a plain
// space, as "&#160;" does through append_utf8.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNamed = {{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"#39", "'"},
}};

// The longest reference we read, "#x10FFFF" and the like, without "&" and ";".
constexpr std::size_t kLongestReference = 10;

// Reads the digits after "#", in hex when they start with "x" or "X" ("x41" gives 65), and leading
// zeros are allowed. Stopping as soon as the value passes 0x10FFFF also keeps the uint32 from
// overflowing, since any value under that limit times 16 plus 15 still fits.
std::optional<std::uint32_t> code_point(std::string_view number) {
  if (number.empty()) return std::nullopt;
  int base = 10;
  if (number.front() == 'x' || number.front() == 'X') {
    base = 16;
    number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
  }
  std::uint32_t value = 0;
  for (const char c : number) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > 0x10FFFF) return std::nullopt;
  }
  // Zero and surrogates are not characters, so such references stay as written.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c == 0xA0) c = ' ';
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Appends what the reference `name` (between "&" and ";") stands for; false
// when it is none we know.
bool append_reference(std::string& out, std::string_view name) {
  for (const auto& [known, replacement] : kNamed) {
    if (name == known) {
      out.append(replacement);
      return true;
    }
  }
  if (!name.starts_with('#')) return false;
  const std::optional<std::uint32_t> c = code_point(name.substr(1));
  if (!c) return false;
  append_utf8(out, *c);
  return true;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    const std::size_t end = text.find(';', amp + 1);
    // The ";" is searched for across all the remaining text, but a name longer than
    // kLongestReference bytes is not read. For "&amp;lt;", the name "amp" gives "&", and the scan
    // resumes at "lt;", which has no "&" and is copied, giving "&lt;".
    if (end != std::string_view::npos && end - amp - 1 <= kLongestReference &&
        append_reference(out, text.substr(amp + 1, end - amp - 1))) {
      i = end + 1;
    } else {
      out.push_back('&');
      i = amp + 1;
    }
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

}  // namespace zantiro::text
