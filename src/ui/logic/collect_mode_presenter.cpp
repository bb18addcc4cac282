/*
 * Keeps a table of the three collect modes with their placeholder, label and banner texts. The
 * lookup functions scan it and return an empty view for none or an unlisted mode. The presenter
 * maps button ids 2, 3 and 4 to modes. select_mode copies the mode's label and banner into its own
 * strings and empties the address when the mode changes.
 */
#include "ui/logic/collect_mode_presenter.h"

#include <array>

namespace zantiro::ui {

namespace {

struct ModeTexts {
  CollectMode mode;
  std::string_view placeholder;
  std::string_view label;
  std::string_view banner;
};

constexpr std::array kModes = {
    ModeTexts{CollectMode::single_item, "请输入宝贝地址", "宝贝地址：",
              "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个"},
    ModeTexts{CollectMode::category_list, "请输入列表地址", "列表地址：",
              "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集"},
    ModeTexts{CollectMode::shop, "请输入店铺地址", "店铺地址：",
              "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集"},
};

// Returns nullptr for CollectMode::none or any mode not in the table.
const ModeTexts* texts_of(CollectMode mode) {
  for (const auto& texts : kModes) {
    if (texts.mode == mode) return &texts;
  }
  return nullptr;
}

}  // namespace

std::string_view mode_placeholder(CollectMode mode) {
  const auto* texts = texts_of(mode);
  return texts ? texts->placeholder : std::string_view{};
}

std::string_view mode_address_label(CollectMode mode) {
  const auto* texts = texts_of(mode);
  return texts ? texts->label : std::string_view{};
}

std::string_view mode_banner(CollectMode mode) {
  const auto* texts = texts_of(mode);
  return texts ? texts->banner : std::string_view{};
}

CollectMode CollectModePresenter::mode_of_button(int button) {
  switch (button) {
    case kSingleItemButton:
      return CollectMode::single_item;
    case kCategoryListButton:
      return CollectMode::category_list;
    case kShopButton:
      return CollectMode::shop;
    default:
      return CollectMode::none;
  }
}

bool CollectModePresenter::select_mode(int button) {
  const CollectMode chosen = mode_of_button(button);
  if (chosen == CollectMode::none) return false;
  // Assigning the string_view copies its text into the member string.
  banner_text_ = mode_banner(chosen);
  address_label_ = mode_address_label(chosen);
  // Selecting shop twice keeps the typed address; switching from shop to a single item empties it.
  if (mode_ != chosen) address_text_.clear();
  mode_ = chosen;
  return true;
}

std::string_view CollectModePresenter::placeholder() const {
  // Before any mode the box asks for an item.
  return mode_ == CollectMode::none ? mode_placeholder(CollectMode::single_item)
                                    : mode_placeholder(mode_);
}

}  // namespace zantiro::ui
