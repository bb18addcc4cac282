#include "session/list_keeper.h"

#include <system_error>
#include <utility>
#include <vector>

#include "store/item_list_file.h"

namespace zantiro::session {

ListKeeper::ListKeeper(ItemList& items, std::function<void(const std::string&)> log)
    : items_(items), log_(std::move(log)) {}

ListKeeper::~ListKeeper() { stop(); }

void ListKeeper::start(std::filesystem::path file, std::chrono::milliseconds interval) {
  if (thread_.joinable()) return;
  file_ = std::move(file);
  interval_ = interval;
  // Taken here, before anyone can change the list: an empty list matches a
  // missing file (or one left as it is); anything else is written.
  written_generation_ = items_.size() == 0 ? items_.generation() : kNeverWritten;
  thread_ = std::thread([this] { keep(); });
}

void ListKeeper::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ListKeeper::keep() {
  restore();
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool stopping = wake_.wait_for(lock, interval_, [this] { return stopping_; });
    lock.unlock();
    write_if_changed();
    if (stopping) return;
    lock.lock();
  }
}

void ListKeeper::restore() {
  std::error_code ignored;
  if (!std::filesystem::exists(file_, ignored)) return;
  store::ItemListImport kept = store::import_item_list(file_);
  if (!kept.ok()) {
    // Left as it is until the list changes: what it holds may still be read by hand.
    log_("上次的宝贝列表没有恢复：" + kept.error);
    return;
  }
  const std::size_t count = kept.rows.size();
  if (count == 0) return;
  items_.append(std::move(kept.rows));
  // Rows added meanwhile may stand before the restored ones: the next pass
  // writes the list as it now is.
  written_generation_ = kNeverWritten;
  log_(kRestoredPrefix + std::to_string(count) + kRestoredSuffix);
}

void ListKeeper::write_if_changed() {
  const std::uint64_t generation = items_.generation();
  if (generation == written_generation_) return;
  const std::vector<model::ItemRow> rows = items_.snapshot();
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  const text::WriteResult written = store::export_item_list(file_, rows);
  if (!written.ok()) {
    if (written.error != last_error_) log_("宝贝列表没有保存到工作文件夹：" + written.error);
    last_error_ = written.error;
    return;
  }
  last_error_.clear();
  written_generation_ = generation;
}

}  // namespace zantiro::session
