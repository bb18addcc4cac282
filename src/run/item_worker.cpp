/*
 * Runs one worker thread's share of a run: take an item index from the host, get the platform's
 * answer for it, map it to a record, run the description and picture stages and hand the outcome
 * to the host. Fetching is layered: fetch_once makes one signed request and sorts the result into
 * answer_, failure_ and broke_in_transit_; fetch repeats it after transit breaks;
 * rotate_credentials moves through the pool on refusals; request_item waits out throttled cycles.
 * These share per-item member state, so an item's result is read from answer_ once request_item
 * returns.
 */
#include "run/item_worker.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "net/http_requester.h"
#include "package/data_package_writer.h"
#include "text/text_codec.h"

namespace zantiro::run {

namespace {

// The platform's own words, led by its error code, which is what a seller
// quotes when asking why.
std::string refusal_reason(const openplatform::ItemAnswer& answer) {
  // Code 0 gives the bare error text; code 15 with "msg" reads "接口错误 15：msg".
  if (answer.code == 0) return answer.error;
  return "接口错误 " + std::to_string(answer.code) + "：" + answer.error;
}

// Failures of the connection or the bytes on their way, which the next
// attempt may well not meet; an address, a certificate, a proxy or a size
// limit that failed fails again.
bool broke_in_transit(model::FetchKind kind) {
  // Only these four kinds make fetch try again; every other kind, proxy and status failures
  // included, goes straight to the item's failure.
  switch (kind) {
    case model::FetchKind::connection_failed:
    case model::FetchKind::timed_out:
    case model::FetchKind::truncated:
    case model::FetchKind::empty_body:
      return true;
    default:
      return false;
  }
}

}  // namespace

ItemWorker::ItemWorker(WorkerHost& host, const RunConfig& config,
                       const model::OptionsSource& options, net::RunControl& control,
                       model::PackageLayout layout, int thread_number,
                       package::PictureCache& pictures, net::HostSlots& hosts)
    : host_(host),
      config_(config),
      options_(options),
      control_(control),
      layout_(layout),
      thread_number_(thread_number),
      picture_cache_(pictures),
      hosts_(hosts),
      builder_(config.endpoints.gateway),
      image_folder_(package::image_folder_for(config.package_path)),
      description_(options, host),
      pictures_(options, host) {}

bool ItemWorker::stopped() const { return control_.stop_requested(); }

// last_index stays 0 when no item was taken. A failed checkpoint or a stop inside an item returns
// without worker_finished; only running out of items reports it.
void ItemWorker::run() {
  int last_index = 0;
  for (;;) {
    if (!control_.checkpoint()) return;
    const auto index = host_.take_next_item();
    if (!index) break;
    last_index = *index;
    if (!process_item(*index)) return;
  }
  host_.worker_finished(thread_number_, last_index);
}

void ItemWorker::advance_credential() {
  // Each item starts one credential further on, wrapping after the last.
  if (credential_cursor_ == config_.credentials.size()) credential_cursor_ = 0;
  ++credential_cursor_;
}

bool ItemWorker::fetch(const std::string& item_id) {
  // With kMaxTransitRetries 2 and a 500 ms first pause, an item gets at most three attempts,
  // pausing 500 ms and then 1000 ms; the third attempt's result stands whatever it is.
  for (int retry = 0;; ++retry) {
    if (!fetch_once(item_id)) return false;
    if (!broke_in_transit_ || retry == kMaxTransitRetries) return true;
    const auto pause = kFirstTransitPause * (retry + 1);
    host_.log("线程：" + std::to_string(thread_number_) + "  淘宝接口应答传输失败（" + failure_ +
              "），" + std::to_string(pause.count()) + " 毫秒后重试\r\n");
    // A stop makes wait_working false and ends the fetch; a pause of the run holds the wait.
    if (!control_.wait_working(pause)) return false;
  }
}

bool ItemWorker::fetch_once(const std::string& item_id) {
  if (!control_.checkpoint()) return false;
  const auto& credential = config_.credentials.at(credential_cursor_);
  net::HttpRequester request;
  request.address = builder_(item_id, credential.key, credential.secret);
  // Each attempt clears the previous one's answer and failure, so the fields describe only this
  // attempt.
  answer_ = {};
  failure_.clear();
  failure_kind_.clear();
  broke_in_transit_ = false;
  // An empty address means the builder could not sign with this credential: no request is made,
  // and since it is no transit break, fetch does not repeat it.
  unsigned_ = request.address.empty();
  if (unsigned_) {
    failure_ = kCannotSignReason;
    failure_kind_ = kCannotSignKind;
    return true;
  }
  request.timeout_seconds = config_.request_timeout_seconds;
  request.max_body_bytes = options_.current().max_answer_bytes;
  model::FetchResult result = request.fetch(&control_);
  if (stopped()) return false;
  // An empty body still counts as answered here, so its HTTP status can decide the kind below.
  const bool answered = result.ok() || result.kind == model::FetchKind::empty_body;
  if (result.ok()) {
    answer_ = openplatform::parse_item_answer(result.bytes);
    // A parsed item or a platform refusal is a usable answer; failure_ stays empty and
    // rotate_credentials decides what a refusal means.
    if (answer_.ok() || answer_.refused) return true;
  }
  // An error status whose bytes are no answer is blamed on the status, or on the proxy when the
  // run has a fixed non-empty one; neither kind is retried in transit.
  if (answered && result.http_status >= 300) {
    const std::optional<std::string> proxy = control_.fixed_proxy();
    result.kind =
        proxy && !proxy->empty() ? model::FetchKind::proxy_failed : model::FetchKind::http_status;
  } else if (result.ok()) {
    // Bytes that are neither an answer nor a refusal: garbled on the way.
    failure_ = kNotItemAnswerReason;
    failure_kind_ = kNotItemAnswerKind;
    broke_in_transit_ = true;
    return true;
  }
  failure_ = result.reason();
  failure_kind_ = model::fetch_kind_name(result.kind);
  broke_in_transit_ = broke_in_transit(result.kind);
  return true;
}

bool ItemWorker::refused() const { return unsigned_ || answer_.refused; }

void ItemWorker::Cycle::note(const openplatform::ItemAnswer& answer, bool unsigned_entry) {
  // An entry that cannot sign never gets an answer; it neither proves nor
  // disproves that the others are throttled.
  if (unsigned_entry) return;
  // One answer that is not throttled clears all_throttled, which daily_quota needs.
  if (!answer.throttled()) {
    all_throttled = false;
    return;
  }
  any_throttled = true;
  // A quota answer sets no ban length and leaves all_daily_quota set.
  if (answer.daily_quota_used_up()) return;
  all_daily_quota = false;
  int stated = openplatform::ban_seconds_in(answer.sub_msg);
  if (stated == 0) stated = openplatform::ban_seconds_in(answer.error);
  // A stated 900 s is clamped to 600 s; nothing stated in sub_msg or error gives 60 s.
  const std::chrono::seconds ban =
      stated == 0 ? kUnstatedBan
                  : std::clamp(std::chrono::seconds(stated), kShortestBan, kLongestBan);
  // A shortest_ban of 0 means none recorded yet; the sub code kept belongs to the shortest ban,
  // falling back to the error text.
  if (shortest_ban.count() == 0 || ban < shortest_ban) {
    shortest_ban = ban;
    ban_sub_code = answer.sub_code.empty() ? answer.error : answer.sub_code;
  }
}

std::optional<ItemWorker::Cycle> ItemWorker::rotate_credentials(const std::string& item_id) {
  const int pool_size = config_.credentials.size();
  const std::string n = std::to_string(thread_number_);
  Cycle cycle;
  cycle.note(answer_, unsigned_);
  // retry_count_ is not reset here but by process_item and each throttle wait; with a pool of
  // three the cycle completes after three fetches beyond the answer it started from, unless an
  // answer that is no refusal arrives first.
  while (refused()) {
    advance_credential();
    ++retry_count_;
    if (!fetch(item_id)) return std::nullopt;
    cycle.note(answer_, unsigned_);
    host_.log("线程：" + n + "  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App\r\n");
    if (retry_count_ >= pool_size) {
      // Every credential was refused: the next item starts again at the
      // first credential.
      credential_cursor_ = 0;
      cycle.completed = true;
      cycle.refused = refused();
      break;
    }
  }
  return cycle;
}

std::string ItemWorker::failure_line(const std::string& of, const std::string& item_id,
                                     const std::string& reason) const {
  return ("线程：" + std::to_string(thread_number_) + "  获取失败 第：" + of + " 个宝贝 ID：" +
          item_id + " 原因：" + reason + "\r\n");
}

// emplace replaces any earlier budget, so its clock starts over now with item_budget_.
void ItemWorker::start_budget() { budget_.emplace(&control_, item_budget_); }

bool ItemWorker::process_item(int index) {
  // Read once per item, so a change of the option applies from the next item on.
  item_budget_ = std::chrono::seconds(options_.current().item_budget_seconds);
  start_budget();
  advance_credential();
  // Host indices are 1-based: index 1 is rows[0] and is logged as "1/N".
  const model::ItemRow& row = config_.rows[static_cast<std::size_t>(index - 1)];
  retry_count_ = 0;

  const std::string n = std::to_string(thread_number_);
  const std::string of = std::to_string(index) + "/" + std::to_string(config_.rows.size());

  // After a stop the log drops every line; the next checkpoint (each fetch,
  // each stage, the item's end) ends the item.
  host_.log("线程：" + n + "  开始下载 第：" + of + " 个宝贝:" + row.name + "\r\n");
  std::optional<Failure> failure = request_item(row.id);
  // Nullopt from request_item means the run was stopped.
  if (!failure) return false;

  host_.log("线程：" + n + "  开始获取 第：" + of + " 个宝贝   基本信息！\r\n");
  package::ItemRecord record;
  if (failure->reason.empty()) {
    record = package::map_item_record(answer_, row.id, options_, layout_);
    // An empty mapped title fails the item: if fix_title alone already empties the platform's
    // title there was none; otherwise map_item_record emptied it.
    if (record.title.empty()) {
      const bool none = package::fix_title(answer_.item.title).empty();
      failure = none ? Failure{kNoTitleReason, kNoTitleKind}
                     : Failure{kTitleEmptiedReason, kTitleEmptiedKind};
    }
  }
  if (!failure->reason.empty()) {
    ItemOutcome failed;
    failed.index = index;
    failed.message = failure_line(of, row.id, failure->reason);
    failed.reason = std::move(failure->reason);
    failed.kind = std::move(failure->kind);
    // A failed item ends here, before any picture is fetched.
    return host_.finish_item(std::move(failed));
  }
  host_.log("线程：" + n + "  获取成功 第：" + of + " 个宝贝   基本信息！\r\n");
  return finish_with_pictures(index, row.id, std::move(record));
}

std::optional<ItemWorker::Failure> ItemWorker::request_item(const std::string& item_id) {
  const std::string n = std::to_string(thread_number_);
  if (!fetch(item_id)) return std::nullopt;
  // After kMaxThrottleWaits (10) waits, another throttled cycle falls through to the busy log and
  // fails the item.
  for (int waits = 0;; ++waits) {
    const std::optional<Cycle> cycle = rotate_credentials(item_id);
    if (!cycle) return std::nullopt;
    // An incomplete cycle ended on an answer that was no refusal; failure_ tells whether it was an
    // item or a failed transfer.
    if (!cycle->completed) break;
    if (cycle->daily_quota()) {
      // Every credential is done for the day: the rest of the list would
      // only burn calls that cannot succeed.
      host_.log("线程：" + n +
                "  所有App今日调用次数已用完（accesscontrol.limited-by-app-access-count），"
                "停止获取新的宝贝\r\n");
      host_.stop_taking_items(kDailyQuotaReason, kDailyQuotaKind);
      return Failure{kDailyQuotaReason, kDailyQuotaKind};
    }
    // daily_quota and throttled exclude each other through all_daily_quota; a cycle with some
    // quota answers and some timed bans waits for the shortest timed ban.
    if (cycle->throttled() && waits < kMaxThrottleWaits) {
      host_.log("线程：" + n + "  淘宝接口限流（" + cycle->ban_sub_code + "），等待 " +
                std::to_string(cycle->shortest_ban.count()) + " 秒后重试\r\n");
      if (!control_.wait_working(cycle->shortest_ban)) return std::nullopt;
      // The wait is not the item's work: its pictures keep their whole time.
      start_budget();
      retry_count_ = 0;
      advance_credential();
      // The next cycle starts from this fresh answer with retry_count_ reset, so it may again go
      // once around the pool.
      if (!fetch(item_id)) return std::nullopt;
      continue;
    }
    // The item ends with the cycle's last answer.
    host_.log("线程：" + n +
              " ####################淘宝接口忙,请点'暂停'按钮，停五分钟后点'继续'"
              "按钮接着处理\r\n");
    if (cycle->refused) {
      // unsigned_ is the last credential's, so a cycle ending on an entry that cannot sign reports
      // that instead of the platform's text.
      return unsigned_ ? Failure{kCannotSignReason, kCannotSignKind}
                       : Failure{refusal_reason(answer_), kPlatformErrorKind};
    }
    break;
  }
  // Reached when an answer came or the last fetch failed outside a refusal; failure_ is empty on
  // success, so the caller sees no failure.
  return Failure{failure_, failure_kind_};
}

package::ItemJob ItemWorker::item_job(int index, const std::string& item_id,
                                      const std::string& title) const {
  package::ItemJob job;
  job.title = title;
  job.item_id = item_id;
  job.thread_number = thread_number_;
  job.index = index;
  job.total = static_cast<int>(config_.rows.size());
  job.layout = layout_;
  job.image_folder = image_folder_;
  job.control = &control_;
  job.cache = &picture_cache_;
  job.hosts = &hosts_;
  // budget_ must already hold a budget; process_item calls start_budget before the item is
  // requested.
  job.budget = &*budget_;
  return job;
}

bool ItemWorker::finish_with_pictures(int index, const std::string& item_id,
                                      package::ItemRecord record) {
  package::ItemJob job = item_job(index, item_id, record.title);
  record.desc = description_.process(answer_, job);
  // Pictures the description stage saved are reported even on a stop, so none of them go
  // uncounted.
  if (stopped()) {
    host_.pictures_saved(job.saved_pictures);
    return false;
  }

  // Both stages use the same job, so they share its budget, cache, host slots and saved and lost
  // tallies.
  record.picture = pictures_.download_pictures(answer_, job);
  host_.pictures_saved(job.saved_pictures);
  if (!control_.checkpoint()) return false;

  ItemOutcome done;
  done.index = index;
  done.succeeded = true;
  done.data_line = package::build_data_line(record, layout_, config_.endpoints.mall_host);
  done.lost_pictures = job.lost_pictures;
  done.lost_reasons = std::move(job.lost_reasons);
  done.message = " 线程：" + std::to_string(thread_number_) + " 第：" + std::to_string(index) +
                 "/" + std::to_string(job.total) + " 个宝贝 下载完成！";
  // The file is GBK: say how many characters it will hold as "?".
  if (const int lost = text::count_gbk_unmappable(done.data_line); lost > 0) {
    done.message += "（" + std::to_string(lost) + " 个字符无法用GBK保存，已写作“?”）";
  }
  done.message += "\r\n";
  return host_.finish_item(std::move(done));
}

}  // namespace zantiro::run
