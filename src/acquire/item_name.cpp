#include "acquire/item_name.h"

#include <array>

#include "text/html_entities.h"
#include "text/text_helpers.h"

namespace zantiro::acquire {

namespace {

// The dashes a title puts before the site's name.
constexpr std::array<std::string_view, 4> kDashes = {"-", "－", "—", "_"};
// How the site's name begins after the dash (ASCII letters in any case).
constexpr std::array<std::string_view, 5> kSiteNames = {"淘宝网", "tmall.com", "天猫tmall",
                                                        "天猫 tmall", "taobao.com"};

bool names_the_site(std::string_view rest) {
  rest = text::trim_wide_blanks(rest);
  for (const std::string_view site : kSiteNames) {
    if (rest.size() >= site.size() &&
        text::equal_ignoring_ascii_case(rest.substr(0, site.size()), site)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string listing_item_name(std::string_view page_text) {
  return text::decode_html_entities(page_text);
}

std::string item_page_name(std::string_view title) {
  const std::string decoded = text::decode_html_entities(title);
  std::string_view name = text::trim_wide_blanks(decoded);
  // The first dash that the site's name follows: what comes after it (a
  // slogan too) is the site's, not the item's.
  for (std::size_t at = 0; at < name.size(); ++at) {
    for (const std::string_view dash : kDashes) {
      if (name.substr(at).starts_with(dash) && names_the_site(name.substr(at + dash.size()))) {
        return std::string(text::trim_wide_blanks(name.substr(0, at)));
      }
    }
  }
  return std::string(name);
}

}  // namespace zantiro::acquire
