#pragma once
// ListingParser: the item rows of one listing page. The page's grid is tried
// against the four known listing layouts in a fixed order; the first whose
// item pattern matches gives the rows (id, name, price by position, item
// address). A pure function of the page text; the object only holds the
// compiled patterns.
//
// Errors: a page in no known layout, or without a grid, gives no rows. An
// id is the digits at the start of what the layout's rule cuts; an item
// without any is left out. Never throws.
// Threads: one parser per thread (see RegexObject::page_pattern); parse_page is
// const but uses the patterns' JIT stacks.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/item_row.h"
#include "text/regex_object.h"

namespace zantiro::acquire {

// How a layout's item match gives the id and the name.
enum class IdRule {
  between_id_and_amp,  // id: group 1 between "id=" and "&"; name: group 2
  group1,              // id: group 1; name: group 2
  group2_name_group1,  // id: group 2; name: group 1
  group1_before_amp,   // id: group 1 up to its first "&" ("" without one); name: group 2
};

struct ListingTemplate {
  std::string_view name;
  std::string_view item_pattern;
  std::string_view price_pattern;
  IdRule rule;
};

// The layouts in the order they are tried.
inline constexpr std::array<ListingTemplate, 4> kListingTemplates = {{
    {"普通", "<a target=\"_blank\" href=\"(.*?)\" class=\"permalink\" style=\"\">\n(.*?)\n\\s*</a>",
     "&yen;</s><strong>(.*?)</strong>\n", IdRule::between_id_and_amp},
    {"旺铺", "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "<span class=\"c-price\">(.*?)</span>", IdRule::group1},
    {"店铺街", "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">",
     "<strong>(.*?) 元</strong>", IdRule::group2_name_group1},
    {"新天猫", "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "<span class=\"c-price\">(.*?)</span>", IdRule::group1_before_amp},
}};

struct ListingPageRows {
  int template_index = -1;  // index into kListingTemplates, -1 when none matched
  std::vector<model::ItemRow> rows;
};

class ListingParser {
 public:
  ListingParser();

  // The rows of a whole listing page (UTF-8). Item addresses are
  // "http://" + item_host + "/item.htm?id=" + id.
  ListingPageRows parse_page(std::string_view page_text, std::string_view item_host) const;

 private:
  struct CompiledTemplate {
    text::RegexObject items;
    text::RegexObject prices;
  };
  std::vector<CompiledTemplate> templates_;
};

// One-off form of ListingParser::parse_page (compiles the patterns each call).
ListingPageRows parse_listing_page(std::string_view page_text, std::string_view item_host);

}  // namespace zantiro::acquire
