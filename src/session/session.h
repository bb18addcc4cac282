#pragma once
// Session: the one object a front end (window, CLI, test) creates and drives.
// It owns start-up (folders, endpoints, settings, credentials), the item list,
// the operation log and the two jobs: the crawl (the add command) and the
// collection run. Both jobs start without blocking, offer pause, resume, stop
// and wait, and end with a finished event that carries their outcome.
//
// Errors: failures are values (StartupResult, CredentialLoad, StartResult,
// JobResult); nothing throws. Threads: the front end calls every member from
// one thread (its own); the jobs run on threads the session owns. Listener
// calls come from those threads and must not block (a window posts them to
// its own thread). The destructor stops both jobs and joins their threads;
// after it no listener call is made.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/collect_mode.h"
#include "model/endpoints.h"
#include "model/processing_options.h"
#include "model/run_summary.h"
#include "model/settings.h"
#include "openplatform/credential_pool.h"
#include "run/failure_list.h"
#include "session/folders.h"
#include "session/item_list.h"
#include "session/operation_log.h"
#include "store/settings_file.h"
#include "text/outcome.h"

namespace zantiro::session {

struct SessionOptions {
  std::filesystem::path program_dir;     // empty: program_directory()
  Environment environment;               // see current_environment()
  std::filesystem::path options_file;    // --options; empty: the folders' choice
  std::filesystem::path endpoints_file;  // --server; empty: the folders' choice
  int request_timeout_seconds = 90;      // each open-platform request of a run
  int page_timeout_seconds = 0;          // each page fetch of a crawl; 0: the default
  int credential_timeout_seconds = 0;    // each stage of the credential fetch; 0: the default
  std::size_t log_capacity = OperationLog::kDefaultCapacity;
  // The window's list outlives the program: kept in the working folder and
  // restored by start-up (see ListKeeper). A CLI run builds its own list.
  bool keep_item_list = false;
};

struct StartupResult {
  std::string error;  // "" or what failed, naming the file
  bool ok() const { return error.empty(); }
};

struct CredentialLoad {
  std::shared_ptr<const openplatform::CredentialPool> pool;  // never null
  bool transport_available = true;
  std::string address;  // what was fetched
  std::string error;    // "" or why the pool is empty (连接失败, 超时, 不是XML文件, ...)
  // What a front end tells the seller: without credentials the program
  // cannot run ("预定信息 加载失败，请重新启动--", "" when ok()), and, said
  // first, that this build cannot fetch at all ("" when it can).
  std::string message;
  std::string unsupported_message;
  bool ok() const { return error.empty() && !pool->empty(); }
};

// The error of a run's summary when a stop came before the package write.
inline constexpr std::string_view kStoppedError = "已停止，数据包没有写入";
// The log line of such a stop, when the run can be resumed and when not.
inline constexpr std::string_view kStoppedResumableLine =
    "已停止：数据包没有写入，下次可以继续上次的下载";
inline constexpr std::string_view kStoppedLine = "已停止：数据包没有写入";

enum class JobKind { crawl, run };
enum class JobOutcome { completed, stopped, failed };

struct JobResult {
  JobKind kind = JobKind::run;
  JobOutcome outcome = JobOutcome::completed;
  // A run's totals (for a stopped run: the items neither collected nor
  // failed are not_done, nothing written, error kStoppedError); a crawl fills
  // total with the rows it added.
  model::RunSummary summary;
  std::string error;  // why a job failed
};

class SessionListener {
 public:
  virtual ~SessionListener() = default;
  // New log lines up to `last_id` (read them with log().lines_after()).
  virtual void log_appended(std::uint64_t last_id) { (void)last_id; }
  // One item of the run is done (for progress); index is 1-based.
  virtual void item_finished(int index, bool succeeded, int done, int total) {
    (void)index, (void)succeeded, (void)done, (void)total;
  }
  // One item of the run failed, with why; sent just before its item_finished.
  virtual void item_failed(int index, const model::FailedItem& failure) {
    (void)index, (void)failure;
  }
  virtual void job_finished(const JobResult& result) { (void)result; }
};

// Pause, resume, stop and wait of one job; the same shape for both.
class Job {
 public:
  virtual ~Job() = default;
  virtual bool running() const = 0;
  virtual bool paused() const = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Ends the job: within about a second every thread has left; a run writes
  // nothing unless its final write had begun (then it finishes).
  virtual void stop() = 0;
  // Blocks until the job's threads have ended and its finished event was sent.
  virtual void wait() = 0;
};

// A resume journal found for a save path: a run that was stopped or killed
// before its package was written.
struct UnfinishedRun {
  std::filesystem::path package_path;  // the save path it belongs to
  int total = 0;                       // items in the journal's list
  int done = 0;                        // items already collected
  std::string started;                 // local time the run began, "YYYY-MM-DD HH:MM"
};

using RetryCheck = run::RetryCheck;
using RetryProblem = run::RetryProblem;

enum class StartError {
  none,
  busy,
  empty_list,
  empty_path,
  no_picture_folder,
  no_credentials,
  no_failed_list,  // retry: no failure list beside the package, or it holds no row
  no_package,      // retry: the package to append to is missing or unreadable
  no_journal,      // resume: nothing to resume for that path
};

// A start's outcome: started, or the kind of refusal and its reason.
struct StartResult {
  StartError kind = StartError::none;
  // The reason a window shows (Chinese where a seller reads it); "" when
  // started, and for busy and empty_list, which need no words.
  std::string text;
  bool ok() const { return kind == StartError::none; }
  bool operator==(const StartResult&) const = default;
};

class Session {
 public:
  explicit Session(SessionOptions options, SessionListener* listener = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // --- start-up ---------------------------------------------------------
  // Chooses the folders, reads the endpoints file and the settings file, and
  // logs the chosen folders at the head of the log. No network.
  StartupResult start_up();
  // Fetches the credential document (blocking); load_credentials_async runs
  // it on a thread of its own (get the future before the session goes). The
  // pool is kept for the runs when it holds credentials.
  CredentialLoad load_credentials();
  std::future<CredentialLoad> load_credentials_async();
  void set_credentials(std::shared_ptr<const openplatform::CredentialPool> pool);

  const Folders& folders() const;
  const model::Endpoints& endpoints() const;
  std::filesystem::path options_file() const;
  std::filesystem::path endpoints_file() const;
  std::filesystem::path default_save_path() const;

  // The settings as the settings page shows them; set_settings updates the
  // options the workers read and the process proxy (net/proxy_setting.h) at
  // once, so the load at start-up sets it too; save_settings writes the file.
  model::Settings settings() const;
  void set_settings(const model::Settings& settings);
  store::SaveSettingsResult save_settings(const model::Settings& settings);
  const model::OptionsSource& options() const;

  ItemList& items();
  OperationLog& log();
  // Imports an item-list file into items() and logs each line it skipped.
  ListFileResult import_list(const std::filesystem::path& path);
  // import_list in two halves, so a window reads the file on a thread of its
  // own: read_list_file on any thread, then import_read_list on the
  // session's thread.
  static store::ItemListImport read_list_file(const std::filesystem::path& path);
  ListFileResult import_read_list(store::ItemListImport imported);

  // --- the crawl (the add command) ----------------------------------------
  // Recognises `address` for `mode` and fills the list, on threads of the
  // session; adds may overlap. The crawl job's finished event comes when every
  // add started so far has ended. `fetched`, when given, is called on the
  // add's thread once its first page is in (or the add gave up before
  // fetching), while a crawl it started may still run. At the crawl job's
  // end the log says how many of its rows repeat an item id already listed.
  void add(model::CollectMode mode, std::string address, std::function<void()> fetched = {});
  Job& crawl();

  // --- the collection run -------------------------------------------------
  // Snapshot of the list, then the five workers. Returns at once. An
  // unfinished run's journal for the same path is discarded first (as
  // discard_unfinished_run does).
  StartResult start_run(const std::filesystem::path& package_path);
  // Runs the items of the failure list beside the package again. The newly
  // collected lines are appended to that package (rewritten atomically, its
  // old lines first, in its own layout); items still failing stay in the
  // failure list, which is removed when none fails. An item whose id is in
  // the package already is not added again. An unfinished run's journal for
  // the path is discarded first, as for start_run.
  StartResult start_retry(const std::filesystem::path& package_path);
  // The journal of a run for that save path that never wrote its package.
  std::optional<UnfinishedRun> unfinished_run(const std::filesystem::path& package_path) const;
  // Resumes it: the list is the journal's (it replaces items()), the items
  // already done are skipped, and the package gets the journal's lines plus
  // the new ones.
  StartResult resume_run(const std::filesystem::path& package_path);
  // Starts afresh instead: removes the journal and the pictures only that
  // abandoned run wrote (see run/run_journal.h); the outcome says what
  // could not be removed.
  text::Outcome discard_unfinished_run(const std::filesystem::path& package_path);
  // The same second chances for a window, whose thread must not read or
  // remove files that grow with the list or the package: the file work is
  // done on a thread of the session, which calls `done` when it is over
  // (never after the destructor; a window posts it on to its own thread).
  // A prepared retry or resume is started by start_prepared() on the front
  // end's thread; its refusal (a StartResult) comes from there too.
  struct PreparedStart;
  using Prepared = std::function<void(std::shared_ptr<PreparedStart> prepared)>;
  void find_unfinished_run(const std::filesystem::path& package_path,
                           std::function<void(std::optional<UnfinishedRun> found)> done);
  void discard_unfinished_run_async(const std::filesystem::path& package_path,
                                    std::function<void(text::Outcome discarded)> done);
  void prepare_retry(const std::filesystem::path& package_path, Prepared done);
  void prepare_resume(const std::filesystem::path& package_path, Prepared done);
  StartResult start_prepared(PreparedStart& prepared);
  // Whether a journal lies there for the path (one look into its folder;
  // find_unfinished_run tells whether it can be resumed).
  bool unfinished_run_recorded(const std::filesystem::path& package_path) const;
  // The failure list beside a package: "<folder>/<name up to its first
  // '.'>.failed.txt".
  static std::filesystem::path failed_list_path(const std::filesystem::path& package_path);
  // The picture folder of a package: its CSV path's folder plus the file
  // name up to its first ".".
  static std::filesystem::path picture_folder_path(const std::filesystem::path& package_path);
  // Whether a retry of the package can run, and with which items: the
  // checks start_retry and prepare_retry make first (files only, no
  // credentials). Reads the failure list and the package: any thread.
  static RetryCheck check_retry(const std::filesystem::path& package_path);
  Job& run();
  model::RunSummary run_summary() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zantiro::session
