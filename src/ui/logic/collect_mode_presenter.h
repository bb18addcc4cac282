#pragma once
// CollectModePresenter: the plain state behind the window's three mode
// buttons, the address box with its placeholder, the label beside it and the
// banner line that explains the mode. The collect page binds its widgets to
// it; nothing here touches a widget.
// Errors: none (an unknown button changes nothing). Threads: a presenter
// belongs to one thread (the window's); the crawl gets the mode as an
// argument of Session::add, never from here.

#include <string>
#include <string_view>

#include "model/collect_mode.h"

namespace zantiro::ui {

using model::CollectMode;

// The address box's placeholder of a mode ("" for none).
std::string_view mode_placeholder(CollectMode mode);
// The label beside the address box for a mode ("" for none).
std::string_view mode_address_label(CollectMode mode);
// The banner that explains a mode ("" for none).
std::string_view mode_banner(CollectMode mode);

class CollectModePresenter {
 public:
  // The command-bar buttons that choose a mode.
  static constexpr int kSingleItemButton = 2;    // "单个采集"
  static constexpr int kCategoryListButton = 3;  // "列表采集"
  static constexpr int kShopButton = 4;          // "店铺采集"

  // The mode a button chooses; none for any other button.
  static CollectMode mode_of_button(int button);

  // Sets banner, label and mode for one of the three buttons. A different mode
  // empties the address box; the current mode keeps the text. Returns false
  // (and changes nothing) for any other button; true means the window shows
  // the collect page.
  bool select_mode(int button);
  // The prompt an empty box shows, never part of its text.
  std::string_view placeholder() const;

  void set_address_text(std::string text) { address_text_ = std::move(text); }
  const std::string& address_text() const { return address_text_; }
  const std::string& address_label() const { return address_label_; }
  const std::string& banner_text() const { return banner_text_; }
  CollectMode mode() const { return mode_; }

 private:
  CollectMode mode_ = CollectMode::none;
  std::string address_text_;
  std::string address_label_ = "商品地址：";
  std::string banner_text_;
};

}  // namespace zantiro::ui
