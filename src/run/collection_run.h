#pragma once
// CollectionRun: turns a snapshot of the item list into one data package with
// five item workers that share one cursor. The driver (window, CLI, test)
// calls start(), then pause()/resume()/stop() and wait() from its own thread;
// start() never blocks on the workers. Workers call take_next_item(),
// add_data_line(), worker_finished() and log() from their threads.
//
// Events go to the EventSink from worker threads; the run never sends one
// while paused and none after stop. The fifth worker to finish writes the
// package and reports it with EventSink::run_finished; a package that cannot
// be written is logged and reported in the summary, never announced as
// written. Nothing throws; failures are values.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run/run_config.h"
#include "support/event_sink.h"
#include "support/options_source.h"
#include "support/run_control.h"

namespace zantiro::run {

enum class StartResult {
  started,
  empty_list,  // nothing to do; nothing was started and nothing said
  empty_path,  // no package path; the window says "请检查保存的文件名是否正确！"
  busy,        // the previous run is still going
};

class CollectionRun {
 public:
  static constexpr int kWorkerCount = 5;
  // Shown when the save path is empty.
  static constexpr std::string_view kEmptyPathMessage = "请检查保存的文件名是否正确！";

  // The three references must outlive the run.
  CollectionRun(support::EventSink& sink, const support::OptionsSource& options,
                support::RunControl& control);
  // Stops a run that is still going (through its RunControl) and joins it.
  ~CollectionRun();
  CollectionRun(const CollectionRun&) = delete;
  CollectionRun& operator=(const CollectionRun&) = delete;

  // Resets every counter and the control, creates the picture folder and
  // starts the five workers. A run that was stopped is joined first (its
  // workers end within about a second).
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
  support::RunSummary summary() const;

  // --- for the item workers ---------------------------------------------
  // The next 1-based item index, or nullopt when every item was handed out.
  std::optional<int> take_next_item();
  // One successful item's data line (UTF-8, quote placeholders kept).
  void add_data_line(std::string_view line);
  // The worker has left its item loop; the fifth call runs the end of the run.
  void worker_finished(int thread_number, int last_index);
  // Appends stamp + message to the operation log. Waits while paused;
  // false (and nothing sent) once the run is stopped.
  bool log(std::string_view message);
  // The same for a line that already carries its stamp (the package stages
  // stamp their own lines).
  bool log_stamped(const std::string& line);
  // Sends one item's progress event, under the same rules as log().
  bool report_item(int index, bool succeeded);

  const RunConfig& config() const { return config_; }
  const support::OptionsSource& options() const { return options_; }
  support::RunControl& control() const { return control_; }

 private:
  // Sends one event unless stopped; holds it while paused.
  bool emit(const std::function<void()>& send);
  void end_of_run(int thread_number, int last_index);
  void join_workers();

  support::EventSink& sink_;
  const support::OptionsSource& options_;
  support::RunControl& control_;

  RunConfig config_;
  std::vector<std::thread> workers_;
  std::atomic<int> live_workers_{0};

  // The run lock: cursor, counters and package text.
  mutable std::mutex mutex_;
  int total_ = 0;
  int next_index_ = 0;
  int succeeded_ = 0;
  int failed_ = 0;
  int finished_workers_ = 0;
  std::string package_text_;
  std::optional<support::RunSummary> final_summary_;

  // Held while an event is handed to the sink, so pause()/stop() can fence.
  std::mutex event_mutex_;
};

}  // namespace zantiro::run
