#pragma once
// Which addresses a text dropped on the window holds. Browsers and editors
// drop links as a URI list, as plain text with one address a line, or as a
// sentence with addresses in it; this finds every address in such a text, in
// order, duplicates kept (the list allows the same item twice).
// Pure functions without state; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace zantiro::ui {

// The addresses in `text` (UTF-8): pieces separated by blanks, line breaks,
// full-width spaces or full-width commas; a piece counts when it starts with
// "http://" or "https://" and a host (text glued before the scheme is
// dropped), or names a dotted host without one ("item.taobao.com/item.htm?id=1"). Lines starting
// with "#" (URI-list comments) and punctuation around a piece are left out.
std::vector<std::string> split_dropped_addresses(std::string_view text);

// Whether one piece, as it stands, is an address in the sense above.
bool looks_like_address(std::string_view piece);

}  // namespace zantiro::ui
