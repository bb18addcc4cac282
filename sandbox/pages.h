#pragma once
// The marketplace's web pages as the sandbox serves them (GBK bytes): item
// pages, a shop's search page and its listing pages in the four layouts,
// the shop home and the vendor's news and help pages. Pure functions of the
// market; any thread; never throw.

#include <string>
#include <string_view>

#include "market.h"

namespace zantiro::sandbox {

// Which slice of a shop a listing page shows.
struct ListingQuery {
  int kind = 0;        // 0 all items, 1 by scid, 2 by catId
  std::string param;   // the scid or catId value
  int page = 1;        // 1-based
};

// Number of listing pages for a number of items (0 when there are none).
int page_count(std::size_t items, int page_size);

std::string item_page(const Market& market, std::string_view id, int port);
// A listing page with the result count, the sort bar, the item grid in the
// shop's layout and the pager showing page/total.
std::string listing_page(const Market& market, const Shop& shop, const ListingQuery& query,
                         int page_size, int port);
std::string shop_home_page(const Shop& shop, int port);
std::string news_page();
std::string help_page();

}  // namespace zantiro::sandbox
