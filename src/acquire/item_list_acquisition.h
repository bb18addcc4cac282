#pragma once
// ItemListAcquisition: fills the item list from an entered address. For a
// single item it reads the item page and appends one row; for a shop or one
// category of a shop it reads the first listing page and starts a crawl: five
// threads share that crawl's page cursor, read every listing page and append
// the rows of the items they recognise. Every add starts a crawl of its own
// (its own target, mode, pages and completion line), so adds made while
// other crawls run, from one thread or several, never disturb them.
// Everything goes out through the EventSink: log lines (stamp + message +
// "\r\n"), rows (always at the end of the list), and crawl_finished when all
// five threads of one crawl have ended.
//
// The object does not own the list. It counts the rows appended through it
// on top of the count that the owner gives with every add (the list changes
// by other means too: cleared, imported); that count is the "rows in the
// list" of the crawl's log lines.
//
// Errors: outside failures (network, pages) become log lines, never
// exceptions; a server that cannot be reached, or a page over the size bound,
// is named as such. Threads: every member may be called from any thread;
// add_to_list blocks for its first fetch (call it off the window thread).
// Sink calls come from the thread that called add_to_list and from the crawl
// threads, possibly at once; rows_appended calls never overlap.
// The sink must outlive the object. The crawl threads are owned: the
// destructor stops their transfers at once and joins them; once it has
// returned no thread of the object touches the sink again. Do not destroy the
// object while one of its own member calls runs on another thread.

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/collect_mode.h"
#include "model/endpoints.h"
#include "model/event_sink.h"
#include "model/processing_options.h"
#include "net/run_control.h"

namespace zantiro::acquire {

// A crawl's target and its pages.
struct ListingCrawl {
  std::string shop_host;   // host[:port] of the entered address, no scheme, no path
  int list_kind = 0;       // see ListKind
  std::string list_param;  // scid, catId, or the whole trimmed search address
  int total_pages = 0;
  int page_cursor = 0;  // the last page handed out; 0 before the first
};

class ItemListAcquisition {
 public:
  static constexpr int kCrawlThreads = 5;

  // Pages (item, shop and listing pages) larger than `max_page_bytes` are
  // failed fetches; each page fetch may take `page_timeout_seconds` (0: 90).
  ItemListAcquisition(model::EventSink& sink, model::Endpoints endpoints,
                      std::size_t max_page_bytes = model::ProcessingOptions{}.max_page_bytes,
                      int page_timeout_seconds = 0);
  ~ItemListAcquisition();
  ItemListAcquisition(const ItemListAcquisition&) = delete;
  ItemListAcquisition& operator=(const ItemListAcquisition&) = delete;

  // The number of rows the list holds now, as the last add_to_list gave it
  // plus the rows appended since.
  int row_count() const;

  // The add command: recognises `address` for `mode`, appends a single
  // item's row or starts a crawl; `rows_in_list` is the number of rows the
  // list holds now (it changes by other means too: cleared, imported), on
  // which the add's log lines count. The address is taken in its
  // usable_address() form (scheme and "/" after the host added, "https://"
  // read as "http://"), which a log line shows when it differs from the
  // trimmed typed text; that form is what is fetched and stored.
  void add_to_list(model::CollectMode mode, int rows_in_list, std::string_view address);

  // The next page number of the crawl started last, or none when all of its
  // pages are handed out (or no crawl was started).
  std::optional<int> take_next_page();

  // The target the last add_to_list left, with the pages of the crawl
  // started last (0 and 0 before the first).
  ListingCrawl crawl_state() const;

  // Blocks until every crawl thread started so far has ended.
  void wait();

  // Pause holds the crawls between pages and inside transfers; a stop ends
  // them and refuses adds until reset() (call that only when no add runs).
  net::RunControl& control() { return control_; }

 private:
  struct Crawl;
  struct CrawlThread {
    std::thread thread;
    bool ended = false;
  };

  bool start_crawl(model::CollectMode mode, const ListingCrawl& target,
                   std::string_view first_page);
  void crawl_worker(int crawl_thread_number, std::shared_ptr<Crawl> crawl, CrawlThread* self);
  // The page, or none after logging why it could not be read.
  std::optional<std::string> fetch_first_page(const std::string& address, const std::string& host);
  void log(const std::string& message);
  // Appends rows and returns the row count right after them.
  int append_rows(const std::vector<model::ItemRow>& rows);
  void reap_ended_threads();  // with threads_mutex_ held

  model::EventSink& sink_;
  const model::Endpoints endpoints_;
  const std::size_t max_page_bytes_;
  const int page_timeout_seconds_;
  net::RunControl control_;

  mutable std::mutex state_mutex_;  // target_ and latest_
  ListingCrawl target_;  // pages fields unused: they live in each Crawl
  std::shared_ptr<Crawl> latest_;

  mutable std::mutex rows_mutex_;  // row_count_ and the order of rows_appended
  int row_count_ = 0;

  std::mutex threads_mutex_;
  std::condition_variable threads_ended_;
  std::list<CrawlThread> threads_;
  int running_threads_ = 0;
};

}  // namespace zantiro::acquire
