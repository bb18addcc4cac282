#include "run/collection_run.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "package/data_package_writer.h"
#include "package/item_record.h"
#include "run/item_worker.h"
#include "run/package_rescue.h"
#include "text/text_helpers.h"

namespace zantiro::run {

CollectionRun::CollectionRun(model::EventSink& sink, const model::OptionsSource& options,
                             net::RunControl& control)
    : sink_(sink), options_(options), control_(control) {}

CollectionRun::~CollectionRun() {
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

  // Without a "." the picture folder would be the package path itself.
  if (config.package_path.filename().string().find('.') == std::string::npos) {
    config.package_path += ".csv";
  }
  // Every picture of the run would be lost: better not to begin.
  const std::filesystem::path folder = package::image_folder_for(config.package_path);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder)) {
    return {StartKind::no_picture_folder,
            "cannot create the picture folder " + folder.string() + ": " +
                (error ? error.message() : std::string("a file is in the way"))};
  }

  control_.reset();
  config_ = std::move(config);
  const model::ProcessingOptions at_start = options_.current();
  // The header, every line and every code of the package follow one layout:
  // a settings change during the run waits for the next run.
  layout_ = model::package_layout_of(at_start.layout_version);
  {
    std::lock_guard lock(mutex_);
    total_ = static_cast<int>(config_.rows.size());
    next_index_ = 0;
    succeeded_ = 0;
    failed_ = 0;
    finished_workers_ = 0;
    lost_pictures_ = 0;
    data_lines_ = {};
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

  picture_cache_ = std::make_unique<package::PictureCache>();
  hosts_ = std::make_unique<net::HostSlots>(at_start.host_connections);
  live_workers_.store(kWorkerCount);
  workers_.reserve(kWorkerCount);
  for (int number = 1; number <= kWorkerCount; ++number) {
    workers_.emplace_back([this, number] {
      ItemWorker(*this, config_, options_, control_, layout_, number, *picture_cache_, *hosts_)
          .run();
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
  std::lock_guard fence(event_mutex_);
}

void CollectionRun::resume() { control_.resume(); }

void CollectionRun::stop() {
  {
    std::unique_lock lock(end_mutex_);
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
  if (final_summary_) return *final_summary_;
  model::RunSummary summary;
  summary.total = total_;
  summary.succeeded = succeeded_;
  summary.failed = failed_;
  summary.pictures_failed = lost_pictures_;
  summary.package_path = config_.package_path.string();
  return summary;
}

std::optional<int> CollectionRun::take_next_item() {
  std::lock_guard lock(mutex_);
  if (next_index_ >= total_) return std::nullopt;
  return ++next_index_;
}

bool CollectionRun::finish_item(ItemOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    if (outcome.succeeded) {
      data_lines_.push_back(std::move(outcome.data_line));
      ++succeeded_;
    }
    lost_pictures_ += outcome.lost_pictures;
  }
  if (!send_log(outcome.message)) return false;
  return emit([&] { sink_.item_finished(outcome.index, outcome.succeeded); });
}

void CollectionRun::stop_taking_items(std::string reason) {
  std::lock_guard lock(mutex_);
  (void)reason;
  next_index_ = total_;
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

bool CollectionRun::send_log(std::string_view message) {
  // Stamped when sent, so a line held by a pause shows when it appeared.
  return emit([&] { stamped_.log(message); });
}

void CollectionRun::emit_final(const std::function<void()>& send) {
  for (;;) {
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
    failed_ = total_ - succeeded_;
    summary.total = total_;
    summary.succeeded = succeeded_;
    summary.failed = failed_;
    summary.pictures_failed = lost_pictures_;
    lines = std::move(data_lines_);
  }
  summary.package_path = config_.package_path.string();

  const std::string counts = " 线程：" + std::to_string(thread_number) + " 第：" +
                             std::to_string(last_index) + "/" + std::to_string(summary.total) +
                             " 个宝贝 下载完成！成功： " + std::to_string(summary.succeeded) +
                             " 失败：" + std::to_string(summary.failed);
  if (summary.succeeded == 0) {
    // A header-only file would replace a good package with nothing.
    summary.error = "not written: no item succeeded";
    log_final(counts + " 没有宝贝下载成功，不写文件，原有文件保持不变！\r\n");
  } else {
    log_final(counts + " 正在写文件...\r\n");
    write_package(lines, summary);
  }
  {
    std::lock_guard lock(mutex_);
    final_summary_ = summary;
  }
  emit_final([&] { sink_.run_finished(summary); });
}

void CollectionRun::write_package(const package::DataLines& lines, model::RunSummary& summary) {
  const auto written = package::write_data_package(config_.package_path, layout_, lines);
  if (written.ok()) {
    summary.package_written = true;
    log_final(" 文件写成功！\r\n");
    return;
  }
  summary.error = written.error;
  log_final(" 文件写失败！" + written.error + "\r\n");
  const std::filesystem::path data_folder =
      config_.data_folder.empty() ? default_data_folder() : config_.data_folder;
  const RescueResult rescue = rescue_package(config_.package_path, data_folder, layout_, lines);
  if (!rescue.ok()) {
    summary.error += "; no rescue copy either: " + rescue.error;
    log_final(" 另存数据也失败！" + rescue.error + "\r\n");
    return;
  }
  summary.rescue_path = rescue.path.string();
  log_final(" 数据已另存为：" + summary.rescue_path + "\r\n");
}

}  // namespace zantiro::run
