#pragma once
// CollectionRun: turns a snapshot of the item list into one data package with
// five item workers that share one cursor. The driver (window, CLI, test)
// calls start(), then pause()/resume()/stop() and wait() from its own thread;
// start() never blocks on the workers. Workers reach the run only through
// its WorkerHost side (run/worker_host.h), from their threads.
//
// The package layout is resolved once, when the run starts, from the saved
// layout_version: the header, every data line, the picture type codes and the
// freight payer's code of one package all follow it, whatever the settings do
// meanwhile.
//
// Events go to the EventSink from worker threads; the run never sends one
// while paused and none after stop. The fifth worker to finish writes the
// package and reports it with EventSink::run_finished; a package that cannot
// be written is logged and reported in the summary, never announced as
// written, and its lines are saved to a rescue copy (run/package_rescue.h).
// A run in which no item succeeded writes nothing and leaves an existing
// package as it was.
//
// A run that starts removes the temporary files that earlier runs, killed
// during the package's write, left beside it (text::remove_stale_temporaries).
//
// Every failed item is kept with its reason (EventSink::item_failed comes
// just before its item_finished); at the end of a completed run that had
// failures they are written beside the package as the failure list
// (run/failure_list.h), which a completed run without failures removes. A
// stopped run writes neither. With a journal folder in the config, every
// item that succeeded goes to the run's journal as it finishes, and so do
// the picture files every item saved (run/run_journal.h); the journal is removed once the package
// is written (or nothing was left to write) and kept after a stop. A retry adds its lines after an
// existing package's, a resume after the journal's. Once the end of the run has begun it is carried
// through: a stop then waits for it (milliseconds) and the summary tells what is on disk. Nothing
// throws; failures are values. Sink methods must not call stop() on the worker thread that is
// calling them.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/event_sink.h"
#include "model/item_log.h"
#include "model/package_layout.h"
#include "model/processing_options.h"
#include "net/host_slots.h"
#include "net/run_control.h"
#include "package/data_package_writer.h"
#include "package/picture_cache.h"
#include "run/run_config.h"
#include "run/run_journal.h"
#include "run/worker_host.h"

namespace zantiro::run {

// RunSummary::error of a completed run that wrote nothing (nothing_to_write):
// nothing succeeded, a retry recovered nothing, or every item collected is
// in the package already; an existing package stays as it was in each.
inline constexpr std::string_view kNothingSucceededError = "没有宝贝下载成功，数据包没有写入";
inline constexpr std::string_view kNothingRecoveredError = "没有新的宝贝下载成功，数据包没有改变";
inline constexpr std::string_view kNothingNewError = "没有新的宝贝要添加，数据包没有改变";

// A file error of the form "cannot create PATH: why" with its lead words in
// Chinese ("无法创建 PATH: why"); other texts as they are.
std::string file_error_text(std::string_view error);

enum class StartKind {
  started,
  empty_list,         // nothing to do; nothing was started and nothing said
  empty_path,         // no package path
  busy,               // the previous run is still going
  no_picture_folder,  // the picture folder cannot be created
};

struct StartResult {
  StartKind kind = StartKind::started;
  // "" when started. For empty_path the window's message
  // (CollectionRun::kEmptyPathMessage); for no_picture_folder the folder and
  // why it cannot be created, in Chinese (the window shows it); else a short
  // English reason.
  std::string error;

  bool ok() const { return error.empty(); }
};

class CollectionRun : private WorkerHost {
 public:
  static constexpr int kWorkerCount = 5;
  // Shown when the save path is empty.
  static constexpr std::string_view kEmptyPathMessage = "请检查保存的文件名是否正确！";

  // The three references must outlive the run.
  CollectionRun(model::EventSink& sink, const model::OptionsSource& options,
                net::RunControl& control);
  // Stops a run that is still going (through its RunControl) and joins it.
  ~CollectionRun();
  CollectionRun(const CollectionRun&) = delete;
  CollectionRun& operator=(const CollectionRun&) = delete;

  // Resets every counter and the control, creates the picture folder and
  // starts the five workers. A package file name without "." gains ".csv"
  // first. Settings that cannot be used as typed are logged once. A run that
  // was stopped is joined first (its workers end within about a second).
  StartResult start(RunConfig config);
  // Blocks until every worker has ended (finished or stopped).
  void wait();
  // True from start() until the workers have ended.
  bool running() const;

  // Like RunControl's, but they return only once no event can still be on
  // its way: after pause() nothing is sent until resume(), after stop()
  // nothing at all.
  void pause();
  void resume();
  void stop();

  int total() const;
  int succeeded() const;
  // The totals so far; after the end-of-run sequence the final ones.
  model::RunSummary summary() const;
  // True once the end-of-run sequence of the last start has run to its end,
  // so summary() holds the final outcome (a stop may have come meanwhile).
  bool completed() const;

 private:
  // WorkerHost
  std::optional<int> take_next_item() override;
  bool finish_item(ItemOutcome outcome) override;
  void pictures_saved(const std::vector<std::filesystem::path>& files) override;
  void stop_taking_items(std::string reason, std::string kind) override;
  void log(std::string_view message) override { send_log(message); }
  // False (and nothing sent) once the run is stopped.
  bool send_log(std::string_view message);
  // The fifth call runs the end of the run.
  void worker_finished(int thread_number, int last_index) override;

  // Sends one event unless stopped; holds it while paused.
  bool emit(const std::function<void()>& send);
  // For the end of the run once begun: held while paused, sent even after a stop.
  void emit_final(const std::function<void()>& send);
  void log_final(std::string_view message);
  void end_of_run(int thread_number, int last_index);
  // Writes the package (or a rescue copy) and fills in the summary.
  void write_package(const package::DataLines& lines, model::RunSummary& summary);
  // Writes the failure list after the package step, or removes an old one
  // when nothing failed and the package on disk is this run's (settled).
  void settle_failed_list(model::RunSummary& summary, bool package_settled);
  // The failures so far in list order (run lock held).
  std::vector<model::FailedItem> failures_in_order() const;
  // Sends the failed and finished events of a failed item.
  bool emit_failure(int index, const model::FailedItem& failure);
  void join_workers();
  // Creates the run's journal (or reopens a resumed one); logs why not.
  void open_journal();

  model::EventSink& sink_;
  const model::OptionsSource& options_;
  net::RunControl& control_;
  model::StampingLog stamped_{sink_};

  RunConfig config_;
  // Resolved from the saved layout_version when the run starts; set before
  // the workers exist and only read while they run.
  model::PackageLayout layout_ = model::PackageLayout::v5;
  // What the workers share about pictures: new for every run, so a picture
  // is fetched once per run. Replaced only while no worker runs.
  std::unique_ptr<package::PictureCache> picture_cache_;
  std::unique_ptr<net::HostSlots> hosts_;
  std::vector<std::thread> workers_;
  std::atomic<int> live_workers_{0};

  // The run lock: cursor, counters and package text.
  mutable std::mutex mutex_;
  int total_ = 0;
  int next_index_ = 0;
  int succeeded_ = 0;
  int failed_ = 0;
  int finished_workers_ = 0;
  int lost_pictures_ = 0;
  // In the order the items were completed (a resume's journal lines first).
  package::DataLines data_lines_;
  // Items a resumed run does not fetch again, by 1-based index.
  std::vector<bool> done_;
  // Failed items with their indexes, in the order they failed.
  std::vector<std::pair<int, model::FailedItem>> failures_;
  // Items added to the package that lost pictures, with why, by index.
  std::vector<std::pair<int, model::FailedItem>> lost_picture_items_;
  bool taking_stopped_ = false;
  // A retry's item ids already in the package.
  std::unordered_set<std::string> existing_ids_;
  std::unique_ptr<RunJournal> journal_;
  bool journal_failure_logged_ = false;
  std::optional<model::RunSummary> final_summary_;

  // The end of the run: begun (no stop can undo it any more) and done.
  std::mutex end_mutex_;
  std::condition_variable end_changed_;
  bool end_begun_ = false;
  bool end_done_ = false;

  // Held while an event is handed to the sink, so pause()/stop() can fence.
  std::mutex event_mutex_;
};

}  // namespace zantiro::run
