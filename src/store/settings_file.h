#pragma once
// The user's download and processing options as they are kept in
// options/options.ini between two starts of the program. Settings is the
// state of the controls of the settings page plus the two values that change
// only when the file is loaded or saved; LoadSettings and SaveSettings move
// it to and from the file. Failures are values: nothing here throws or shows
// anything, the window shows the texts the results carry. Plain functions
// without shared state: call them from one thread at a time per file (the
// window thread).

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include "model/processing_options.h"

namespace zantiro::store {

// The entries of the failure-handling list, in list order; the 1-based
// position is what the file keeps and what DescriptionPictureMode becomes.
inline constexpr std::array<const char*, 3> kFailureHandlingEntries = {"保持不变", "删除图片",
                                                                       "重新下载 仍失败删除"};

inline constexpr const char* kChooseFailureHandlingMessage = "请设置图片下载失败处理方式";
inline constexpr const char* kSavedMessage = "已经保存！";

inline constexpr int kMaxLimitMb = 4096;

// A bound of ProcessingOptions' defaults in MiB.
inline int default_limit_mb(std::size_t model::ProcessingOptions::*bound) {
  return static_cast<int>(model::ProcessingOptions{}.*bound / (1024 * 1024));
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
  // key or a value that is not a whole number from 1 to kMaxLimitMb gives
  // the default).
  int max_answer_mb = default_limit_mb(&model::ProcessingOptions::max_answer_bytes);
  int max_page_mb = default_limit_mb(&model::ProcessingOptions::max_page_bytes);
  int max_picture_mb = default_limit_mb(&model::ProcessingOptions::max_picture_bytes);

  // How pictures are fetched ([NET] picture_parallel 1-32, host_connections
  // 1-256, item_budget_seconds 1-86400; a missing key or a value out of its
  // range gives the default; see ProcessingOptions). Read only: a save keeps
  // the file's lines as they are.
  int picture_parallel = model::ProcessingOptions{}.picture_parallel;
  int host_connections = model::ProcessingOptions{}.host_connections;
  int item_budget_seconds = model::ProcessingOptions{}.item_budget_seconds;

  // Changed only by LoadSettings and SaveSettings.
  int description_picture_mode = 0;  // DescriptionPictureMode: 1, 2, 3 (0 before the first load)
  int layout_version = 0;            // 4 or 5 (0 before the first load)

  bool operator==(const Settings&) const = default;
};

// run_dir / "options" / "options.ini"
std::filesystem::path options_path(const std::filesystem::path& run_dir);

struct SettingsLoad {
  Settings settings;  // the controls and in-memory values after the load
  // "" when the file was read or is missing (a normal first start); else why
  // it could not be read, for the window to show or log (it is loaded as if
  // missing then).
  std::string error;
  bool ok() const { return error.empty(); }
};

// Reads the file over `controls` (the controls as they stand before the
// load: a value the file does not set right may keep theirs). Keys the file
// lacks read as empty; without a file (missing, or unreadable and loaded as
// if missing) the three number boxes keep the texts of `controls`.
SettingsLoad LoadSettings(const std::filesystem::path& path, Settings controls = {});

struct SaveSettingsResult {
  // The message box text: kSavedMessage once the file is written, or
  // kChooseFailureHandlingMessage when the failure-handling list is empty
  // (only the check boxes are saved then); "" when a full save failed.
  std::string message;
  // Why the file could not be written ("" when it was); the window shows it
  // (in place of kSavedMessage, or after the prompt).
  std::string error;
  // The in-memory values after the save, taken from the controls even when
  // the write failed (the controls say what the user chose); unchanged when
  // the list was empty.
  int description_picture_mode = 0;
  int layout_version = 0;

  bool ok() const { return error.empty(); }
};

// Writes the controls of `settings` into the file, keeping every other line
// of it, in one atomic write; creates the "options" folder when it is missing.
SaveSettingsResult SaveSettings(const std::filesystem::path& path, const Settings& settings);

// The options the workers read, as the controls and in-memory values stand.
model::ProcessingOptions to_processing_options(const Settings& settings);

}  // namespace zantiro::store
