#pragma once
// WorkerHost: all an item worker asks of the run it works for - the next
// item, the outcome of one item, the log (which the worker hands to its
// package stages too), and its own end. The run implements it; a worker
// knows nothing else of the run.
//
// Errors: none; a stopped run drops what is sent to it, and finish_item
// answers false so the worker ends at once. Threads: called from every worker thread at
// once; an implementation is thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/item_log.h"

namespace zantiro::run {

// How one item ended. A failed item has no data line.
struct ItemOutcome {
  int index = 0;  // 1-based
  bool succeeded = false;
  std::string data_line;  // UTF-8, quote placeholders kept; empty when failed
  int lost_pictures = 0;  // pictures that could not be fetched or saved
  std::string message;    // logged (stamped) before the progress event: done or why not
  std::string reason;     // why it failed, short, for the failure list; empty when succeeded
  std::string kind{};     // the reason's stable English name (model::FailedItem::kind)
  std::vector<std::string> lost_reasons;  // why each lost picture was lost
};

class WorkerHost : public model::ItemLog {
 public:
  // The next 1-based item index, or nullopt when every item was handed out.
  virtual std::optional<int> take_next_item() = 0;
  // Records the data line and lost pictures, logs the message, then sends the
  // item's progress event; false when the run was stopped (what was not yet
  // sent is then dropped).
  virtual bool finish_item(ItemOutcome outcome) = 0;
  // The picture files an item's stages saved, so starting afresh after an
  // abandoned run can remove them; called once the stages end, before
  // finish_item, and also when the run was stopped during the item.
  virtual void pictures_saved(const std::vector<std::filesystem::path>& files) = 0;
  // No item is handed out after this (take_next_item answers nullopt); the
  // items never taken fail with `reason` (of `kind`). For a stop that is not the user's,
  // such as every credential's daily quota used up.
  virtual void stop_taking_items(std::string reason, std::string kind) = 0;
  // log() (model::ItemLog) appends stamp + message to the operation log. It
  // waits while paused and drops the line once the run is stopped.
  // The worker has left its item loop.
  virtual void worker_finished(int thread_number, int last_index) = 0;

 protected:
  ~WorkerHost() = default;
};

}  // namespace zantiro::run
