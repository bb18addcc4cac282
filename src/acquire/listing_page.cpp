/*
 * Reads a shop's listing pages: the result count and page total of a first page, the slice of a
 * page that holds the item grid (which ListingParser::parse_page searches), and the address of
 * listing page N for a mode and list kind.
 */
#include "acquire/listing_page.h"

#include "text/text_helpers.h"
#include "text/text_search.h"

namespace zantiro::acquire {

namespace {

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

}  // namespace

ListingCounts read_listing_counts(std::string_view page_text) {
  ListingCounts counts;
  counts.count =
      trimmed(text::text_between(page_text, "共搜索到<span>", "</span>个符合条件的商品。"));
  std::string pager = text::text_between(page_text, "<span class=\"page-info\">", "</span>");
  // The second pager markup is tried only when the page-info span gives nothing.
  if (pager.empty()) pager = text::text_between(page_text, "<b class=\"ui-page-s-len\">", "</b>");
  // For example a pager "1/12" gives pages_text "12" and pages 12.
  counts.pages_text = trimmed(text::text_after_last(pager, "/"));
  counts.pages = text::leading_number(counts.pages_text);
  return counts;
}

std::string_view item_grid(std::string_view page_text) {
  std::string_view grid = page_text;
  const std::string_view sort_bar = "排序";
  // The grid starts right after the first sort bar, so nothing above it can match an item pattern.
  if (const auto sort = text::find_text(grid, sort_bar); sort != std::string_view::npos) {
    grid.remove_prefix(sort + sort_bar.size());
  }
  const auto go_to = text::find_text(grid, "到第");
  // Without "到第" the page has no grid, and parse_page then returns no rows.
  if (go_to == std::string_view::npos) return {};
  return grid.substr(0, go_to);
}

std::string listing_page_address(model::CollectMode mode, int list_kind, std::string_view shop_host,
                                 std::string_view list_param, int page) {
  const std::string number = std::to_string(page);
  const std::string host(shop_host);
  const std::string param(list_param);
  // The shop mode ignores list_kind and list_param.
  if (mode == model::CollectMode::shop) return "http://" + host + "/search.htm?&pageNum=" + number;
  if (mode != model::CollectMode::category_list) return {};
  switch (list_kind) {
    case kListByScid:
      return "http://" + host + "/search.htm?&search=y&scid=" + param +
             "&viewType=grid&orderType=_hotsell&pageNum=" + number;
    case kListByCatId:
      return "http://" + host + "/search.htm?&search=y&catId=" + param +
             "&viewType=grid&orderType=_hotsell&pageNum=" + number;
    case kListBySearch:
      // The page number is appended to the stored search address as is, so a param ending in
      // "pageNum=" with page 3 ends in "pageNum=3".
      return param + number;
    default:
      return {};
  }
}

}  // namespace zantiro::acquire
