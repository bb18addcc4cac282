/*
 * Runs one collection: start() checks the config, prepares the picture folder, resets the shared
 * state under the run lock, opens the journal and launches kWorkerCount workers. Workers take
 * 1-based item indexes through take_next_item() and report through finish_item(), pictures_saved()
 * and stop_taking_items(). The last worker to call worker_finished() runs end_of_run() on its own
 * thread, which writes the package or a rescue copy, settles the journal and both lists, and sends
 * run_finished. Every event passes through emit(), fenced by event_mutex_, while end_mutex_ and
 * end_changed_ let stop() wait for an end that has already begun.
 */
#include "run/collection_run.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "package/data_package_writer.h"
#include "package/item_record.h"
#include "run/failure_list.h"
#include "run/item_worker.h"
#include "run/package_rescue.h"
#include "run/pictures_lost_list.h"
#include "text/atomic_file.h"
#include "text/text_helpers.h"

namespace zantiro::run {

// Only the first matching lead word is replaced; for example "cannot write a.csv: disk full"
// becomes "无法写入 a.csv: disk full", and a text matching no lead word comes back unchanged.
std::string file_error_text(std::string_view error) {
  // The file module's English lead words; the path and the system's own
  // message after them stay as they are.
  static constexpr std::pair<std::string_view, std::string_view> kLeads[] = {
      {"cannot create ", "无法创建 "},  {"cannot write ", "无法写入 "},
      {"cannot replace ", "无法替换 "}, {"cannot open ", "无法打开 "},
      {"cannot read ", "无法读取 "},
  };
  for (const auto& [english, chinese] : kLeads) {
    if (error.starts_with(english)) {
      return std::string(chinese) + std::string(error.substr(english.size()));
    }
  }
  return std::string(error);
}

CollectionRun::CollectionRun(model::EventSink& sink, const model::OptionsSource& options,
                             net::RunControl& control)
    : sink_(sink), options_(options), control_(control) {}

CollectionRun::~CollectionRun() {
  // The workers are joined in every case, so no thread outlives the object that it calls back
  // into.
  if (running()) stop();
  join_workers();
}

StartResult CollectionRun::start(RunConfig config) {
  if (config.rows.empty()) return {StartKind::empty_list, "the item list is empty"};
  if (!config.package_path.has_filename()) {
    return {StartKind::empty_path, std::string(kEmptyPathMessage)};
  }
  // A stopped run's workers are on their way out; a live one is not ours to end.
  if (running() && !control_.stop_requested()) {
    return {StartKind::busy, "the previous run is still going"};
  }
  join_workers();

  // The ".csv" rule is applied before the picture folder is derived, so the folder belongs to the
  // final package path.
  config.package_path = package_file_path(std::move(config.package_path));
  // Every picture of the run would be lost: better not to begin.
  const std::filesystem::path folder = package::image_folder_for(config.package_path);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The directory test covers both a failed creation and an existing file of that name; in the
  // latter case error may be empty, which is why a fallback message is used.
  if (!std::filesystem::is_directory(folder)) {
    return {StartKind::no_picture_folder,
            "无法创建图片文件夹 " + folder.string() + "：" +
                (error ? error.message() : std::string("那里已有一个同名文件"))};
  }

  // The control is reset before any worker exists, so a stop left from the previous run cannot end
  // this one.
  control_.reset();
  config_ = std::move(config);
  // Every request of the run, pictures included, goes through the proxy set
  // when it started: a proxy half typed meanwhile must not fail its items.
  if (config_.proxy) control_.fix_proxy(*config_.proxy);
  const model::ProcessingOptions at_start = options_.current();
  // The header, every line and every code of the package follow one layout:
  // a settings change during the run waits for the next run.
  layout_ = config_.layout.value_or(model::package_layout_of(at_start.layout_version));
  {
    std::lock_guard lock(mutex_);
    total_ = static_cast<int>(config_.rows.size());
    next_index_ = 0;
    succeeded_ = 0;
    failed_ = 0;
    lost_picture_items_.clear();
    finished_workers_ = 0;
    lost_pictures_ = 0;
    data_lines_ = {};
    // There is one slot per row plus slot 0, because item indexes are 1-based and slot 0 is never
    // used.
    done_.assign(config_.rows.size() + 1, false);
    if (config_.resume) {
      for (JournalRecord& record : config_.resume->done) {
        // A journal record outside 1..total_ or one repeating an index is skipped; with 3 rows, a
        // record with index 4 is dropped. Each accepted record counts as succeeded and its line
        // goes in first.
        if (record.index < 1 || record.index > total_ || done_[record.index]) continue;
        done_[record.index] = true;
        data_lines_.push_back(std::move(record.data_line));
        ++succeeded_;
      }
      config_.resume->done.clear();
    }
    failures_.clear();
    taking_stopped_ = false;
    existing_ids_.clear();
    if (config_.existing_package) {
      for (const std::string& id : config_.existing_package->ids) {
        if (!id.empty()) existing_ids_.insert(id);
      }
    }
    final_summary_.reset();
  }
  {
    std::lock_guard lock(end_mutex_);
    end_begun_ = false;
    end_done_ = false;
  }
  for (const std::string& message : package::unusable_number_settings(at_start)) {
    log(message);
  }
  // A run killed during its final write left its temporary package behind;
  // one begun after this program started may be a write going on now.
  if (const int removed =
          text::remove_stale_temporaries(config_.package_path, text::program_start_time());
      removed > 0) {
    log(" 已删除以前中断的写入留下的 " + std::to_string(removed) + " 个临时文件\r\n");
  }
  open_journal();

  // The cache and host slots are replaced only here, after join_workers(), while no worker can be
  // using the old ones.
  picture_cache_ = std::make_unique<package::PictureCache>();
  hosts_ = std::make_unique<net::HostSlots>(at_start.host_connections);
  // The counter is set before any thread exists, so running() is already true when start()
  // returns.
  live_workers_.store(kWorkerCount);
  workers_.reserve(kWorkerCount);
  for (int number = 1; number <= kWorkerCount; ++number) {
    workers_.emplace_back([this, number] {
      ItemWorker(*this, config_, options_, control_, layout_, number, *picture_cache_, *hosts_)
          .run();
      // Decremented only after run() has returned, so running() stays true until this worker has
      // sent its last event.
      live_workers_.fetch_sub(1);
    });
  }
  return {};
}

void CollectionRun::wait() { join_workers(); }

bool CollectionRun::running() const { return live_workers_.load() > 0; }

void CollectionRun::join_workers() {
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

void CollectionRun::pause() {
  control_.pause();
  // Taking and releasing the event lock waits out any event already being handed to the sink;
  // later emit() calls see the pause.
  std::lock_guard fence(event_mutex_);
}

void CollectionRun::resume() { control_.resume(); }

void CollectionRun::stop() {
  {
    std::unique_lock lock(end_mutex_);
    // The stop is set under end_mutex_, so end_of_run() either sees it before it begins and writes
    // nothing, or has begun and is waited for here.
    control_.stop();
    // The end of the run has begun: let it finish so the outcome is what is on disk.
    end_changed_.wait(lock, [&] { return !end_begun_ || end_done_; });
  }
  std::lock_guard fence(event_mutex_);
}

bool CollectionRun::completed() const {
  std::lock_guard lock(mutex_);
  return final_summary_.has_value();
}

int CollectionRun::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

int CollectionRun::succeeded() const {
  std::lock_guard lock(mutex_);
  return succeeded_;
}

model::RunSummary CollectionRun::summary() const {
  std::lock_guard lock(mutex_);
  // Until the end of the run the counts are read live from the run lock.
  if (final_summary_) return *final_summary_;
  model::RunSummary summary;
  summary.total = total_;
  summary.succeeded = succeeded_;
  summary.failed = failed_;
  summary.pictures_failed = lost_pictures_;
  summary.package_path = config_.package_path.string();
  summary.failures = failures_in_order();
  return summary;
}

void CollectionRun::open_journal() {
  journal_.reset();
  journal_failure_logged_ = false;
  if (config_.journal_folder.empty()) return;
  JournalOpen opened;
  // A resume reopens the earlier journal at its recorded size; otherwise a new journal is created,
  // with a head describing this run.
  if (config_.resume) {
    opened = RunJournal::reopen(config_.journal_folder, config_.package_path,
                                config_.resume->journal_size);
  } else {
    JournalHead head;
    head.package_path = std::filesystem::absolute(config_.package_path).lexically_normal();
    head.started_ns = now_ns();
    head.layout = layout_;
    head.appends = config_.existing_package != nullptr;
    head.rows = config_.rows;
    opened = RunJournal::create(config_.journal_folder, head);
  }
  journal_ = std::move(opened.journal);
  // The run itself does not need the journal; only a resume would.
  if (!journal_) {
    // The flag is set so that later record failures are not reported a second time.
    journal_failure_logged_ = true;
    log(" 无法写续传记录，本次运行中断后不能续传：" + opened.error + "\r\n");
  }
}

void CollectionRun::pictures_saved(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  const std::filesystem::path pictures = package::image_folder_for(config_.package_path);
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const std::filesystem::path& file : files) {
    // Names are relative to the picture folder in generic form, so "folder/abc.tbi" is recorded as
    // "abc.tbi"; the UTF-8 bytes are then copied into a std::string.
    const std::u8string name = file.lexically_relative(pictures).generic_u8string();
    names.emplace_back(name.begin(), name.end());
  }
  text::Outcome recorded;
  {
    std::lock_guard lock(mutex_);
    if (!journal_) return;
    recorded = journal_->record_pictures(names);
    // Only the first failed record is logged, and the log is sent after the lock is released.
    if (recorded.ok() || journal_failure_logged_) return;
    journal_failure_logged_ = true;
  }
  send_log(" 续传记录写失败，本次运行中断后不能完整续传：" + recorded.error + "\r\n");
}

std::optional<int> CollectionRun::take_next_item() {
  std::lock_guard lock(mutex_);
  while (next_index_ < total_ && done_[next_index_ + 1]) ++next_index_;
  if (next_index_ >= total_) return std::nullopt;
  return ++next_index_;
}

bool CollectionRun::finish_item(ItemOutcome outcome) {
  const model::ItemRow& row = config_.rows[static_cast<std::size_t>(outcome.index - 1)];
  std::string journal_error;
  bool known = false;
  model::FailedItem failure;
  {
    std::lock_guard lock(mutex_);
    if (outcome.succeeded) {
      // A success whose id is already in the retried package counts as succeeded, but its line is
      // neither added nor journaled; it is only logged below.
      known = existing_ids_.contains(row.id);
      if (!known) {
        // Said once: every later item would say the same.
        if (journal_) {
          if (const text::Outcome recorded = journal_->record(outcome.index, outcome.data_line);
              !recorded.ok() && !journal_failure_logged_) {
            journal_error = recorded.error;
            journal_failure_logged_ = true;
          }
        }
        data_lines_.push_back(std::move(outcome.data_line));
        if (!outcome.lost_reasons.empty()) {
          std::string why;
          for (const std::string& reason : outcome.lost_reasons) {
            // Reasons are joined with "；", for example "a；b".
            why += (why.empty() ? "" : "；") + reason;
          }
          lost_picture_items_.emplace_back(outcome.index, model::FailedItem{row, std::move(why)});
        }
      }
      ++succeeded_;
    } else {
      failure = {row, outcome.reason.empty() ? std::string("失败") : outcome.reason,
                 outcome.kind.empty() ? std::string("failed") : outcome.kind};
      failures_.emplace_back(outcome.index, failure);
    }
    // Lost pictures count for failed items as well as successful ones.
    lost_pictures_ += outcome.lost_pictures;
  }
  // Events are sent after the lock is released, and false is returned at the first event refused
  // because the run was stopped.
  if (!send_log(outcome.message)) return false;
  if (!journal_error.empty() &&
      !send_log(" 续传记录写失败，本次运行中断后不能完整续传：" + journal_error + "\r\n")) {
    return false;
  }
  if (known && !send_log(" 第：" + std::to_string(outcome.index) + " 个宝贝（" + row.id +
                         "）已在数据包中，不再添加！\r\n")) {
    return false;
  }
  if (!outcome.succeeded) return emit_failure(outcome.index, failure);
  return emit([&] { sink_.item_finished(outcome.index, true); });
}

bool CollectionRun::emit_failure(int index, const model::FailedItem& failure) {
  // Both events go in a single emit(), so no pause can fall between item_failed and its
  // item_finished.
  return emit([&] {
    sink_.item_failed(index, failure);
    sink_.item_finished(index, false);
  });
}

void CollectionRun::stop_taking_items(std::string reason, std::string kind) {
  std::vector<std::pair<int, model::FailedItem>> untaken;
  {
    std::lock_guard lock(mutex_);
    // Only the first call has any effect; later reasons are ignored.
    if (taking_stopped_) return;
    taking_stopped_ = true;
    // Items already handed to a worker are not included. With total 10, next_index_ 6 and done_[8]
    // true, items 7, 9 and 10 become failures.
    for (int index = next_index_ + 1; index <= total_; ++index) {
      if (done_[index]) continue;
      untaken.emplace_back(
          index,
          model::FailedItem{config_.rows[static_cast<std::size_t>(index - 1)], reason, kind});
    }
    next_index_ = total_;
    failures_.insert(failures_.end(), untaken.begin(), untaken.end());
  }
  if (untaken.empty()) return;
  if (!send_log(" " + std::to_string(untaken.size()) + " 个宝贝未获取，记为失败：" + reason +
                "\r\n")) {
    return;
  }
  for (const auto& [index, failure] : untaken) {
    if (!emit_failure(index, failure)) return;
  }
}

std::vector<model::FailedItem> CollectionRun::failures_in_order() const {
  std::vector<std::pair<int, model::FailedItem>> sorted = failures_;
  // The sort is stable, so entries with equal indexes keep the order in which they failed.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<model::FailedItem> failures;
  failures.reserve(sorted.size());
  for (auto& entry : sorted) failures.push_back(std::move(entry.second));
  return failures;
}

void CollectionRun::worker_finished(int thread_number, int last_index) {
  {
    std::lock_guard lock(mutex_);
    // Only the kWorkerCount-th caller goes on; by then every other worker has left its loop.
    if (++finished_workers_ != kWorkerCount) return;
  }
  end_of_run(thread_number, last_index);
}

bool CollectionRun::emit(const std::function<void()>& send) {
  for (;;) {
    // The checkpoint returns false once the run is stopped.
    if (!control_.checkpoint()) return false;
    std::lock_guard lock(event_mutex_);
    // A stop may have arrived while this thread waited for the lock.
    if (control_.stop_requested()) return false;
    // A pause that came after the checkpoint: hold this event too.
    if (control_.paused()) continue;
    send();
    return true;
  }
}

bool CollectionRun::send_log(std::string_view message) {
  // Stamped when sent, so a line held by a pause shows when it appeared.
  return emit([&] { stamped_.log(message); });
}

void CollectionRun::emit_final(const std::function<void()>& send) {
  for (;;) {
    // The result is ignored because final events are sent even after a stop.
    control_.checkpoint();  // holds while paused; a stop only ends the pause
    std::lock_guard lock(event_mutex_);
    if (control_.paused() && !control_.stop_requested()) continue;
    send();
    return;
  }
}

void CollectionRun::log_final(std::string_view message) {
  emit_final([&] { stamped_.log(message); });
}

void CollectionRun::end_of_run(int thread_number, int last_index) {
  {
    std::lock_guard lock(end_mutex_);
    // A stop that came first: nothing is written.
    if (control_.stop_requested()) return;
    end_begun_ = true;
  }
  struct Done {
    CollectionRun& run;
    // This destructor runs on every return path below, so a waiting stop() is always released.
    ~Done() {
      {
        std::lock_guard lock(run.end_mutex_);
        run.end_done_ = true;
      }
      run.end_changed_.notify_all();
    }
  } done{*this};

  // Every other worker has left its loop: the text and counters are ours now.
  model::RunSummary summary;
  package::DataLines lines;
  {
    std::lock_guard lock(mutex_);
    // Failures are derived as total minus succeeded, for example 10 rows with 7 successes give 3,
    // which includes items that were never taken.
    failed_ = total_ - succeeded_;
    summary.total = total_;
    summary.succeeded = succeeded_;
    summary.failed = failed_;
    summary.pictures_failed = lost_pictures_;
    summary.failures = failures_in_order();
    // The lines are moved out of the run; no worker adds to them any more.
    lines = std::move(data_lines_);
  }
  summary.package_path = config_.package_path.string();

  const std::string counts = " 线程：" + std::to_string(thread_number) + " 第：" +
                             std::to_string(last_index) + "/" + std::to_string(summary.total) +
                             " 个宝贝 下载完成！成功： " + std::to_string(summary.succeeded) +
                             " 失败：" + std::to_string(summary.failed);
  if (summary.succeeded == 0) {
    // A header-only file would replace a good package with nothing.
    summary.nothing_to_write = true;
    summary.error = config_.existing_package ? kNothingRecoveredError : kNothingSucceededError;
    log_final(counts + " 没有宝贝下载成功，不写文件，原有文件保持不变！\r\n");
  } else if (lines.empty()) {
    summary.nothing_to_write = true;
    summary.error = kNothingNewError;
    log_final(counts + " 没有新的宝贝要添加，不写文件，原有文件保持不变！\r\n");
  } else {
    log_final(counts + " 正在写文件...\r\n");
    write_package(lines, summary);
  }
  // Nothing is left to resume once the lines are in the package (or there
  // were none); a failed write keeps them for a resume too.
  if (journal_ && (summary.package_written || lines.empty())) {
    if (const text::Outcome removed = journal_->remove(); !removed.ok()) {
      log_final(" 续传记录删除失败！" + removed.error + "\r\n");
    }
    journal_.reset();
  }
  settle_failed_list(summary, summary.package_written || lines.empty());
  // The pictures-lost list is settled only after a successful write, in item order.
  if (summary.package_written) {
    std::vector<std::pair<int, model::FailedItem>> lost;
    {
      std::lock_guard lock(mutex_);
      lost = lost_picture_items_;
    }
    std::stable_sort(lost.begin(), lost.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<model::FailedItem> items;
    for (auto& [index, item] : lost) items.push_back(std::move(item));
    const PicturesLostSettled settled = settle_pictures_lost_list(
        config_.package_path, items, config_.existing_package != nullptr);
    for (const std::string& line : settled.log_lines) log_final(line);
    summary.pictures_lost_list_path = settled.path;
  }
  {
    std::lock_guard lock(mutex_);
    // The final summary is stored before run_finished is sent, so completed() is already true when
    // the sink hears of it.
    final_summary_ = summary;
  }
  emit_final([&] { sink_.run_finished(summary); });
}

void CollectionRun::settle_failed_list(model::RunSummary& summary, bool package_settled) {
  const std::filesystem::path path = FailureList::path_for(config_.package_path);
  if (summary.failures.empty()) {
    // The list belongs to the package on disk: after a failed write the old
    // package and its list stand.
    if (!package_settled) return;
    std::error_code removed;
    // remove() returns false when there is no file, and nothing is logged then; an error is
    // reported separately below.
    if (std::filesystem::remove(path, removed))
      log_final(" 已删除失败列表：" + path.string() + "\r\n");
    if (removed)
      log_final(" 失败列表删除失败！" + path.string() + "：" + removed.message() + "\r\n");
    return;
  }
  const text::WriteResult written = FailureList::write(path, summary.failures);
  if (!written.ok()) {
    log_final(" 失败列表写失败！" + file_error_text(written.error) + "\r\n");
    return;
  }
  summary.failed_list_path = path.string();
  log_final(" 失败的 " + std::to_string(summary.failures.size()) + " 个宝贝已写入：" +
            summary.failed_list_path + "\r\n");
}

void CollectionRun::write_package(const package::DataLines& lines, model::RunSummary& summary) {
  // A retry appends its lines to the existing package's; otherwise a new package is written with
  // this run's layout.
  const auto written =
      config_.existing_package
          ? package::write_data_package(config_.package_path, *config_.existing_package, lines)
          : package::write_data_package(config_.package_path, layout_, lines);
  if (written.ok()) {
    summary.package_written = true;
    log_final(" 文件写成功！\r\n");
    return;
  }
  summary.error = file_error_text(written.error);
  log_final(" 文件写失败！" + summary.error + "\r\n");
  const std::filesystem::path data_folder =
      config_.data_folder.empty() ? default_data_folder() : config_.data_folder;
  // The rescue copy goes to the configured data folder, or to the default one when none is set.
  const RescueResult rescue = rescue_package(config_.package_path, data_folder, layout_, lines);
  if (!rescue.ok()) {
    // The rescue error is appended to the write error, so the summary carries both.
    summary.error += "；另存数据也失败：" + file_error_text(rescue.error);
    log_final(" 另存数据也失败！" + file_error_text(rescue.error) + "\r\n");
    return;
  }
  summary.rescue_path = rescue.path.string();
  log_final(" 数据已另存为：" + summary.rescue_path + "\r\n");
}

}  // namespace zantiro::run
