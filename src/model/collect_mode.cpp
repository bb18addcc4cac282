/*
 * Maps each collect mode to its Chinese label; none, or any value outside the enumerators, gives
 * an empty view.
 */
#include "model/collect_mode.h"

namespace zantiro::model {

std::string_view mode_text(CollectMode mode) {
  switch (mode) {
    case CollectMode::single_item:
      return "单品";
    case CollectMode::category_list:
      return "列表";
    case CollectMode::shop:
      return "店铺";
    case CollectMode::none:
      break;
  }
  return {};
}

}  // namespace zantiro::model
