#pragma once
// What the core tells whoever drives it (window, CLI, tests). Methods are
// called on worker or crawl threads, possibly several at once: an
// implementation must be thread-safe and must not block for long (the window
// posts to its own thread; the CLI prints; tests record). All text is UTF-8.

#include <string>
#include <vector>

namespace zantiro::support {

// One row of the item list: name, price (empty for items added one by one),
// item address, item id.
struct ItemRow {
  std::string name;
  std::string price;
  std::string address;
  std::string id;

  bool operator==(const ItemRow&) const = default;
};

// The totals of a finished collection run.
struct RunSummary {
  int total = 0;
  int succeeded = 0;
  int failed = 0;
  int pictures_failed = 0;   // pictures of the run that could not be fetched or saved
  std::string package_path;  // UTF-8 path of the data package
  bool package_written = false;
  std::string error;  // why the package was not written, else empty
  // Where the collected lines went when the package itself could not be
  // written; empty when they did not need rescuing or could not be rescued.
  std::string rescue_path;
};

class EventSink {
 public:
  virtual ~EventSink() = default;

  // One OperationLog entry: the stamp, the message and its closing "\r\n",
  // appended whole.
  virtual void log_line(const std::string& text) { (void)text; }
  // Rows for the end of the item list, in order.
  virtual void rows_appended(const std::vector<ItemRow>& rows) { (void)rows; }
  // One item of a run is done (for progress); index is 1-based.
  virtual void item_finished(int index, bool succeeded) { (void)index, (void)succeeded; }
  // The run's end-of-run sequence is over (package written or not).
  virtual void run_finished(const RunSummary& summary) { (void)summary; }
  // Every thread of a listing crawl has found no page left.
  virtual void crawl_finished() {}
};

}  // namespace zantiro::support
