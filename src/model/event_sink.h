#pragma once
// What the core tells whoever drives it (window, CLI, tests). Methods are
// called on worker or crawl threads, possibly several at once: an
// implementation must be thread-safe and must not block for long (the window
// posts to its own thread; the CLI prints; tests record). All text is UTF-8.

#include <string>
#include <vector>

#include "model/item_row.h"
#include "model/run_summary.h"

namespace zantiro::model {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // One OperationLog entry: the stamp, the message and its closing "\r\n",
  // appended whole.
  virtual void log_line(const std::string& text) { (void)text; }
  // Rows for the end of the item list, in order.
  virtual void rows_appended(const std::vector<ItemRow>& rows) { (void)rows; }
  // One item of a run failed, sent just before its item_finished.
  virtual void item_failed(int index, const FailedItem& failure) { (void)index, (void)failure; }
  // One item of a run is done (for progress); index is 1-based.
  virtual void item_finished(int index, bool succeeded) { (void)index, (void)succeeded; }
  // The run's end-of-run sequence is over (package written or not).
  virtual void run_finished(const RunSummary& summary) { (void)summary; }
  // Every thread of a listing crawl has found no page left.
  virtual void crawl_finished() {}
};

}  // namespace zantiro::model
