#pragma once
// ItemRow: one row of the item list. A plain value; any thread. All text is
// UTF-8.

#include <string>

namespace zantiro::model {

// Name, price (empty for items added one by one), item address, item id.
struct ItemRow {
  std::string name;
  std::string price;
  std::string address;
  std::string id;

  bool operator==(const ItemRow&) const = default;
};

}  // namespace zantiro::model
