#pragma once
// Settings: the user's download and processing options as the settings page
// shows them: the state of its controls plus the two values that change only
// when the file is loaded or saved. The file that keeps them between two
// starts is store/settings_file.h; the session hands them to both front ends.
// Plain values; any thread.

#include <array>
#include <cstddef>
#include <string>

#include "model/processing_options.h"

namespace zantiro::model {

// The entries of the failure-handling list, in list order; the 1-based
// position is what the file keeps and what DescriptionPictureMode becomes.
inline constexpr std::array<const char*, 3> kFailureHandlingEntries = {"保持不变", "删除图片",
                                                                       "重新下载 仍失败删除"};

inline constexpr const char* kChooseFailureHandlingMessage = "请设置图片下载失败处理方式";
inline constexpr const char* kSavedMessage = "已经保存！";

// A bound of ProcessingOptions' defaults in MiB.
inline int default_limit_mb(std::size_t ProcessingOptions::*bound) {
  return static_cast<int>(ProcessingOptions{}.*bound / (1024 * 1024));
}

struct Settings {
  // One row of the replacement table: the text to find and its replacement.
  struct Replacement {
    std::string find;
    std::string replace;
    bool operator==(const Replacement&) const = default;
  };

  // Named as in ProcessingOptions; the file keeps its own keys (in parentheses).
  bool download_description_pictures = false;  // "下载描述图片" (download)
  bool taobao_pictures_only = false;           // "只下载淘宝空间图片" (taobao_only)
  // That box can be used only when "下载描述图片" was on at load.
  bool taobao_pictures_only_enabled = false;
  std::string failure_handling;  // the list's text: "" or one of kFailureHandlingEntries (fall)
  bool adjust_price = false;     // "价格调整" (p_type)
  std::string price_percent = "100";        // its percentage, as typed (price)
  std::string price_decimals = "0";         // decimal places, as typed (price_num)
  bool uniform_stock = false;               // "库存统一为" (n_type)
  std::string stock_quantity = "100";       // its quantity, as typed (num)
  std::array<Replacement, 3> replacements;  // rows "替换一：", "替换二：", "替换三："
  bool layout4_checked = false;  // "生成淘宝助理4.X数据" checked, else the 5.x one
  // "代理服务器：" as typed, surrounding blanks removed on load and save
  // ([NET] proxy; see net/proxy_setting.h for its forms). "": none of ours.
  std::string proxy;

  // Bounds of what a peer may send, in MiB ([limits] in the file; a missing
  // key or a value that is not a whole number from 1 to store::kMaxLimitMb
  // gives the default).
  int max_answer_mb = default_limit_mb(&ProcessingOptions::max_answer_bytes);
  int max_page_mb = default_limit_mb(&ProcessingOptions::max_page_bytes);
  int max_picture_mb = default_limit_mb(&ProcessingOptions::max_picture_bytes);

  // How pictures are fetched ([NET] picture_parallel 1-32, host_connections
  // 1-256, item_budget_seconds 1-86400; a missing key or a value out of its
  // range gives the default; see ProcessingOptions). Read only: a save keeps
  // the file's lines as they are.
  int picture_parallel = ProcessingOptions{}.picture_parallel;
  int host_connections = ProcessingOptions{}.host_connections;
  int item_budget_seconds = ProcessingOptions{}.item_budget_seconds;

  // Changed only by store::LoadSettings and store::SaveSettings.
  int description_picture_mode = 0;  // DescriptionPictureMode: 1, 2, 3 (0 before the first load)
  int layout_version = 0;            // 4 or 5 (0 before the first load)

  bool operator==(const Settings&) const = default;
};

}  // namespace zantiro::model
