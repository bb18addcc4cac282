/*
 * Finds web addresses in dropped text. split_dropped_addresses reads the text line by line and
 * skips lines whose first non-blank character is '#'. It cuts each remaining line into pieces at
 * ASCII blanks and the full-width separators. From each piece it drops anything before an http or
 * https scheme, peels off wrapping punctuation, and keeps the piece if looks_like_address accepts
 * it. looks_like_address removes the scheme, takes the authority before the first '/', '?' or '#',
 * checks an optional port and then checks the host.
 */
#include "ui/logic/dropped_addresses.h"

#include <array>
#include <cctype>

namespace zantiro::ui {
namespace {

// Full-width separators people type between links: the ideographic space,
// comma, enumeration comma and semicolon.
constexpr std::array<std::string_view, 4> kWideSeparators = {"\u3000", "\uff0c", "\u3001",
                                                             "\uff1b"};
// Punctuation that closes a sentence or wraps a link but never ends one.
constexpr std::array<std::string_view, 4> kWideClosers = {"\u3002", "\uff09", "\u300b", "\u201d"};
// strip_wrapping removes these only from a piece's front and the closers only from its back, which
// is why the quotes appear in both sets.
constexpr std::string_view kAsciiOpeners = "(<[{\"'";
constexpr std::string_view kAsciiClosers = ".,;:!?)>]}\"'";

bool is_ascii_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // `prefix` must already be lower case, because only `text` is folded.
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Where "http://" or "https://" starts in `piece`, or npos.
std::size_t scheme_position(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const std::string_view rest = piece.substr(i);
    if (starts_with_nocase(rest, "http://") || starts_with_nocase(rest, "https://")) return i;
  }
  return std::string_view::npos;
}

std::string_view strip_wrapping(std::string_view piece) {
  bool changed = true;
  // The loop repeats until a pass removes nothing, so "(<a.com>)." loses all five wrapping
  // characters and leaves "a.com". Each pass tries the opener, then the ASCII closer, then the
  // wide closers.
  while (changed && !piece.empty()) {
    changed = false;
    if (kAsciiOpeners.find(piece.front()) != std::string_view::npos) {
      piece.remove_prefix(1);
      changed = true;
      continue;
    }
    if (kAsciiClosers.find(piece.back()) != std::string_view::npos) {
      piece.remove_suffix(1);
      changed = true;
      continue;
    }
    for (std::string_view closer : kWideClosers) {
      if (piece.ends_with(closer)) {
        piece.remove_suffix(closer.size());
        changed = true;
        break;
      }
    }
  }
  return piece;
}

bool valid_port(std::string_view port) {
  // Only the digit count is checked. "8080" and "99999" pass, while "" and "80a" fail.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Labels of letters, digits and hyphens joined by dots, none empty. A host
// written without a scheme needs a dot and a last label that holds a letter,
// so "1.5" or "v2.0" in a sentence are not taken for hosts.
bool valid_host(std::string_view host, bool with_scheme) {
  if (host.empty()) return false;
  std::size_t label_start = 0;
  bool label_has_letter = false;
  // The loop runs one step past the end so that the last label is closed like the others. An empty
  // label, from a leading, doubled or trailing dot, fails at once.
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      if (i == label_start) return false;
      if (i == host.size()) break;
      label_start = i + 1;
      label_has_letter = false;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (std::isalpha(c)) {
      label_has_letter = true;
    } else if (!std::isdigit(c) && c != '-') {
      return false;
    }
  }
  // At this point label_has_letter describes only the last label. Without a scheme, "a.1" fails
  // and "1.a" passes.
  return with_scheme || (host.find('.') != std::string_view::npos && label_has_letter);
}

// Calls `take` with every piece of `line` between separators.
template <typename Take>
void for_each_piece(std::string_view line, Take take) {
  std::size_t start = 0;
  std::size_t i = 0;
  // The i > start test keeps adjacent separators from producing empty pieces.
  while (i < line.size()) {
    std::size_t separator = 0;
    if (is_ascii_blank(line[i])) {
      separator = 1;
    } else {
      for (std::string_view wide : kWideSeparators) {
        if (line.substr(i).starts_with(wide)) {
          separator = wide.size();
          break;
        }
      }
    }
    if (separator == 0) {
      ++i;
      continue;
    }
    if (i > start) take(line.substr(start, i - start));
    i += separator;
    start = i;
  }
  // This takes the piece after the last separator, or the whole line when it holds none.
  if (start < line.size()) take(line.substr(start));
}

}  // namespace

bool looks_like_address(std::string_view piece) {
  std::string_view rest = piece;
  bool with_scheme = true;
  if (starts_with_nocase(rest, "http://")) {
    rest.remove_prefix(7);
  } else if (starts_with_nocase(rest, "https://")) {
    rest.remove_prefix(8);
  } else {
    with_scheme = false;
  }
  // When no '/', '?' or '#' is found, npos makes substr take the whole rest.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t colon = authority.find(':');
  // A colon with nothing after it fails here. Anything after a second colon stays in the port, so
  // "a.com:80:1" also fails.
  if (colon != std::string_view::npos && !valid_port(authority.substr(colon + 1))) return false;
  return valid_host(authority.substr(0, colon), with_scheme);
}

std::vector<std::string> split_dropped_addresses(std::string_view text) {
  std::vector<std::string> addresses;
  while (!text.empty()) {
    // The '\r' of a CRLF line stays in the line, and for_each_piece treats it as a blank
    // separator.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t first = line.find_first_not_of(" \t\r");
    // A leading '#' marks a URI-list comment. Such a line adds nothing, even if it holds an
    // address.
    if (first != std::string_view::npos && line[first] == '#') continue;
    for_each_piece(line, [&addresses](std::string_view piece) {
      const std::size_t scheme = scheme_position(piece);
      if (scheme != std::string_view::npos) piece.remove_prefix(scheme);
      piece = strip_wrapping(piece);
      // The piece is copied into a std::string because it views the caller's text.
      if (looks_like_address(piece)) addresses.emplace_back(piece);
    });
  }
  return addresses;
}

}  // namespace zantiro::ui
