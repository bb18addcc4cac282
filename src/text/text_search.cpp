/*
 * Implements marker-based searching over UTF-8 text. find_text is the core: it moves the start to
 * a character boundary and skips hits that begin on a continuation byte. replace_all uses it
 * case-sensitively, and text_between uses replace_all to turn the quote marker into a double
 * quote, then calls find_text twice. text_after_last applies the same boundary rule to a backward
 * search, and body_to_text decodes GBK page bodies.
 */
#include "text/text_search.h"

#include <algorithm>

#include "text/text_codec.h"
#include "text/text_helpers.h"

namespace zantiro::text {
namespace {

constexpr std::string_view kQuoteMarker = "#引号";

// UTF-8 continuation bytes have the form 10xxxxxx and never start a character.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool equal_folded(char a, char b) { return fold_ascii(a) == fold_ascii(b); }

// Moves a byte offset forward to the start of a character.
std::size_t to_boundary(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_continuation_byte(text[pos])) ++pos;
  // Stops at an ASCII or lead byte, or at text.size(); a start inside a three-byte character moves
  // forward by up to two bytes.
  return pos;
}

}  // namespace

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from,
                      bool case_sensitive) {
  from = to_boundary(text, from);
  // An empty text, or a start at or past the end, finds nothing, even for an empty needle.
  if (from >= text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  while (from < text.size()) {
    std::size_t pos;
    if (case_sensitive) {
      pos = text.find(needle, from);
    } else {
      const auto rest = text.substr(from);
      // equal_folded folds A-Z only, so multi-byte characters must match byte for byte.
      const auto it =
          std::search(rest.begin(), rest.end(), needle.begin(), needle.end(), equal_folded);
      pos = it == rest.end() ? std::string_view::npos
                             : from + static_cast<std::size_t>(it - rest.begin());
    }
    if (pos == std::string_view::npos) return pos;
    // Only a needle that itself starts mid-character can land here; skip such hits.
    if (!is_continuation_byte(text[pos])) return pos;
    // Resumes one byte past the rejected hit; the next hit is checked the same way.
    from = pos + 1;
  }
  return std::string_view::npos;
}

std::string text_between(std::string_view text, std::string_view start_marker,
                         std::string_view end_marker, std::size_t start_position,
                         bool case_sensitive) {
  const std::string start = replace_all(start_marker, kQuoteMarker, "\"");
  const std::string end = replace_all(end_marker, kQuoteMarker, "\"");
  // Converts the 1-based position to a 0-based offset; 0 behaves like 1.
  const std::size_t from = start_position > 0 ? start_position - 1 : 0;
  const std::size_t found = find_text(text, start, from, case_sensitive);
  if (found == std::string_view::npos) return {};
  // The end marker is searched only after the start marker, so the two cannot overlap.
  const std::string_view rest = text.substr(found + start.size());
  // An empty end marker yields "", not the whole rest of the text.
  if (end.empty()) return {};
  const std::size_t stop = find_text(rest, end, 0, case_sensitive);
  if (stop == std::string_view::npos) return {};
  return std::string(rest.substr(0, stop));
}

std::string text_after_last(std::string_view text, std::string_view marker) {
  if (marker.empty()) return {};
  std::size_t pos = text.rfind(marker);
  while (pos != std::string_view::npos && is_continuation_byte(text[pos])) {
    // The pos == 0 check stops the search before pos - 1 would wrap around.
    pos = pos == 0 ? std::string_view::npos : text.rfind(marker, pos - 1);
  }
  if (pos == std::string_view::npos) return {};
  return std::string(text.substr(pos + marker.size()));
}

std::string body_to_text(std::string_view bytes) {
  std::string cleaned(bytes);
  // Zero bytes become blanks before decoding, so the result holds no NUL.
  std::replace(cleaned.begin(), cleaned.end(), '\0', ' ');
  return gbk_to_utf8(cleaned);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    // Each search starts after the previous replacement, so hits never overlap. Replacing "aa" in
    // "aaa" changes once and keeps the last "a".
    const std::size_t hit = find_text(text, from, pos, true);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  // pos can equal text.size() after a hit at the end, which substr accepts as empty.
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

}  // namespace zantiro::text
