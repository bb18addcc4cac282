#pragma once
// ItemWorker: what each of a run's five worker threads executes. It takes
// items from the run's shared cursor one at a time and carries each from the
// signed `taobao.item.get` request (rotating to the next credential on an
// error answer, at most one request per credential more than the first in
// a cycle) through the record, description and pictures to the data line.
//
// An item's pictures share the run's picture cache and per-host cap, and
// have the item's time budget (item_budget_seconds, pauses and throttle
// waits not counted).
//
// An entry of the pool that cannot sign (empty key or secret) counts as
// refused, like an error answer. An item whose answer never came, is no item
// answer, stays an error answer after every credential, or has no title is
// logged as failed with the reason, and its pictures are not fetched. An
// answer that broke in transit is asked for again, twice at most, after a
// short pause (working time), before the item fails with it; the platform's
// refusals follow the credential rotation instead. The
// platform answers its refusals in a document of their own, so an answer
// that is neither with an error status is the status's (the proxy's, when
// the run goes through one: the proxy sent it or let it through as its own).
//
// Throttling: when every answer of a full credential cycle is a refusal and at
// least one of them is code 7, the item is not failed; the worker logs how long
// it waits, waits out the shortest ban it was told (working time: a pause
// holds the wait, a stop ends it) and runs the cycle again, at most
// kMaxThrottleWaits times. When each of those answers says the day's quota is
// used up, no further item is taken (WorkerHost::stop_taking_items) and this
// one fails with kDailyQuotaReason. Some used up and the others throttled:
// the worker waits for the others.
//
// The done line of an item counts the characters of its data line that the
// GBK file will hold as "?".
//
// Errors: a failed item is only counted (no data line); the worker goes on
// until the list is exhausted. A stopped run ends the worker at once without
// worker_finished and without further events.
// Threads: one object per worker thread, created and used on that thread.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "model/package_layout.h"
#include "model/processing_options.h"
#include "net/host_slots.h"
#include "net/run_control.h"
#include "net/time_budget.h"
#include "openplatform/api_request_builder.h"
#include "openplatform/item_answer.h"
#include "package/description_stage.h"
#include "package/item_record.h"
#include "package/picture_cache.h"
#include "package/picture_stage.h"
#include "run/run_config.h"
#include "run/worker_host.h"

namespace zantiro::run {

// The reasons (Chinese, for the seller) and the kinds (stable English, for
// machine-readable output) of a failed item that are not a transfer's
// (model::FetchResult) or the platform's own refusal ("接口错误 15：msg").
inline constexpr const char* kDailyQuotaReason = "所有App今日调用次数已用完";
inline constexpr const char* kDailyQuotaKind = "daily-quota";
inline constexpr const char* kCannotSignReason = "App参数无法签名请求";
inline constexpr const char* kCannotSignKind = "cannot-sign";
inline constexpr const char* kNotItemAnswerReason = "不是商品数据";
inline constexpr const char* kNotItemAnswerKind = "not-an-item-answer";
inline constexpr const char* kNoTitleReason = "接口返回的宝贝没有标题";
inline constexpr const char* kNoTitleKind = "no-title";
inline constexpr const char* kTitleEmptiedReason = "替换后宝贝标题为空";
inline constexpr const char* kTitleEmptiedKind = "title-emptied";
inline constexpr const char* kPlatformErrorKind = "platform-error";

class ItemWorker {
 public:
  // Bounds of the wait for a throttled cycle; a code 7 without a ban length
  // counts as kUnstatedBan.
  static constexpr std::chrono::seconds kShortestBan{1};
  static constexpr std::chrono::seconds kLongestBan{600};
  static constexpr std::chrono::seconds kUnstatedBan{60};
  static constexpr int kMaxThrottleWaits = 10;
  // A gateway answer that broke in transit (the connection failed or timed
  // out, the bytes came cut short, empty or garbled) is asked for again up
  // to this many times, after a pause that grows by kFirstTransitPause.
  static constexpr int kMaxTransitRetries = 2;
  static constexpr std::chrono::milliseconds kFirstTransitPause{500};

  // Everything given must outlive the worker. `layout` is the run's,
  // resolved when it started; `pictures` and `hosts` are shared by the run's
  // workers.
  ItemWorker(WorkerHost& host, const RunConfig& config, const model::OptionsSource& options,
             net::RunControl& control, model::PackageLayout layout, int thread_number,
             package::PictureCache& pictures, net::HostSlots& hosts);
  ItemWorker(const ItemWorker&) = delete;
  ItemWorker& operator=(const ItemWorker&) = delete;

  // The thread's entry; returns after worker_finished, or at once on a stop.
  void run();

 private:
  // What the answers of one credential cycle said about throttling.
  struct Cycle {
    bool completed = false;  // every credential was asked
    bool refused = false;    // and the last answer was a refusal too
    bool any_throttled = false;
    bool all_throttled = true;             // entries that cannot sign aside
    bool all_daily_quota = true;           // of the throttled answers
    std::chrono::seconds shortest_ban{0};  // of the throttled answers that are no quota
    std::string ban_sub_code;              // of the answer that gave it

    void note(const openplatform::ItemAnswer& answer, bool unsigned_entry);
    bool daily_quota() const {
      return refused && any_throttled && all_throttled && all_daily_quota;
    }
    // A credential the platform refuses outright (an unknown key, a bad
    // signature) will not get better by waiting, but must not keep the
    // throttled ones from their wait either.
    bool throttled() const { return refused && any_throttled && !all_daily_quota; }
  };

  // Why an item failed, for its log line and the failure list; an empty
  // reason is no failure.
  struct Failure {
    std::string reason;
    std::string kind;
  };

  // False when the run was stopped during the item.
  bool process_item(int index);
  // The item's time for its pictures (item_budget_) starts (again) now.
  void start_budget();
  // Asks for the item through the credential pool, waiting out throttled
  // cycles; answer_ then holds what came back. Nullopt when stopped.
  std::optional<Failure> request_item(const std::string& item_id);
  // What the description and picture stages need of the worker for one item.
  package::ItemJob item_job(int index, const std::string& item_id, const std::string& title) const;
  // Runs both stages on the item's answer in answer_ and hands the data line
  // to the host; false when the run was stopped.
  bool finish_with_pictures(int index, const std::string& item_id, package::ItemRecord record);
  // From the answer in answer_ on, moves to the next credential while the
  // platform refuses, at most once around the pool; nullopt when stopped.
  std::optional<Cycle> rotate_credentials(const std::string& item_id);
  void advance_credential();
  // Fetches and reads the answer for the credential in use, again after an
  // answer that broke in transit (kMaxTransitRetries); false when stopped.
  // Sets failure_ when nothing usable came back.
  bool fetch(const std::string& item_id);
  // One attempt of fetch().
  bool fetch_once(const std::string& item_id);
  // The answer in answer_ is the platform's refusal (or no request could be
  // signed with the credential in use).
  bool refused() const;
  // The item's failure line for the log.
  std::string failure_line(const std::string& of, const std::string& item_id,
                           const std::string& reason) const;
  bool stopped() const;

  WorkerHost& host_;
  const RunConfig& config_;
  const model::OptionsSource& options_;
  net::RunControl& control_;
  const model::PackageLayout layout_;
  const int thread_number_;
  package::PictureCache& picture_cache_;
  net::HostSlots& hosts_;
  int credential_cursor_ = 0;
  int retry_count_ = 0;
  bool unsigned_ = false;  // the credential in use could not sign the request
  // Why the last fetch brought no item answer, and its kind; empty when it did.
  std::string failure_;
  std::string failure_kind_;
  // The last attempt's failure broke in transit (see kMaxTransitRetries).
  bool broke_in_transit_ = false;
  openplatform::ApiRequestBuilder builder_;
  std::filesystem::path image_folder_;
  openplatform::ItemAnswer answer_;
  // The item's time for its pictures, as the options said when the item
  // began; throttle waits start it again.
  std::chrono::seconds item_budget_{0};
  std::optional<net::TimeBudget> budget_;
  package::DescriptionStage description_;
  package::PictureStage pictures_;
};

}  // namespace zantiro::run
