#include "run/collection_run.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "package/data_package_writer.h"
#include "run/item_worker.h"
#include "support/text_helpers.h"

namespace zantiro::run {

CollectionRun::CollectionRun(support::EventSink& sink, const support::OptionsSource& options,
                             support::RunControl& control)
    : sink_(sink), options_(options), control_(control) {}

CollectionRun::~CollectionRun() {
  if (running()) stop();
  join_workers();
}

StartResult CollectionRun::start(RunConfig config) {
  if (config.rows.empty()) return StartResult::empty_list;
  if (config.package_path.empty()) return StartResult::empty_path;
  // A stopped run's workers are on their way out; a live one is not ours to end.
  if (running() && !control_.stop_requested()) return StartResult::busy;
  join_workers();

  control_.reset();
  config_ = std::move(config);
  {
    std::lock_guard lock(mutex_);
    total_ = static_cast<int>(config_.rows.size());
    next_index_ = 0;
    succeeded_ = 0;
    failed_ = 0;
    finished_workers_ = 0;
    package_text_.clear();
    final_summary_.reset();
  }
  // Pictures simply fail to save when the folder cannot be made; the run goes on.
  std::error_code ignored;
  std::filesystem::create_directories(package::image_folder_for(config_.package_path), ignored);

  live_workers_.store(kWorkerCount);
  workers_.reserve(kWorkerCount);
  for (int number = 1; number <= kWorkerCount; ++number) {
    workers_.emplace_back([this, number] {
      ItemWorker(*this, number).run();
      live_workers_.fetch_sub(1);
    });
  }
  return StartResult::started;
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
  std::lock_guard fence(event_mutex_);
}

void CollectionRun::resume() { control_.resume(); }

void CollectionRun::stop() {
  control_.stop();
  std::lock_guard fence(event_mutex_);
}

int CollectionRun::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

int CollectionRun::succeeded() const {
  std::lock_guard lock(mutex_);
  return succeeded_;
}

support::RunSummary CollectionRun::summary() const {
  std::lock_guard lock(mutex_);
  if (final_summary_) return *final_summary_;
  support::RunSummary summary;
  summary.total = total_;
  summary.succeeded = succeeded_;
  summary.failed = failed_;
  summary.package_path = config_.package_path.string();
  return summary;
}

std::optional<int> CollectionRun::take_next_item() {
  std::lock_guard lock(mutex_);
  if (next_index_ >= total_) return std::nullopt;
  return ++next_index_;
}

void CollectionRun::add_data_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  package_text_.append(line);
  ++succeeded_;
}

void CollectionRun::worker_finished(int thread_number, int last_index) {
  {
    std::lock_guard lock(mutex_);
    if (++finished_workers_ != kWorkerCount) return;
  }
  end_of_run(thread_number, last_index);
}

bool CollectionRun::emit(const std::function<void()>& send) {
  for (;;) {
    if (!control_.checkpoint()) return false;
    std::lock_guard lock(event_mutex_);
    if (control_.stop_requested()) return false;
    // A pause that came after the checkpoint: hold this event too.
    if (control_.paused()) continue;
    send();
    return true;
  }
}

bool CollectionRun::log(std::string_view message) {
  // Stamped when sent, so a line held by a pause shows when it appeared.
  return emit([&] {
    std::string line = support::date_time_text();
    line.append(message);
    sink_.log_line(line);
  });
}

bool CollectionRun::log_stamped(const std::string& line) {
  return emit([&] { sink_.log_line(line); });
}

bool CollectionRun::report_item(int index, bool succeeded) {
  return emit([&] { sink_.item_finished(index, succeeded); });
}

void CollectionRun::end_of_run(int thread_number, int last_index) {
  // Every other worker has left its loop: the text and counters are ours now.
  support::RunSummary summary;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    failed_ = total_ - succeeded_;
    summary.total = total_;
    summary.succeeded = succeeded_;
    summary.failed = failed_;
    text = package_text_;
  }
  summary.package_path = config_.package_path.string();

  if (!log(" 线程：" + std::to_string(thread_number) + " 第：" + std::to_string(last_index) + "/" +
           std::to_string(summary.total) + " 个宝贝 下载完成！成功： " +
           std::to_string(summary.succeeded) + " 失败：" + std::to_string(summary.failed) +
           " 正在写文件...\r\n")) {
    return;
  }
  // A stop that arrives now still writes nothing.
  if (!control_.checkpoint()) return;

  const bool layout4 = options_.current().layout4_checked;
  const auto written = package::write_data_package(config_.package_path, layout4, text);
  summary.package_written = written.ok;
  summary.error = written.ok ? std::string() : written.error;
  if (summary.package_written) {
    if (!log(" 文件写成功！\r\n")) return;
  } else {
    if (!log(" 文件写失败！" + summary.error + "\r\n")) return;
  }
  {
    std::lock_guard lock(mutex_);
    final_summary_ = summary;
  }
  emit([&] { sink_.run_finished(summary); });
}

}  // namespace zantiro::run
