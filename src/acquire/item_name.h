#pragma once
// The name an item's row gets from a page: a listing page's text for it, or
// a single item page's title. Entities are decoded ("春&amp;秋" -> "春&秋");
// a title also loses the site's name after it ("…-淘宝网", "…-tmall.com天猫",
// "… - 天猫Tmall.com", …) and its surrounding blanks.
// Pure functions of UTF-8 text; any thread; never throw.

#include <string>
#include <string_view>

namespace zantiro::acquire {

std::string listing_item_name(std::string_view page_text);
std::string item_page_name(std::string_view title);

}  // namespace zantiro::acquire
