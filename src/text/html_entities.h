#pragma once
// decode_html_entities: the text a page shows for its HTML source text, as
// far as the entities go: "&amp;" "&lt;" "&gt;" "&quot;" "&#39;" "&apos;"
// "&nbsp;" and the numeric forms "&#NNN;" "&#xHH;". One pass, so "&amp;lt;"
// becomes "&lt;". A no-break space becomes a plain one (GBK files cannot
// hold it). An unknown name, a reference without its ";", a number that is
// no character (0, a surrogate, over U+10FFFF) stay as written.
// A pure function of UTF-8 text; any thread; never throws.

#include <string>
#include <string_view>

namespace zantiro::text {

std::string decode_html_entities(std::string_view text);

}  // namespace zantiro::text
