#include "acquire/item_list_acquisition.h"

#include <climits>
#include <cmath>
#include <system_error>
#include <utility>

#include "acquire/listing_page.h"
#include "acquire/listing_parser.h"
#include "support/http_requester.h"
#include "support/text_helpers.h"
#include "support/text_search.h"

namespace zantiro::acquire {

namespace {

constexpr const char* kItemNotRecognised = "  地址输入不正确，未识别到宝贝！\r\n";
constexpr const char* kShopNotRecognised = "  店铺地址输入不正确，未识别到宝贝！\r\n";
constexpr const char* kCategoryNotRecognised = "  分类地址输入不正确，未识别到宝贝！\r\n";
constexpr const char* kCategoryPageEmpty = "  店铺地址输入不正确，未识别到宝贝！1\r\n";
constexpr const char* kNoPages = "  该分类未识别到宝贝！\r\n";

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Users paste secure addresses today; the host cut, the refusal of item-page
// hosts and the fetches all work on the plain "http://" form.
std::string http_form(std::string_view address) {
  const auto secure = support::find_text(address, "https://", 0, false);
  if (secure == std::string_view::npos) return std::string(address);
  const auto plain = support::find_text(address, "http://", 0, false);
  if (plain != std::string_view::npos && plain < secure) return std::string(address);
  std::string result(address);
  result.replace(secure, 8, "http://");
  return result;
}

bool contains(std::string_view text, std::string_view marker) {
  return support::find_text(text, marker) != std::string_view::npos;
}

int truncated_pages(double pages) {
  if (pages >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (pages <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(pages);
}

}  // namespace

struct ItemListAcquisition::CrawlGroup {
  int threads_left = kCrawlThreads;  // under threads_mutex_
};

ItemListAcquisition::ItemListAcquisition(support::EventSink& sink, support::Endpoints endpoints)
    : sink_(sink), endpoints_(std::move(endpoints)) {}

ItemListAcquisition::~ItemListAcquisition() {
  control_.stop();
  wait();
}

void ItemListAcquisition::set_mode(CollectMode mode) {
  std::lock_guard lock(state_mutex_);
  mode_ = mode;
}

CollectMode ItemListAcquisition::mode() const {
  std::lock_guard lock(state_mutex_);
  return mode_;
}

void ItemListAcquisition::set_row_count(int rows) {
  std::lock_guard lock(rows_mutex_);
  row_count_ = rows;
}

int ItemListAcquisition::row_count() const {
  std::lock_guard lock(rows_mutex_);
  return row_count_;
}

ListingCrawl ItemListAcquisition::crawl_state() const {
  std::lock_guard lock(state_mutex_);
  return crawl_;
}

void ItemListAcquisition::log(const std::string& message) {
  if (control_.stop_requested()) return;
  sink_.log_line(support::date_time_text() + message);
}

int ItemListAcquisition::append_rows(const std::vector<support::ItemRow>& rows) {
  std::lock_guard lock(rows_mutex_);
  if (!rows.empty() && !control_.stop_requested()) {
    row_count_ += static_cast<int>(rows.size());
    sink_.rows_appended(rows);
  }
  return row_count_;
}

void ItemListAcquisition::add_to_list(std::string_view typed) {
  if (trimmed(typed).empty()) return;
  const std::string address = http_form(typed);
  CollectMode mode;
  {
    std::lock_guard lock(state_mutex_);
    crawl_.list_param.clear();
    crawl_.list_kind = kListNone;
    mode = mode_;
  }

  switch (mode) {
    case CollectMode::single_item: {
      const std::string page = support::body_to_text(support::http_get(address, &control_));
      const std::string id = support::text_between(page, "itemId:#引号", "#引号,");
      if (trimmed(id).empty()) {
        log(kItemNotRecognised);
        return;
      }
      std::string name = support::text_between(page, "<title>", "</title>");
      if (trimmed(name).empty()) {
        log(kItemNotRecognised);
        return;
      }
      append_rows({support::ItemRow{std::move(name), "", address, id}});
      return;
    }
    case CollectMode::shop: {
      const std::string host = trimmed(support::text_between(address, "http://", "/"));
      {
        std::lock_guard lock(state_mutex_);
        crawl_.shop_host = host;
      }
      if (host.empty() || host == endpoints_.item_host || host == endpoints_.mall_host) {
        log(kShopNotRecognised);
        return;
      }
      const std::string page = support::body_to_text(
          support::http_get("http://" + host + "/search.htm?search=y", &control_));
      if (page.empty()) log(kShopNotRecognised);
      start_listing(page);
      return;
    }
    case CollectMode::category_list: {
      int kind = kListNone;
      std::string param;
      if (contains(address, "scid=")) {
        kind = kListByScid;
        param = trimmed(support::text_between(address, "&scid=", "&"));
      }
      if (contains(address, "catId=")) {
        kind = kListByCatId;
        param = trimmed(support::text_between(address, "&catId=", "&"));
      }
      if (contains(address, "category-")) {
        kind = kListByCatId;
        param = trimmed(support::text_between(address, "category-", "."));
      }
      if (contains(address, "searcy_type")) {
        kind = kListBySearch;
        param = trimmed(address);
      }
      {
        std::lock_guard lock(state_mutex_);
        crawl_.list_kind = kind;
        crawl_.list_param = param;
      }
      if (param.empty()) {
        log(kCategoryNotRecognised);
        return;
      }
      const std::string page = support::body_to_text(support::http_get(address, &control_));
      if (page.empty()) log(kCategoryPageEmpty);
      {
        std::lock_guard lock(state_mutex_);
        crawl_.shop_host = trimmed(support::text_between(address, "http://", "/"));
      }
      start_listing(page);
      return;
    }
    case CollectMode::none:
      return;
  }
}

bool ItemListAcquisition::start_listing(std::string_view first_page) {
  const ListingCounts counts = read_listing_counts(first_page);
  log("  共搜索到：" + counts.count + " 个商品\r\n");
  if (!(std::fabs(counts.pages) > 1e-7)) {
    log(kNoPages);
    return false;
  }
  log("  宝贝页码从第 1 页到第  " + counts.pages_text + "  页下载，总页码数是 " +
      counts.pages_text + " 页！\r\n");
  {
    std::lock_guard lock(state_mutex_);
    crawl_.total_pages = truncated_pages(counts.pages);
    crawl_.page_cursor = 0;
  }

  std::lock_guard lock(threads_mutex_);
  reap_ended_threads();
  if (control_.stop_requested()) return false;
  auto group = std::make_shared<CrawlGroup>();
  for (int n = 1; n <= kCrawlThreads; ++n) {
    CrawlThread& entry = threads_.emplace_back();
    try {
      entry.thread = std::thread(&ItemListAcquisition::crawl_worker, this, n, group, &entry);
      ++running_threads_;
    } catch (const std::system_error&) {
      // No thread to spare: the threads already started share the pages.
      threads_.pop_back();
      group->threads_left -= kCrawlThreads - n + 1;
      if (n == 1) return false;
      break;
    }
  }
  return true;
}

std::optional<int> ItemListAcquisition::take_next_page() {
  std::lock_guard lock(state_mutex_);
  if (crawl_.page_cursor >= crawl_.total_pages) return std::nullopt;
  return ++crawl_.page_cursor;
}

void ItemListAcquisition::crawl_worker(int crawl_thread_number, std::shared_ptr<CrawlGroup> group,
                                       CrawlThread* self) {
  const ListingParser parser;
  const std::string number = std::to_string(crawl_thread_number);
  while (!control_.stop_requested()) {
    const std::optional<int> page = take_next_page();
    if (!page) break;
    std::string address;
    {
      std::lock_guard lock(state_mutex_);
      address = listing_page_address(mode_, crawl_.list_kind, crawl_.shop_host, crawl_.list_param,
                                     *page);
    }
    const std::string text =
        address.empty() ? std::string() : support::body_to_text(support::http_get(address, &control_));
    if (control_.stop_requested()) break;
    int total_pages = 0;
    {
      std::lock_guard lock(state_mutex_);
      total_pages = crawl_.total_pages;
    }
    log("  线程：" + number + "  正在读取宝贝列表 第：  " + std::to_string(*page) + " /" +
        std::to_string(total_pages) + " 页\r\n");

    const int rows = append_rows(parser.parse_page(text, endpoints_.item_host).rows);
    log("  线程：" + number + "  读取成功，成功提取了：  " + std::to_string(rows) + "  个宝贝\r\n");

    bool all_handed_out = false;
    {
      std::lock_guard lock(state_mutex_);
      all_handed_out = crawl_.page_cursor == crawl_.total_pages;
    }
    if (all_handed_out) {
      log("  宝贝下载完成 【共提取了：  " + std::to_string(row_count()) + "  个宝贝】\r\n");
    }
  }

  bool last = false;
  {
    std::lock_guard lock(threads_mutex_);
    last = --group->threads_left == 0;
  }
  if (last && !control_.stop_requested()) sink_.crawl_finished();
  std::lock_guard lock(threads_mutex_);
  self->ended = true;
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
    threads_ended_.wait(lock, [this] { return running_threads_ == 0; });
    ended.splice(ended.end(), threads_);
  }
  for (auto& entry : ended) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

}  // namespace zantiro::acquire
