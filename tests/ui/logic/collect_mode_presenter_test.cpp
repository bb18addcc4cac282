// The mode buttons, the address box's placeholder and the labels.

#include "ui/logic/collect_mode_presenter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::ui {
namespace {

// With no mode chosen, the label is "商品地址：". This differs from the single-item mode's "宝贝地址：",
// although the placeholder is the same.
TEST(CollectModePresenter, StartsWithoutModeAndTheItemPlaceholder) {
  const CollectModePresenter model;
  EXPECT_EQ(model.mode(), CollectMode::none);
  EXPECT_EQ(model.address_text(), "");
  EXPECT_EQ(model.placeholder(), "请输入宝贝地址");
  EXPECT_EQ(model.address_label(), "商品地址：");
}

// The button number given to select_mode and every text expected after it.
struct ButtonCase {
  const char* name;
  int button;
  CollectMode mode;
  std::string text;
  std::string label;
  std::string placeholder;
  std::string banner;
};

class ModeButton : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ModeButton, SetsModeLabelBannerAndEmptiesTypedText) {
  const auto& c = GetParam();
  CollectModePresenter model;
  model.set_address_text("http://typed.example/");
  // A known button returns true. Switching to its mode empties the address typed before.
  ASSERT_TRUE(model.select_mode(c.button));
  EXPECT_EQ(model.mode(), c.mode);
  EXPECT_EQ(model::mode_text(model.mode()), c.text);
  EXPECT_EQ(model.address_label(), c.label);
  EXPECT_EQ(model.address_text(), "");
  EXPECT_EQ(model.placeholder(), c.placeholder);
  EXPECT_EQ(model.banner_text(), c.banner);

  // The same button again keeps whatever is typed.
  model.set_address_text("http://typed.example/");
  ASSERT_TRUE(model.select_mode(c.button));
  EXPECT_EQ(model.address_text(), "http://typed.example/");
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ModeButton,
    ::testing::Values(
        ButtonCase{"SingleItem", 2, CollectMode::single_item, "单品", "宝贝地址：",
                   "请输入宝贝地址",
                   "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个"},
        ButtonCase{"CategoryList", 3, CollectMode::category_list, "列表", "列表地址：",
                   "请输入列表地址",
                   "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集"},
        ButtonCase{"Shop", 4, CollectMode::shop, "店铺", "店铺地址：", "请输入店铺地址",
                   "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CollectModePresenter, OtherButtonsChangeNothing) {
  CollectModePresenter model;
  // Numbers outside 2 to 4, negative ones included, return false and leave mode, placeholder and
  // label as they were.
  for (int button : {0, 1, 5, -2}) EXPECT_FALSE(model.select_mode(button));
  EXPECT_EQ(model.mode(), CollectMode::none);
  EXPECT_EQ(model.placeholder(), "请输入宝贝地址");
  EXPECT_EQ(model.address_label(), "商品地址：");
}

TEST(CollectModePresenter, SwitchingToShopEmptiesTheTypedAddress) {
  CollectModePresenter model;
  // The named button constants give the same mode switch as the raw numbers.
  model.select_mode(CollectModePresenter::kSingleItemButton);
  model.set_address_text("http://item.example/item.htm?id=1");
  model.select_mode(CollectModePresenter::kShopButton);
  EXPECT_EQ(model.address_text(), "");
  EXPECT_EQ(model.placeholder(), "请输入店铺地址");
}

}  // namespace
}  // namespace zantiro::ui
