#pragma once
// Where an item id is found: in a text cut from a listing link or a list
// file, on an item page, in an item address. An item id is its digits, so
// whatever follows them ("&rn=abc", "&amp;x=1") is never part of it. Pure
// functions without state; "" when there is no id; any thread.

#include <string>
#include <string_view>

namespace zantiro::acquire {

// The digits at the start of `text` ("520005000995&rn=abc" -> "520005000995").
std::string_view item_id_digits(std::string_view text);

// The id an item page's script names, as itemId:"N", itemId: 'N',
// "itemId":"N" (any of them first), else as id:"N". Keys match without regard
// to ASCII case; a value that is not all digits does not count.
std::string item_id_on_page(std::string_view page);

// The digits of the first "id" query parameter of an address.
std::string item_id_in_address(std::string_view address);

}  // namespace zantiro::acquire
