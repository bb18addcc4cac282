#include "acquire/item_id.h"

#include <cstddef>

#include "text/text_search.h"

namespace zantiro::acquire {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// A quoted run of digits at `at` ("N" or 'N'), or "" when there is none.
std::string_view quoted_digits(std::string_view text, std::size_t at) {
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return {};
  const char quote = text[at];
  const std::string_view digits = item_id_digits(text.substr(at + 1));
  const std::size_t end = at + 1 + digits.size();
  if (digits.empty() || end >= text.size() || text[end] != quote) return {};
  return digits;
}

// The value of the first `key` occurrence that stands as a whole name (bare
// or quoted), followed by ':' and a quoted run of digits. `loose` allows
// blanks around the colon and a quoted key.
std::string value_after_key(std::string_view page, std::string_view key, bool loose) {
  for (std::size_t from = 0;;) {
    const std::size_t at = text::find_text(page, key, from, false);
    if (at == std::string_view::npos) return {};
    from = at + 1;
    const char before = at > 0 ? page[at - 1] : ' ';
    std::size_t after = at + key.size();
    if (is_name_char(before)) continue;
    if (before == '"' || before == '\'') {
      if (!loose || after >= page.size() || page[after] != before) continue;
      ++after;
    } else if (after < page.size() && is_name_char(page[after])) {
      continue;
    }
    if (loose) after = skip_blanks(page, after);
    if (after >= page.size() || page[after] != ':') continue;
    ++after;
    if (loose) after = skip_blanks(page, after);
    if (const std::string_view digits = quoted_digits(page, after); !digits.empty()) {
      return std::string(digits);
    }
  }
}

}  // namespace

std::string_view item_id_digits(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && is_digit(text[end])) ++end;
  return text.substr(0, end);
}

std::string item_id_on_page(std::string_view page) {
  // "id" alone names other things too (shops, sellers), so it counts only
  // when no itemId is written anywhere.
  if (std::string id = value_after_key(page, "itemId", true); !id.empty()) return id;
  return value_after_key(page, "id", false);
}

std::string item_id_in_address(std::string_view address) {
  address = address.substr(0, address.find('#'));
  const std::size_t query = address.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view rest = address.substr(query + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view parameter = rest.substr(0, amp);
    rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
    if (parameter.size() < 3 || parameter[2] != '=') continue;
    if (text::find_text(parameter.substr(0, 2), "id", 0, false) != 0) continue;
    if (const std::string_view digits = item_id_digits(parameter.substr(3)); !digits.empty()) {
      return std::string(digits);
    }
  }
  return {};
}

}  // namespace zantiro::acquire
