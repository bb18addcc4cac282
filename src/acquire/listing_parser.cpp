/*
 * Turns one listing page into item rows. The constructor compiles each layout's item and price
 * patterns once. parse_page cuts the grid with item_grid, tries the layouts in order, and applies
 * the matching layout's IdRule to each item match through id_and_name. Prices are paired with
 * items by position only. parse_listing_page builds a fresh parser for each call.
 */
#include "acquire/listing_parser.h"

#include "acquire/item_id.h"
#include "acquire/item_name.h"
#include "acquire/listing_page.h"
#include "text/text_search.h"

namespace zantiro::acquire {

namespace {

struct IdAndName {
  std::string id;
  std::string name;
};

IdAndName id_and_name(IdRule rule, const text::RegexObject::Groups& match) {
  // A group index past the match gives a static empty string, so a pattern with fewer groups
  // yields an empty id or name and the returned reference stays valid.
  const auto group = [&match](std::size_t i) -> const std::string& {
    static const std::string kNone;
    return i < match.size() ? match[i] : kNone;
  };
  switch (rule) {
    case IdRule::between_id_and_amp:
      return {text::text_between(group(1), "id=", "&"), group(2)};
    case IdRule::group1:
      return {group(1), group(2)};
    case IdRule::group2_name_group1:
      return {group(2), group(1)};
    case IdRule::group1_before_amp: {
      const auto amp = group(1).find('&');
      // For example group 1 "123&x=1" gives "123". Without "&" the id is "", and the item is
      // dropped at the id check.
      return {amp == std::string::npos ? std::string() : group(1).substr(0, amp), group(2)};
    }
  }
  // Reached only for a value outside the four listed rules.
  return {};
}

}  // namespace

ListingParser::ListingParser() {
  templates_.reserve(kListingTemplates.size());
  for (const auto& listing_template : kListingTemplates) {
    templates_.push_back({text::RegexObject::page_pattern(listing_template.item_pattern),
                          text::RegexObject::page_pattern(listing_template.price_pattern)});
  }
}

ListingPageRows ListingParser::parse_page(std::string_view page_text,
                                          std::string_view item_host) const {
  ListingPageRows result;
  const std::string_view grid = item_grid(page_text);
  if (grid.empty()) return result;
  for (std::size_t t = 0; t < templates_.size(); ++t) {
    const auto items = templates_[t].items.find_all(grid);
    // A layout whose item pattern finds nothing is passed over; prices are searched only for the
    // layout that matched.
    if (items.empty()) continue;
    const auto prices = templates_[t].prices.find_all(grid);
    result.template_index = static_cast<int>(t);
    for (std::size_t i = 0; i < items.size(); ++i) {
      IdAndName cut = id_and_name(kListingTemplates[t].rule, items[i]);
      cut.id = std::string(item_id_digits(cut.id));
      if (cut.id.empty()) continue;
      model::ItemRow row;
      row.name = listing_item_name(cut.name);
      // Price i goes with item match i, even when an earlier item was dropped for lacking an id.
      // Items beyond the last price keep the row's default price.
      if (i < prices.size() && prices[i].size() > 1) row.price = prices[i][1];
      row.address = "http://" + std::string(item_host) + "/item.htm?id=" + cut.id;
      row.id = std::move(cut.id);
      result.rows.push_back(std::move(row));
    }
    // Only the first matching layout is used, even if each of its items was dropped.
    break;
  }
  return result;
}

ListingPageRows parse_listing_page(std::string_view page_text, std::string_view item_host) {
  return ListingParser().parse_page(page_text, item_host);
}

}  // namespace zantiro::acquire
