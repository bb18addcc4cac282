#pragma once
// What a shop's listing pages say and where they are: the result count and
// the pager of the first page, the item grid of a page, and the address of
// listing page N for a mode and list kind. Pure functions over UTF-8 page
// text; no errors beyond empty results; callable from any thread.

#include <string>
#include <string_view>

#include "model/collect_mode.h"

namespace zantiro::acquire {

// How a category is addressed: 0 none, 1 by scid, 2 by catId, 3 the entered
// search address itself.
enum ListKind : int { kListNone = 0, kListByScid = 1, kListByCatId = 2, kListBySearch = 3 };

struct ListingCounts {
  std::string count;       // the result count as shown, trimmed ("" when missing)
  std::string pages_text;  // the pager's total, the text after its last "/", trimmed
  double pages = 0;        // pages_text read as a number (0 when it is none)
};

// The counts of a first listing page. The pager is either
// <span class="page-info">K/P</span> or <b class="ui-page-s-len">K/P</b>.
ListingCounts read_listing_counts(std::string_view page_text);

// The part of a page that holds the item grid: after the first "排序" (the
// whole page when there is none), up to the first "到第" after that; "" when
// no "到第" follows.
std::string_view item_grid(std::string_view page_text);

// The address of listing page `page`; "" when the mode and kind give none
// (the page is then not fetched and yields no rows).
std::string listing_page_address(model::CollectMode mode, int list_kind, std::string_view shop_host,
                                 std::string_view list_param, int page);

}  // namespace zantiro::acquire
