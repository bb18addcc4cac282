/*
 * Turns an address the user typed into item rows: one row from an item page, or the rows of a
 * shop's or a category's listing crawled page by page. add_to_list fetches and recognises the
 * first page. start_crawl reads its counts and starts up to kCrawlThreads workers that share one
 * Crawl, each taking the next page number, parsing that page and passing rows to the event sink.
 * row_count_ is guarded by rows_mutex_, the shared target and latest crawl by state_mutex_, and
 * the thread list and counters by threads_mutex_. The destructor stops the work and waits for
 * every worker, because workers use this object.
 */
#include "acquire/item_list_acquisition.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>
#include <utility>

#include "acquire/address_form.h"
#include "acquire/item_id.h"
#include "acquire/item_name.h"
#include "acquire/listing_page.h"
#include "acquire/listing_parser.h"
#include "net/http_requester.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace zantiro::acquire {

namespace {

constexpr const char* kItemNotRecognised = "  地址输入不正确，未识别到宝贝！\r\n";
constexpr const char* kShopNotRecognised = "  店铺地址输入不正确，未识别到宝贝！\r\n";
constexpr const char* kCategoryNotRecognised = "  分类地址输入不正确，未识别到宝贝！\r\n";
constexpr const char* kCategoryPageEmpty = "  店铺地址输入不正确，未识别到宝贝！1\r\n";
constexpr const char* kNoPages = "  该分类未识别到宝贝！\r\n";

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

bool contains(std::string_view text, std::string_view marker) {
  return text::find_text(text, marker) != std::string_view::npos;
}

// The log line for a fetch that brought no page, or "" when what came back
// counts as a page (an empty one too: the callers' own lines cover that).
std::string fetch_failure_line(const model::FetchResult& fetched, std::string_view host) {
  // Connection-level kinds (connection failed, timeout, refused address, proxy) get the
  // cannot-connect line. Any other failing kind gets the page-read-failed line. Both name the host
  // and the fetch's reason.
  switch (fetched.kind) {
    case model::FetchKind::ok:
    case model::FetchKind::empty_body:
    case model::FetchKind::bad_address:
      return {};
    case model::FetchKind::connection_failed:
    case model::FetchKind::timed_out:
    case model::FetchKind::refused_address:
    case model::FetchKind::proxy_failed:
      return "  无法连接服务器：" + std::string(host) + " 原因：" + fetched.reason() + "\r\n";
    default:
      return "  页面读取失败：" + std::string(host) + " 原因：" + fetched.reason() + "\r\n";
  }
}

int truncated_pages(double pages) {
  // Values beyond int's range are clamped first because casting them would be undefined. Within
  // the range the fraction is dropped: 3.9 becomes 3.
  if (pages >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (pages <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(pages);
}

// The listing's result count as a number, or none when it is not one.
std::optional<int> whole_count(std::string_view text) {
  int count = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // Only a whole non-negative decimal counts: "60" gives 60, while "", "60+", "-3" or a number too
  // big for int give none.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || count < 0) {
    return std::nullopt;
  }
  return count;
}

}  // namespace

// One add's crawl: its mode and target (pages included) are fixed at the
// start; only the cursor and the count of finished pages move, under `mutex`.
struct ItemListAcquisition::Crawl {
  Crawl(model::CollectMode crawl_mode, ListingCrawl crawl_target)
      : mode(crawl_mode), target(std::move(crawl_target)) {}

  std::optional<int> take_next_page() {
    std::lock_guard lock(mutex);
    // Hands out pages 1 to total_pages, each to one caller only. With total_pages 3, the calls
    // give 1, 2 and 3, then none for every later call.
    if (page_cursor >= target.total_pages) return std::nullopt;
    return ++page_cursor;
  }
  // Counts a finished page; true for the crawl's last one.
  bool finish_page() {
    std::lock_guard lock(mutex);
    // Pages finish in any order across threads. The last one is whichever finish brings the count
    // to total_pages, not necessarily page number total_pages.
    return ++pages_done == target.total_pages;
  }
  // Counts the items one page gave, or a page that could not be read.
  void count_page(std::size_t items, bool read) {
    std::lock_guard lock(mutex);
    items_read += static_cast<int>(items);
    page_failed = page_failed || !read;
  }
  // "共搜索到 60 个，读取到 48 个，12 个链接无法识别" when every page was read
  // and gave fewer items than the first page announced; else "".
  std::string shortfall_line() const {
    std::lock_guard lock(mutex);
    // An announced count of -1 never exceeds items_read, so a listing without a count never gets
    // the line. A failed page suppresses it because its items were never seen. Example: 60
    // announced and 48 read gives 12.
    if (announced <= items_read || page_failed) return "";
    return "  共搜索到 " + std::to_string(announced) + " 个，读取到 " + std::to_string(items_read) +
           " 个，" + std::to_string(announced - items_read) + " 个链接无法识别\r\n";
  }
  ListingCrawl state() const {
    ListingCrawl copy = target;
    std::lock_guard lock(mutex);
    copy.page_cursor = page_cursor;
    return copy;
  }

  const model::CollectMode mode;
  const ListingCrawl target;
  mutable std::mutex mutex;
  int page_cursor = 0;
  int pages_done = 0;
  int announced = -1;  // the first page's result count; -1 when it shows none
  int items_read = 0;
  bool page_failed = false;
  // Starts at the number of workers and drops as each worker ends or fails to start; the worker
  // that brings it to 0 reports the crawl finished.
  int threads_left = kCrawlThreads;  // under threads_mutex_
};

ItemListAcquisition::ItemListAcquisition(model::EventSink& sink, model::Endpoints endpoints,
                                         std::size_t max_page_bytes, int page_timeout_seconds)
    : sink_(sink),
      endpoints_(std::move(endpoints)),
      max_page_bytes_(max_page_bytes),
      page_timeout_seconds_(page_timeout_seconds) {}

ItemListAcquisition::~ItemListAcquisition() {
  // Stopping first makes running workers leave their loops, so wait() can return rather than block
  // while they keep going.
  control_.stop();
  wait();
}

int ItemListAcquisition::row_count() const {
  std::lock_guard lock(rows_mutex_);
  return row_count_;
}

ListingCrawl ItemListAcquisition::crawl_state() const {
  std::lock_guard lock(state_mutex_);
  ListingCrawl state = target_;
  // Pages and cursor stay 0 until a crawl has started. The other fields come from target_, which
  // add_to_list clears and republishes.
  state.total_pages = 0;
  state.page_cursor = 0;
  if (latest_) {
    const ListingCrawl pages = latest_->state();
    state.total_pages = pages.total_pages;
    state.page_cursor = pages.page_cursor;
  }
  return state;
}

void ItemListAcquisition::log(const std::string& message) {
  // Lines are dropped once a stop has been asked for, so a cancelled run adds nothing more to the
  // log.
  if (control_.stop_requested()) return;
  sink_.log_line(text::date_time_text() + message);
}

int ItemListAcquisition::append_rows(const std::vector<model::ItemRow>& rows) {
  std::lock_guard lock(rows_mutex_);
  // The count and the sink call share one lock, so rows reach the sink in the same order as the
  // count grows. The return is the running total, list rows included, not this call's rows.
  if (!rows.empty() && !control_.stop_requested()) {
    row_count_ += static_cast<int>(rows.size());
    sink_.rows_appended(rows);
  }
  return row_count_;
}

std::optional<std::string> ItemListAcquisition::fetch_first_page(const std::string& address,
                                                                 const std::string& host) {
  // Returns none after a logged failure. An empty body comes back as an empty text, which the
  // callers log themselves.
  const model::FetchResult fetched =
      net::fetch_page(address, &control_, max_page_bytes_, page_timeout_seconds_);
  if (const std::string failure = fetch_failure_line(fetched, host); !failure.empty()) {
    log(failure);
    return std::nullopt;
  }
  return text::body_to_text(fetched.bytes);
}

void ItemListAcquisition::add_to_list(model::CollectMode mode, int rows_in_list,
                                      std::string_view typed) {
  {
    std::lock_guard lock(rows_mutex_);
    // Totals continue from the rows already in the list: with 10 rows there, a page of 20 makes
    // append_rows return 30.
    row_count_ = rows_in_list;
  }
  if (trimmed(typed).empty()) return;
  const std::string address = usable_address(typed);
  // The user sees which address was read when it is not the one typed.
  if (address != trimmed(typed)) log("  使用地址：" + address + "\r\n");
  // This add's own target: a crawl started below never reads the shared one.
  ListingCrawl target;
  {
    std::lock_guard lock(state_mutex_);
    // Cleared before the mode runs, so crawl_state never shows a previous add's category while
    // this add is being recognised.
    target_.list_param.clear();
    target_.list_kind = kListNone;
  }
  const auto publish_target = [this, &target] {
    std::lock_guard lock(state_mutex_);
    target_ = target;
  };

  switch (mode) {
    case model::CollectMode::single_item: {
      const auto page = fetch_first_page(address, net::host_of(address, true));
      if (!page) return;
      // Item pages name the item in several ways today; an address typed
      // with its id still works for a page that names it in none of them.
      std::string id = item_id_on_page(*page);
      if (id.empty()) id = item_id_in_address(address);
      if (id.empty()) {
        log(kItemNotRecognised);
        return;
      }
      std::string name = item_page_name(text::text_between(*page, "<title>", "</title>"));
      if (name.empty()) {
        log(kItemNotRecognised);
        return;
      }
      // The row carries the usable form of the address and the id; the second field is left empty.
      append_rows({model::ItemRow{std::move(name), "", address, std::move(id)}});
      return;
    }
    case model::CollectMode::shop: {
      target.shop_host = trimmed(text::text_between(address, "http://", "/"));
      publish_target();
      const std::string& host = target.shop_host;
      if (host.empty() || host == endpoints_.item_host || host == endpoints_.mall_host) {
        log(kShopNotRecognised);
        return;
      }
      const auto page = fetch_first_page("http://" + host + "/search.htm?search=y", host);
      if (!page) return;
      if (page->empty()) log(kShopNotRecognised);
      start_crawl(mode, target, *page);
      return;
    }
    case model::CollectMode::category_list: {
      // The checks run in this order and each match overwrites the one before. An address with
      // both "scid=" and "catId=" is read by catId, and one with "searcy_type" is listed by its
      // whole address.
      if (contains(address, "scid=")) {
        target.list_kind = kListByScid;
        target.list_param = trimmed(text::text_between(address, "&scid=", "&"));
      }
      if (contains(address, "catId=")) {
        target.list_kind = kListByCatId;
        target.list_param = trimmed(text::text_between(address, "&catId=", "&"));
      }
      if (contains(address, "category-")) {
        target.list_kind = kListByCatId;
        target.list_param = trimmed(text::text_between(address, "category-", "."));
      }
      if (contains(address, "searcy_type")) {
        target.list_kind = kListBySearch;
        target.list_param = trimmed(address);
      }
      if (target.list_param.empty()) {
        // Published even on failure, so crawl_state reports this add's empty target rather than
        // the previous one.
        publish_target();
        log(kCategoryNotRecognised);
        return;
      }
      target.shop_host = trimmed(text::text_between(address, "http://", "/"));
      publish_target();
      const auto page = fetch_first_page(address, net::host_of(address, true));
      if (!page) return;
      if (page->empty()) log(kCategoryPageEmpty);
      start_crawl(mode, target, *page);
      return;
    }
    case model::CollectMode::none:
      return;
  }
}

bool ItemListAcquisition::start_crawl(model::CollectMode mode, const ListingCrawl& target,
                                      std::string_view first_page) {
  const ListingCounts counts = read_listing_counts(first_page);
  log("  共搜索到：" + counts.count + " 个商品\r\n");
  // Written as a negated comparison, so a count within 1e-7 of zero, or NaN (every comparison with
  // NaN is false), means there are no pages.
  if (!(std::fabs(counts.pages) > 1e-7)) {
    log(kNoPages);
    return false;
  }
  log("  宝贝页码从第 1 页到第  " + counts.pages_text + "  页下载，总页码数是 " +
      counts.pages_text + " 页！\r\n");
  ListingCrawl pages = target;
  pages.total_pages = truncated_pages(counts.pages);
  pages.page_cursor = 0;
  auto crawl = std::make_shared<Crawl>(mode, std::move(pages));
  if (const std::optional<int> announced = whole_count(counts.count)) crawl->announced = *announced;
  {
    std::lock_guard lock(state_mutex_);
    // From here crawl_state and the member take_next_page follow this crawl. Workers of an earlier
    // crawl keep their own shared pointer and finish their own pages.
    latest_ = crawl;
  }

  std::lock_guard lock(threads_mutex_);
  // Joins workers that have already ended, so threads_ does not grow with every add.
  reap_ended_threads();
  if (control_.stop_requested()) return false;
  for (int n = 1; n <= kCrawlThreads; ++n) {
    // The entry exists before its thread starts, so the worker gets a stable pointer. threads_ is
    // a list, so later inserts and erases leave the pointer valid. A worker cannot mark its entry
    // ended while this lock is held.
    CrawlThread& entry = threads_.emplace_back();
    try {
      entry.thread = std::thread(&ItemListAcquisition::crawl_worker, this, n, crawl, &entry);
      ++running_threads_;
    } catch (const std::system_error&) {
      // No thread to spare: the threads already started share the pages.
      threads_.pop_back();
      // Thread n and every later one never start, so that many are taken off threads_left. With
      // kCrawlThreads 4 and thread 3 failing, 4 - 3 + 1 = 2 is taken off, leaving 2 for the two
      // workers that run.
      crawl->threads_left -= kCrawlThreads - n + 1;
      if (n == 1) return false;
      break;
    }
  }
  return true;
}

std::optional<int> ItemListAcquisition::take_next_page() {
  std::shared_ptr<Crawl> crawl;
  {
    std::lock_guard lock(state_mutex_);
    crawl = latest_;
  }
  if (!crawl) return std::nullopt;
  // Pages come from the latest crawl only, not from an earlier one still running; none when no
  // crawl has been started.
  return crawl->take_next_page();
}

void ItemListAcquisition::crawl_worker(int crawl_thread_number, std::shared_ptr<Crawl> crawl,
                                       CrawlThread* self) {
  const ListingParser parser;
  const std::string number = std::to_string(crawl_thread_number);
  const ListingCrawl& target = crawl->target;
  while (control_.checkpoint()) {
    const std::optional<int> page = crawl->take_next_page();
    if (!page) break;
    const std::string address = listing_page_address(crawl->mode, target.list_kind,
                                                     target.shop_host, target.list_param, *page);
    model::FetchResult fetched;
    // An empty page address is not fetched; it counts as a page that was read with no bytes.
    fetched.kind = model::FetchKind::ok;
    if (!address.empty()) {
      fetched = net::fetch_page(address, &control_, max_page_bytes_, page_timeout_seconds_);
    }
    // A stop during the fetch ends the loop before anything is logged or counted for this page.
    if (control_.stop_requested()) break;
    log("  线程：" + number + "  正在读取宝贝列表 第：  " + std::to_string(*page) + " /" +
        std::to_string(target.total_pages) + " 页\r\n");

    if (fetch_failure_line(fetched, target.shop_host).empty()) {
      const std::vector<model::ItemRow> parsed =
          parser.parse_page(text::body_to_text(fetched.bytes), endpoints_.item_host).rows;
      crawl->count_page(parsed.size(), true);
      const int rows = append_rows(parsed);
      // rows is the list's running total from append_rows, not this page's count.
      log("  线程：" + number + "  读取成功，成功提取了：  " + std::to_string(rows) +
          "  个宝贝\r\n");
    } else {
      crawl->count_page(0, false);
      log("  线程：" + number + "  读取失败 第：  " + std::to_string(*page) + " 页 原因：" +
          fetched.reason() + "\r\n");
    }

    if (crawl->finish_page()) {
      log("  宝贝下载完成 【共提取了：  " + std::to_string(row_count()) + "  个宝贝】\r\n");
      if (const std::string shortfall = crawl->shortfall_line(); !shortfall.empty()) log(shortfall);
    }
  }

  bool last = false;
  {
    std::lock_guard lock(threads_mutex_);
    // threads_left is guarded by threads_mutex_ rather than the crawl's own mutex, because
    // start_crawl lowers it under that lock.
    last = --crawl->threads_left == 0;
  }
  // The sink hears crawl_finished outside the lock, and not at all after a stop.
  if (last && !control_.stop_requested()) sink_.crawl_finished();
  std::lock_guard lock(threads_mutex_);
  self->ended = true;
  // Lowering running_threads_ and notifying under the same lock as the ended mark means wait()
  // sees 0 only after every worker has marked its entry.
  --running_threads_;
  threads_ended_.notify_all();
}

void ItemListAcquisition::reap_ended_threads() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->ended) {
      // Marked ended as its last step under this lock: the join is immediate.
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void ItemListAcquisition::wait() {
  std::list<CrawlThread> ended;
  {
    std::unique_lock lock(threads_mutex_);
    // Waits until no worker runs, then takes every entry out under the lock and joins them after
    // releasing it.
    threads_ended_.wait(lock, [this] { return running_threads_ == 0; });
    ended.splice(ended.end(), threads_);
  }
  for (auto& entry : ended) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

}  // namespace zantiro::acquire
