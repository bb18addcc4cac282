#pragma once
// The processing options as the workers read them at the moment of use.
// current() is called from worker threads at any time and must never block
// on a window; OptionsSnapshot is the ready-made thread-safe implementation
// (the GUI updates one whenever a settings control changes).

#include <array>
#include <cstddef>
#include <mutex>
#include <string>

namespace zantiro::model {

// One row of the settings page's replacement table ("替换一/二/三").
struct TextReplacement {
  std::string find;  // plain text, case-sensitive; empty: the row does nothing
  std::string replace;
  bool operator==(const TextReplacement&) const = default;
};

struct ProcessingOptions {
  bool download_description_pictures = false;  // "下载描述图片"
  bool taobao_pictures_only = false;           // "只下载淘宝空间图片"
  bool adjust_price = false;                   // "价格调整"
  std::string price_percent = "100";           // its percentage, as typed
  // "保留小数位" as typed: a whole number 0-4 rounds adjusted prices to that
  // many places; anything else (empty included) leaves them unrounded.
  std::string price_decimals;
  bool uniform_stock = false;          // "库存统一为"
  std::string stock_quantity = "100";  // its quantity, as typed
  // Applied in this order to the title (after its fixes) and the description
  // (before its pictures are looked for).
  std::array<TextReplacement, 3> replacements;
  // The 4.x radio button ("生成淘宝助理4.X数据") as the window shows it; it
  // becomes layout_version when the settings are saved. A run never reads it.
  bool layout4_checked = false;
  // The two values that change only when the settings are loaded or saved.
  int description_picture_mode = 0;  // 1 keep, 2 delete, 3 download again then delete
  // 4 or 5; a run resolves its PackageLayout from it once, when it starts
  // (model::package_layout_of).
  int layout_version = 0;
  // Bounds of what a peer may send; a larger body is a failed fetch.
  std::size_t max_answer_bytes = 16u * 1024 * 1024;   // one open-platform answer
  std::size_t max_page_bytes = 16u * 1024 * 1024;     // one marketplace page
  std::size_t max_picture_bytes = 32u * 1024 * 1024;  // one picture
  // How pictures are fetched: transfers at once within one item, transfers
  // to one host at once across the run (read when a run starts), the time
  // an item's pictures may take before the rest are skipped, and the bound
  // of one picture's transfer (pauses count in neither).
  int picture_parallel = 4;
  int host_connections = 8;
  int item_budget_seconds = 300;
  int picture_timeout_seconds = 90;
};

class OptionsSource {
 public:
  virtual ~OptionsSource() = default;
  virtual ProcessingOptions current() const = 0;
};

class OptionsSnapshot final : public OptionsSource {
 public:
  OptionsSnapshot() = default;
  explicit OptionsSnapshot(ProcessingOptions options) : options_(std::move(options)) {}

  ProcessingOptions current() const override {
    std::lock_guard lock(mutex_);
    return options_;
  }
  void set(ProcessingOptions options) {
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
  }

 private:
  mutable std::mutex mutex_;
  ProcessingOptions options_;
};

}  // namespace zantiro::model
