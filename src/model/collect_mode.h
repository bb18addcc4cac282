#pragma once
// The collect mode: a single item, one category of a shop, or a whole shop.
// The crawl recognises an address by its mode; the window's mode buttons and
// the texts that go with them live in ui/logic/collect_mode_presenter.h.
// Errors: none. Threads: plain values, any thread.

#include <string_view>

namespace zantiro::model {

enum class CollectMode { none, single_item, category_list, shop };

// "单品", "列表", "店铺", or "" for none.
std::string_view mode_text(CollectMode mode);

}  // namespace zantiro::model
