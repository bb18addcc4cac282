#pragma once
// ItemJob: what one item's description and picture stages need besides the
// answer - who the item is, where its pictures go, how to stop, what the run
// shares (its picture cache, its per-host cap) and the item's time budget -
// and what the stages counted for it: the pictures lost and why, the files
// saved, whether it said its time ran out. One job goes through both stages
// of an item, so those counts are the item's.
//
// Errors: plain data, no checks. Threads: built, passed to the stages and
// read by one worker; what it points to must outlive the stage calls.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/package_layout.h"
#include "net/run_control.h"

namespace zantiro::net {
class HostSlots;
class TimeBudget;
}  // namespace zantiro::net

namespace zantiro::package {

class PictureCache;

struct ItemJob {
  std::string title;                         // the fixed title: picture names and folder
  std::string item_id;                       // the row's item id (part of each picture name)
  int thread_number = 0;                     // 1-based, shown in the log lines
  int index = 0;                             // 1-based item index, shown in the log lines
  int total = 0;                             // the run's item count, shown in the log lines
  std::filesystem::path image_folder;        // the package's ImageFolder (exists already)
  const net::RunControl* control = nullptr;  // pause/stop for the downloads; may be null
  // The run's package layout, which the picture type codes follow.
  model::PackageLayout layout = model::PackageLayout::v5;
  // The run's: what is known of each picture address, and the cap on
  // transfers per host. Null: no sharing, no cap.
  PictureCache* cache = nullptr;
  net::HostSlots* hosts = nullptr;
  // The item's time for its pictures; null: no bound.
  const net::TimeBudget* budget = nullptr;

  // Counted by the stages.
  int lost_pictures = 0;  // pictures that could not be fetched or saved
  // Why each lost picture was lost ("宝贝主图数据 1/3: REASON"), in the order lost.
  std::vector<std::string> lost_reasons{};
  // Every picture file the stages saved for the item.
  std::vector<std::filesystem::path> saved_pictures{};
  // The item has logged that its time ran out, so it says so once.
  bool out_of_time_logged = false;

  bool stop_requested() const { return control != nullptr && control->stop_requested(); }

  // Counts one lost picture, with why.
  void lose_picture(std::string why) {
    ++lost_pictures;
    lost_reasons.push_back(std::move(why));
  }

  void note_saved(const std::filesystem::path& file) { saved_pictures.push_back(file); }

  // The log line that says the item's time ran out and the rest of its
  // pictures are skipped; "" when the item has said so already.
  std::string out_of_time_line() {
    if (out_of_time_logged) return {};
    out_of_time_logged = true;
    return " 线程：" + std::to_string(thread_number) + " 第：" + std::to_string(index) + "/" +
           std::to_string(total) + " 个宝贝 图片超时，跳过剩余图片\r\n";
  }
};

}  // namespace zantiro::package
