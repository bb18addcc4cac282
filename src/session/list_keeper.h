#pragma once
// ListKeeper: keeps the item list in the working folder so that a crash, a
// killed program or a forgotten export never loses it. On start() its thread
// reads the file a last session left and appends its rows to the list (with
// the log line "已恢复上次的宝贝列表：N 个宝贝"), then writes the newest rows
// whenever the list changed, at most once per interval, so a crawl adding
// rows by the hundred costs one write a second, never one per change, and
// never a write on the caller's thread. stop() writes the last change and
// joins.
// Errors: a file that cannot be read or written is logged (a write failure
// once until a write succeeds again); the list is never touched by a failed
// read. Threads: start() and stop() from the owner's thread; `log` is called
// on the keeper's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "session/item_list.h"

namespace zantiro::session {

class ListKeeper {
 public:
  // The file's name in the working folder (the item-list file format).
  static constexpr const char* kFileName = "item_list.txt";
  // Before the number of rows restored, and after it.
  static constexpr const char* kRestoredPrefix = "已恢复上次的宝贝列表：";
  static constexpr const char* kRestoredSuffix = " 个宝贝";

  // `log` gets one message (without stamp or line end) per call.
  ListKeeper(ItemList& items, std::function<void(const std::string&)> log);
  ~ListKeeper();
  ListKeeper(const ListKeeper&) = delete;
  ListKeeper& operator=(const ListKeeper&) = delete;

  // Restores `file` into the list and keeps it from then on; once only.
  void start(std::filesystem::path file,
             std::chrono::milliseconds interval = std::chrono::seconds(1));
  // Writes a change not yet written and ends the thread; the list stays.
  void stop();

 private:
  void keep();
  void restore();
  void write_if_changed();

  static constexpr std::uint64_t kNeverWritten = static_cast<std::uint64_t>(-1);

  ItemList& items_;
  std::function<void(const std::string&)> log_;
  std::filesystem::path file_;
  std::chrono::milliseconds interval_{0};
  std::uint64_t written_generation_ = kNeverWritten;  // the list's generation the file holds
  std::string last_error_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  // Last member: it ends before anything it uses goes.
  std::thread thread_;
};

}  // namespace zantiro::session
