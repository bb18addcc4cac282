// libFuzzer target for the listing pages: the four layouts' patterns, the grid
// cut and the pager reading over any page text (decoded as a page is, and raw,
// which need not be valid UTF-8). No row may come out without an id, and
// every row's address is built from its id.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "acquire/listing_page.h"
#include "acquire/listing_parser.h"
#include "text/text_search.h"

namespace {

void check_page(const zantiro::acquire::ListingParser& parser, std::string_view text) {
  const auto result = parser.parse_page(text, "item.example");
  if (result.template_index < -1 || result.template_index > 3) std::abort();
  if (result.template_index == -1 && !result.rows.empty()) std::abort();
  for (const auto& row : result.rows) {
    if (row.id.empty()) std::abort();
    if (row.address != "http://item.example/item.htm?id=" + row.id) std::abort();
    if (row.name.size() > text.size() || row.price.size() > text.size()) std::abort();
  }
  const auto counts = zantiro::acquire::read_listing_counts(text);
  if (counts.pages != counts.pages) std::abort();  // never NaN
  if (zantiro::acquire::item_grid(text).size() > text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zantiro::acquire::ListingParser parser;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_page(parser, zantiro::text::body_to_text(input));
  check_page(parser, input);
  return 0;
}
