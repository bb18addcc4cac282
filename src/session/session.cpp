/*
 * Runs one working session: start_up resolves the folders, loads the endpoints, CA file and
 * settings, and starts the list keeper; credentials are loaded after that, and a run cannot start
 * without them. Events from crawls and runs all pass through one sink, which feeds the operation
 * log, the item list and the listener. A crawl job is a set of add threads sharing one
 * acquisition, and the last of them to finish reports the job's result. A run job is one
 * CollectionRun, watched by a thread that reports its end. Retries and resumes can do their file
 * reading on threads of their own and then start through start_prepared; the destructor stops and
 * joins everything before the list keeper writes its last change.
 */
#include "session/session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "acquire/item_list_acquisition.h"
#include "net/extra_ca_file.h"
#include "net/proxy_setting.h"
#include "net/run_control.h"
#include "net/startup_requester.h"
#include "openplatform/credential_pool.h"
#include "run/collection_run.h"
#include "run/run_config.h"
#include "run/run_journal.h"
#include "session/list_keeper.h"
#include "store/endpoints_file.h"
#include "store/item_list_file.h"
#include "store/settings_keys.h"
#include "text/text_helpers.h"
#include "text/path_text.h"

namespace zantiro::session {
namespace {

// The end of a crawl that added items the list had already, around their number.
constexpr const char* kDuplicatesInListPrefix = "列表中已有 ";
constexpr const char* kDuplicatesInListSuffix = " 个相同的宝贝，可用“去除重复宝贝”删除";

}  // namespace

namespace {

// Whether the package and the failure list beside it are both on disk.
bool failed_list_beside(const std::string& package_path) {
  // An empty path is answered false at once, so path_for is never asked about one.
  if (package_path.empty()) return false;
  const std::filesystem::path package(package_path);
  // One error_code serves both checks; with this overload a check that cannot be made yields false
  // instead of throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(package, error) &&
         std::filesystem::is_regular_file(run::FailureList::path_for(package), error);
}

}  // namespace

// Members are built in declaration order and destroyed in reverse. sink_ and keeper_ use items_
// and log_, which are declared before them, so both exist for the whole lifetime of their users.
struct Session::Impl {
  // Turns the core's events into log lines, list rows and listener calls.
  class Sink final : public model::EventSink {
   public:
    explicit Sink(Impl& impl) : impl_(impl) {}
    void log_line(const std::string& text) override { impl_.append_log(text); }
    // The counting is done under crawl_mutex_ before the rows reach the list. That way the first
    // batch's snapshot in count_known_ids does not yet contain the batch and flag all of it as
    // duplicates.
    void rows_appended(const std::vector<model::ItemRow>& rows) override {
      {
        std::lock_guard lock(impl_.crawl_mutex_);
        impl_.crawl_rows_ += static_cast<int>(rows.size());
        impl_.count_known_ids(rows);
      }
      impl_.items_.append(rows);
    }
    void item_failed(int index, const model::FailedItem& failure) override {
      if (impl_.listener_ != nullptr) impl_.listener_->item_failed(index, failure);
    }
    void item_finished(int index, bool succeeded) override {
      if (impl_.listener_ == nullptr) return;
      // The run counts its failures only at the end, so progress counts every
      // finished item here.
      const int done = ++impl_.run_items_done_;
      // done also includes the items a resume counted as finished already, since start seeds
      // run_items_done_ with them.
      impl_.listener_->item_finished(index, succeeded, done, impl_.run_->total());
    }

   private:
    Impl& impl_;
  };

  // The crawl seen as one Job: it is running while any add thread is still inside run_add. pause,
  // resume and stop act on the shared acquisition's control, and do nothing while no acquisition
  // exists yet.
  class CrawlJob final : public Job {
   public:
    explicit CrawlJob(Impl& impl) : impl_(impl) {}
    bool running() const override {
      std::lock_guard lock(impl_.crawl_mutex_);
      return impl_.active_adds_ > 0;
    }
    bool paused() const override {
      return impl_.acquisition_ != nullptr && impl_.acquisition_->control().paused();
    }
    void pause() override {
      if (impl_.acquisition_ != nullptr) impl_.acquisition_->control().pause();
    }
    void resume() override {
      if (impl_.acquisition_ != nullptr) impl_.acquisition_->control().resume();
    }
    void stop() override {
      if (impl_.acquisition_ != nullptr) impl_.acquisition_->control().stop();
    }
    void wait() override { impl_.join_adds(); }

   private:
    Impl& impl_;
  };

  // running follows the watcher's flag, which turns false only after the finished event has gone
  // out. The other calls go to run_, which the Session constructor always creates.
  class RunJob final : public Job {
   public:
    explicit RunJob(Impl& impl) : impl_(impl) {}
    bool running() const override { return impl_.run_watcher_running_.load(); }
    bool paused() const override { return impl_.run_control_.paused(); }
    void pause() override { impl_.run_->pause(); }
    void resume() override { impl_.run_->resume(); }
    void stop() override { impl_.run_->stop(); }
    void wait() override {
      // The joinable check turns a second wait into a no-op; the next start and stop_all also
      // check it before joining.
      if (impl_.run_watcher_.joinable()) impl_.run_watcher_.join();
    }

   private:
    Impl& impl_;
  };

  // log_ reads options_.log_capacity, which is safe because options_ is declared, and so
  // initialised, before log_.
  Impl(SessionOptions options, SessionListener* listener)
      : options_(std::move(options)), listener_(listener), log_(options_.log_capacity) {}

  // The listener gets only the new id and reads the text from log_ itself. It is called on
  // whatever thread logged, including the keeper's and the workers'.
  void append_log(const std::string& text) {
    const std::uint64_t id = log_.append(text);
    if (listener_ != nullptr) listener_->log_appended(id);
  }
  void log_message(const std::string& message) {
    append_log(text::date_time_text() + message + "\r\n");
  }

  void finish(const JobResult& result) {
    if (listener_ != nullptr) listener_->job_finished(result);
  }

  // Takes the thread list under the lock and joins outside it, so add and rows_appended are not
  // held up. Swapping the list out also stops add from joining the same threads again.
  void join_adds() {
    std::vector<std::thread> threads;
    {
      std::unique_lock lock(crawl_mutex_);
      adds_done_.wait(lock, [this] { return active_adds_ == 0; });
      threads.swap(add_threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }

  // Counts the crawled rows whose item id the list has already (crawl_mutex_
  // held); the ids are gathered at the crawl job's first rows.
  void count_known_ids(const std::vector<model::ItemRow>& rows) {
    if (!crawl_ids_gathered_) {
      for (const model::ItemRow& row : items_.snapshot()) {
        if (!row.id.empty()) crawl_ids_.insert(row.id);
      }
      crawl_ids_gathered_ = true;
    }
    for (const model::ItemRow& row : rows) {
      if (!row.id.empty() && !crawl_ids_.insert(row.id).second) ++crawl_duplicates_;
    }
  }

  // The body of one add thread: it queues the address, calls fetched, and waits for the
  // acquisition. Only the last active add then reports the job's result.
  void run_add(model::CollectMode mode, const std::string& address,
               const std::function<void()>& fetched) {
    {
      // One add at a time up to its first page, so the count it starts from
      // holds the row a single item before it appended; the crawls overlap.
      std::lock_guard lock(add_mutex_);
      acquisition_->add_to_list(mode, static_cast<int>(items_.size()), address);
    }
    // fetched runs on this add thread, after add_to_list has returned and with add_mutex_ no
    // longer held.
    if (fetched) fetched();
    acquisition_->wait();
    JobResult result;
    int duplicates = 0;
    {
      std::lock_guard lock(crawl_mutex_);
      // Every add except the last to finish leaves quietly. The last one reports for the whole
      // job, with crawl_rows_ and crawl_duplicates_ summed over every add since the job began.
      if (active_adds_ > 1) {
        --active_adds_;
        return;
      }
      result.kind = JobKind::crawl;
      result.outcome =
          acquisition_->control().stop_requested() ? JobOutcome::stopped : JobOutcome::completed;
      result.summary.total = crawl_rows_;
      duplicates = crawl_duplicates_;
    }
    if (duplicates > 0) {
      log_message(kDuplicatesInListPrefix + std::to_string(duplicates) + kDuplicatesInListSuffix);
    }
    // The job counts as running until its finished event is out, so wait()
    // returns only after it.
    finish(result);
    // active_adds_ reaches zero only here. An add that arrives during finish therefore joins this
    // job instead of resetting it, and its own later report repeats the counts so far plus its own
    // rows.
    std::lock_guard lock(crawl_mutex_);
    --active_adds_;
    adds_done_.notify_all();
  }

  // Runs on run_watcher_. It turns the run's summary into a JobResult and reports it, and only
  // then clears run_watcher_running_. Until that point, start_run and start_prepared refuse as
  // busy.
  void watch_run() {
    run_->wait();
    JobResult result;
    result.kind = JobKind::run;
    result.summary = run_->summary();
    if (!run_->completed()) {
      // A stop before the package write leaves nothing on disk: the items
      // that neither succeeded nor failed are counted as not done, and the
      // summary says why.
      result.outcome = JobOutcome::stopped;
      result.summary.failed = static_cast<int>(result.summary.failures.size());
      // Example: with total 10, succeeded 4 and 2 failures listed, failed is 2 and not_done is 4.
      result.summary.not_done =
          result.summary.total - result.summary.succeeded - result.summary.failed;
      result.summary.package_written = false;
      result.summary.error = std::string(kStoppedError);
      log_stop(result.summary.package_path);
    } else if (!result.summary.package_written && !result.summary.error.empty()) {
      result.outcome = JobOutcome::failed;
      result.error = result.summary.error;
    }
    // Checked on disk for every outcome, stopped runs included.
    result.summary.failed_list_exists = failed_list_beside(result.summary.package_path);
    finish(result);
    run_watcher_running_ = false;
  }

  // Runs `work` on a thread of its own; the destructor waits for it.
  void on_file_thread(std::function<void()> work) {
    std::lock_guard lock(file_work_mutex_);
    std::erase_if(file_work_, [](const std::future<void>& done) {
      return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    file_work_.push_back(std::async(std::launch::async, std::move(work)));
  }

  // Waiting happens outside the lock, so on_file_thread stays usable meanwhile; work queued after
  // the swap is not waited for here.
  void wait_for_file_work() {
    std::vector<std::future<void>> work;
    {
      std::lock_guard lock(file_work_mutex_);
      work.swap(file_work_);
    }
    for (std::future<void>& done : work) done.wait();
  }

  // A missing pool and an empty pool both count as no credentials.
  bool has_credentials() {
    std::lock_guard lock(state_mutex_);
    return credentials_ && !credentials_->empty();
  }

  // The file work of a retry, on any thread: the failure list, the package
  // it appends to, then the abandoned run's leftovers.
  std::shared_ptr<PreparedStart> prepare_retry(Session& session,
                                               const std::filesystem::path& package_path);
  std::shared_ptr<PreparedStart> prepare_resume(const std::filesystem::path& package_path);

  // What refuses a retry or a resume before anything is read.
  StartResult may_start(const std::filesystem::path& package_path) {
    if (run_watcher_running_) return {StartError::busy, ""};
    if (!package_path.has_filename()) {
      return {StartError::empty_path, std::string(run::CollectionRun::kEmptyPathMessage)};
    }
    return {};
  }

  // Lies under cache_dir, so it is meaningful only after start_up has resolved folders_.
  std::filesystem::path journal_folder() const { return folders_.cache_dir / "journal"; }

  // One line for a stop: nothing was written, and whether the next start
  // can go on where this run ended (its journal is kept).
  void log_stop(const std::string& package_path) {
    const bool kept = !package_path.empty() &&
                      run::read_journal(journal_folder(), package_path).content.has_value();
    log_message(kept ? std::string(kStoppedResumableLine) : std::string(kStoppedLine));
  }

  // Starts the run of `config` (rows and package path set); `done` items of
  // it are counted as finished already.
  StartResult start(run::RunConfig config, int done) {
    // The pool is copied under state_mutex_, so a concurrent set_credentials cannot free it while
    // it is read. Callers check has_credentials first, since the pool is dereferenced below.
    std::shared_ptr<const openplatform::CredentialPool> credentials;
    {
      std::lock_guard lock(state_mutex_);
      credentials = credentials_;
    }
    config.data_folder = folders_.data_dir;
    config.journal_folder = journal_folder();
    config.credentials = *credentials;
    config.endpoints = endpoints_;
    config.request_timeout_seconds = options_.request_timeout_seconds;
    {
      std::lock_guard lock(state_mutex_);
      config.proxy = std::string(text::trim(settings_.proxy));
    }
    // A watcher that is still joinable has already cleared its flag (the busy checks passed), so
    // this only collects the ended thread. Assigning to a joinable std::thread would call
    // std::terminate.
    if (run_watcher_.joinable()) run_watcher_.join();
    // Set before the run starts, so the first item_finished counts on from the items the journal
    // already has.
    run_items_done_ = done;
    const run::StartResult started = run_->start(std::move(config));
    // Every kind other than started returns before a watcher exists, leaving nothing to join.
    switch (started.kind) {
      case run::StartKind::started:
        break;
      case run::StartKind::empty_list:
        return {StartError::empty_list, ""};
      case run::StartKind::empty_path:
        return {StartError::empty_path, started.error};
      case run::StartKind::busy:
        return {StartError::busy, ""};
      case run::StartKind::no_picture_folder:
        return {StartError::no_picture_folder, started.error};
    }
    // Said once per run: a value the file holds but cannot mean was replaced.
    if (const std::string broken =
            store::rule_breaks_log_text(store::settings_rule_breaks(options_file_));
        !broken.empty()) {
      log_message(broken);
    }
    // The flag is set before the thread exists, so RunJob::running is true from the moment start
    // returns.
    run_watcher_running_ = true;
    run_watcher_ = std::thread([this] { watch_run(); });
    return {};
  }

  // File work goes first, since it calls back into this session. Then both jobs are stopped and
  // their threads joined, and only after that is keeper_ stopped.
  void stop_all() {
    wait_for_file_work();
    if (run_) run_->stop();
    // acquisition_ is null when start_up returned early and no add has made one.
    if (acquisition_) acquisition_->control().stop();
    join_adds();
    if (run_watcher_.joinable()) run_watcher_.join();
    // After the jobs: rows a crawl added while it stopped are kept too.
    keeper_.stop();
  }

  SessionOptions options_;
  SessionListener* listener_;
  Folders folders_;
  model::Endpoints endpoints_;
  std::filesystem::path options_file_;
  std::filesystem::path endpoints_file_;
  mutable std::mutex state_mutex_;  // settings_ and credentials_
  model::Settings settings_;
  std::shared_ptr<const openplatform::CredentialPool> credentials_;
  model::OptionsSnapshot processing_options_;
  ItemList items_;
  OperationLog log_;
  Sink sink_{*this};
  // The keeper logs through log_message on its own thread, so log_ and the listener also get calls
  // from there.
  ListKeeper keeper_{items_, [this](const std::string& message) { log_message(message); }};

  // The crawl job.
  std::mutex add_mutex_;
  mutable std::mutex crawl_mutex_;  // active_adds_, crawl_rows_, add_threads_
  std::condition_variable adds_done_;
  // The number of adds started and not yet through run_add; the crawl job runs while it is above
  // zero.
  int active_adds_ = 0;
  int crawl_rows_ = 0;
  // The job's item ids so far, and how many crawled rows repeated one.
  std::unordered_set<std::string> crawl_ids_;
  bool crawl_ids_gathered_ = false;
  int crawl_duplicates_ = 0;
  std::vector<std::thread> add_threads_;
  std::unique_ptr<acquire::ItemListAcquisition> acquisition_;
  CrawlJob crawl_job_{*this};

  // The run job.
  net::RunControl run_control_;
  std::unique_ptr<run::CollectionRun> run_;
  std::thread run_watcher_;
  std::atomic<bool> run_watcher_running_{false};
  std::atomic<int> run_items_done_{0};  // finished items of the current run, for progress
  RunJob run_job_{*this};

  // Second chances prepared on threads of their own.
  std::mutex file_work_mutex_;
  // Futures of on_file_thread work, kept so that their destructors do not block when they are
  // created and so stop_all can wait for them.
  std::vector<std::future<void>> file_work_;
};

// The outcome of preparing a retry or a resume: either a refusal or a config ready to run.
// start_prepared consumes it.
struct Session::PreparedStart {
  StartResult refusal;
  run::RunConfig config;
  int done = 0;                // items the journal has already
  bool replaces_list = false;  // a resume: the journal's rows become the list

  static std::shared_ptr<PreparedStart> refused(StartError error, std::string text) {
    auto prepared = std::make_shared<PreparedStart>();
    prepared->refusal = {error, std::move(text)};
    return prepared;
  }
};

std::shared_ptr<Session::PreparedStart> Session::Impl::prepare_retry(
    Session& session, const std::filesystem::path& package_path) {
  const auto refuse = &PreparedStart::refused;
  if (!package_path.has_filename()) {
    return refuse(StartError::empty_path, std::string(run::CollectionRun::kEmptyPathMessage));
  }
  auto prepared = std::make_shared<PreparedStart>();
  // Reads the failure list and the package it belongs to.
  RetryCheck check = check_retry(package_path);
  switch (check.problem) {
    case RetryProblem::none:
      break;
    case RetryProblem::no_failed_list:
    case RetryProblem::failed_list_unreadable:
      return refuse(StartError::no_failed_list, check.error);
    case RetryProblem::failed_list_empty:
      return refuse(StartError::no_failed_list,
                    text::path_to_utf8(check.failed_list) + ": no item in the failure list");
    case RetryProblem::no_package:
      return refuse(StartError::no_package, check.error);
  }
  if (!has_credentials()) {
    return refuse(StartError::no_credentials, std::string(openplatform::kPresetLoadFailedMessage));
  }
  // The leftovers of an abandoned run of this package are removed before the retry builds on the
  // package. A failure here is only logged, and the retry goes on.
  if (const text::Outcome discarded = session.discard_unfinished_run(package_path);
      !discarded.ok()) {
    log_message(discarded.error);
  }
  // Only the failed rows run again. existing_package holds the package they append to, and the
  // package's layout is kept.
  for (model::FailedItem& failure : check.failures)
    prepared->config.rows.push_back(std::move(failure.row));
  prepared->config.package_path = check.package_path;
  prepared->config.layout = check.package.layout;
  prepared->config.existing_package =
      std::make_shared<const package::PackageContent>(std::move(check.package));
  return prepared;
}

std::shared_ptr<Session::PreparedStart> Session::Impl::prepare_resume(
    const std::filesystem::path& package_path) {
  const auto refuse = &PreparedStart::refused;
  if (!package_path.has_filename()) {
    return refuse(StartError::empty_path, std::string(run::CollectionRun::kEmptyPathMessage));
  }
  auto prepared = std::make_shared<PreparedStart>();
  run::JournalRead journal = run::read_journal(journal_folder(), package_path);
  if (!journal.content) return refuse(StartError::no_journal, journal.error);
  run::JournalContent& content = *journal.content;
  run::RunConfig& config = prepared->config;
  config.package_path = content.head.package_path;
  // A run that appended needs the package it appended to; otherwise no existing package is read.
  if (content.head.appends) {
    package::PackageRead existing = package::read_data_package(content.head.package_path);
    if (!existing.ok()) return refuse(StartError::no_package, existing.error);
    config.existing_package =
        std::make_shared<const package::PackageContent>(std::move(existing.content));
  }
  if (!has_credentials()) {
    return refuse(StartError::no_credentials, std::string(openplatform::kPresetLoadFailedMessage));
  }
  config.rows = std::move(content.head.rows);
  config.layout = content.head.layout;
  // Example: a journal of 50 rows with 20 done gives done 20, so the first item to finish is
  // reported as the 21st.
  prepared->done = static_cast<int>(content.done.size());
  config.resume = run::RunConfig::Resume{std::move(content.done), content.whole_size};
  // Tells start_prepared to make the journal's rows the item list.
  prepared->replaces_list = true;
  return prepared;
}

Session::Session(SessionOptions options, SessionListener* listener)
    : impl_(std::make_unique<Impl>(std::move(options), listener)) {
  // Created here rather than in Impl's initialiser list, because it needs references to sink_,
  // processing_options_ and run_control_ of an Impl that already exists.
  impl_->run_ = std::make_unique<run::CollectionRun>(impl_->sink_, impl_->processing_options_,
                                                     impl_->run_control_);
}

// Stops and joins every thread before impl_, and with it the state those threads use, is freed.
Session::~Session() { impl_->stop_all(); }

StartupResult Session::start_up() {
  Impl& d = *impl_;
  const std::filesystem::path program_dir =
      d.options_.program_dir.empty() ? program_directory() : d.options_.program_dir;
  d.folders_ = resolve_folders(program_dir, d.options_.environment);
  d.options_file_ =
      d.options_.options_file.empty() ? d.folders_.options_file() : d.options_.options_file;
  d.endpoints_file_ =
      d.options_.endpoints_file.empty() ? d.folders_.endpoints_file() : d.options_.endpoints_file;
  // Names which folder scheme resolve_folders chose, for the first log line.
  const char* kind = d.folders_.portable ? "便携目录" : d.folders_.known_folders ? "用户目录" : "XDG 目录";
  d.log_message(std::string(kind) + "：配置文件 " +
                text::path_to_utf8(d.options_file_) + "，服务器配置 " + text::path_to_utf8(d.endpoints_file_));
  d.log_message("工作文件目录 " + text::path_to_utf8(d.folders_.cache_dir) + "，另存数据目录 " +
                text::path_to_utf8(d.folders_.data_dir) + "，数据包目录 " + text::path_to_utf8(d.folders_.packages_dir));

  StartupResult result;
  // endpoints_ is stored even when the load fails. Each error returns early, leaving acquisition_
  // unmade and the keeper not started.
  const store::EndpointsLoad endpoints = store::load_endpoints(d.endpoints_file_);
  d.endpoints_ = endpoints.endpoints;
  if (!endpoints.ok()) {
    result.error = text::path_to_utf8(d.endpoints_file_) + ": " + endpoints.error;
    return result;
  }
  if (const text::Outcome ca = net::set_extra_ca_file(d.endpoints_.ca_file); !ca.ok()) {
    result.error = ca.error;
    return result;
  }
  const store::SettingsLoad loaded_settings = store::LoadSettings(d.options_file_);
  const std::string& settings_error = loaded_settings.error;
  // The loaded settings are applied even when the load reported an error, so processing options
  // and the proxy are set either way.
  set_settings(loaded_settings.settings);
  if (!settings_error.empty()) {
    result.error = text::path_to_utf8(d.options_file_) + ": " + settings_error;
    return result;
  }
  // The page size limit is taken from the options as they stand now.
  d.acquisition_ = std::make_unique<acquire::ItemListAcquisition>(
      d.sink_, d.endpoints_, d.processing_options_.current().max_page_bytes,
      d.options_.page_timeout_seconds);
  // The keeper starts only after folders_ is known, since its file lives in cache_dir.
  if (d.options_.keep_item_list) d.keeper_.start(d.folders_.cache_dir / ListKeeper::kFileName);
  return result;
}

// Blocks on the network. Only a successful load replaces the session's credentials.
CredentialLoad Session::load_credentials() {
  const openplatform::PresetInfoResult loaded = openplatform::LoadPresetInfo(
      impl_->endpoints_.vendor_api, impl_->options_.credential_timeout_seconds);
  CredentialLoad result;
  result.pool = loaded.pool;
  result.transport_available = loaded.transport_available;
  result.address = impl_->endpoints_.vendor_api + "/app3.xml";
  result.error = loaded.error;
  if (!result.ok()) result.message = std::string(openplatform::kPresetLoadFailedMessage);
  if (!result.transport_available) {
    result.unsupported_message = std::string(net::StartupRequester::kUnsupportedMessage);
  }
  if (result.ok()) set_credentials(loaded.pool);
  return result;
}

std::future<CredentialLoad> Session::load_credentials_async() {
  // The lambda captures this, so the Session must outlive the returned future.
  return std::async(std::launch::async, [this] { return load_credentials(); });
}

void Session::set_credentials(std::shared_ptr<const openplatform::CredentialPool> pool) {
  std::lock_guard lock(impl_->state_mutex_);
  impl_->credentials_ = std::move(pool);
}

const Folders& Session::folders() const { return impl_->folders_; }
const model::Endpoints& Session::endpoints() const { return impl_->endpoints_; }
std::filesystem::path Session::options_file() const { return impl_->options_file_; }
std::filesystem::path Session::endpoints_file() const { return impl_->endpoints_file_; }
std::filesystem::path Session::default_save_path() const {
  return session::default_save_path(impl_->folders_);
}

model::Settings Session::settings() const {
  std::lock_guard lock(impl_->state_mutex_);
  return impl_->settings_;
}

// Settings, processing options and the process proxy change together under state_mutex_.
void Session::set_settings(const model::Settings& settings) {
  std::lock_guard lock(impl_->state_mutex_);
  impl_->settings_ = settings;
  impl_->processing_options_.set(store::to_processing_options(settings));
  net::set_process_proxy(settings.proxy);
}

store::SaveSettingsResult Session::save_settings(const model::Settings& settings) {
  const store::SaveSettingsResult result = store::SaveSettings(impl_->options_file_, settings);
  model::Settings kept = settings;
  // A nonzero description_picture_mode from the save replaces the caller's picture mode and layout
  // version in the settings kept.
  if (result.description_picture_mode != 0) {
    kept.description_picture_mode = result.description_picture_mode;
    kept.layout_version = result.layout_version;
  }
  set_settings(kept);
  return result;
}

const model::OptionsSource& Session::options() const { return impl_->processing_options_; }

// Reading and taking are separate steps, so a caller can read the file elsewhere and pass the
// result to import_read_list.
ListFileResult Session::import_list(const std::filesystem::path& path) {
  return import_read_list(read_list_file(path));
}

store::ItemListImport Session::read_list_file(const std::filesystem::path& path) {
  return store::import_item_list(path);
}

ListFileResult Session::import_read_list(store::ItemListImport imported) {
  const ListFileResult result = impl_->items_.take_import(std::move(imported));
  // A line another editor broke would otherwise vanish without a word.
  for (const int line : result.skipped_lines) {
    impl_->log_message("宝贝列表第 " + std::to_string(line) + " 行不是四项，已跳过！");
  }
  return result;
}
ItemList& Session::items() { return impl_->items_; }
OperationLog& Session::log() { return impl_->log_; }

void Session::add(model::CollectMode mode, std::string address, std::function<void()> fetched) {
  Impl& d = *impl_;
  // Made here as well, for an add that comes before start_up has created it.
  if (!d.acquisition_) {
    d.acquisition_ = std::make_unique<acquire::ItemListAcquisition>(
        d.sink_, d.endpoints_, d.processing_options_.current().max_page_bytes,
        d.options_.page_timeout_seconds);
  }
  std::lock_guard lock(d.crawl_mutex_);
  if (d.active_adds_ == 0) {
    // A new crawl job: the threads of the last one have all ended.
    for (std::thread& thread : d.add_threads_) thread.join();
    d.add_threads_.clear();
    // Clears a stop left over from the previous job, so the new job does not start out stopped.
    d.acquisition_->control().reset();
    d.crawl_rows_ = 0;
    d.crawl_ids_.clear();
    d.crawl_ids_gathered_ = false;
    d.crawl_duplicates_ = 0;
  }
  ++d.active_adds_;
  // The thread captures d by reference; stop_all joins it before Impl goes.
  d.add_threads_.emplace_back(
      [&d, mode, address = std::move(address), fetched = std::move(fetched)] {
        d.run_add(mode, address, fetched);
      });
}

Job& Session::crawl() { return impl_->crawl_job_; }

StartResult Session::start_run(const std::filesystem::path& package_path) {
  Impl& d = *impl_;
  // A refusal as busy comes before any reading of the list.
  if (d.run_watcher_running_) return {StartError::busy, ""};
  run::RunConfig config;
  // The run gets a snapshot, so later edits of the list do not change it.
  config.rows = d.items_.snapshot();
  if (config.rows.empty()) return {StartError::empty_list, ""};
  if (!d.has_credentials()) {
    return {StartError::no_credentials, std::string(openplatform::kPresetLoadFailedMessage)};
  }
  // With no file name, nothing is discarded, and run_->start reports the empty path itself.
  if (package_path.has_filename()) {
    // A fresh start abandons an unfinished run of the same package.
    if (const text::Outcome discarded = discard_unfinished_run(package_path); !discarded.ok()) {
      d.log_message(discarded.error);
    }
  }
  config.package_path = package_path;
  return d.start(std::move(config), 0);
}

StartResult Session::start_retry(const std::filesystem::path& package_path) {
  if (StartResult refused = impl_->may_start(package_path); !refused.ok()) return refused;
  // This synchronous path does the retry's file reading on the caller's thread.
  return start_prepared(*impl_->prepare_retry(*this, package_path));
}

std::optional<UnfinishedRun> Session::unfinished_run(
    const std::filesystem::path& package_path) const {
  // Reports no unfinished run for a path without a file name, or when no readable journal exists.
  if (!package_path.has_filename()) return std::nullopt;
  const run::JournalRead journal = run::read_journal(impl_->journal_folder(), package_path);
  if (!journal.content) return std::nullopt;
  UnfinishedRun found;
  found.package_path = journal.content->head.package_path;
  found.total = static_cast<int>(journal.content->head.rows.size());
  found.done = static_cast<int>(journal.content->done.size());
  found.started = run::started_text(journal.content->head.started_ns);
  return found;
}

StartResult Session::resume_run(const std::filesystem::path& package_path) {
  if (StartResult refused = impl_->may_start(package_path); !refused.ok()) return refused;
  return start_prepared(*impl_->prepare_resume(package_path));
}

StartResult Session::start_prepared(PreparedStart& prepared) {
  Impl& d = *impl_;
  // Checked again, since a run may have started while the preparation ran on another thread.
  if (d.run_watcher_running_) return {StartError::busy, ""};
  if (!prepared.refusal.ok()) return prepared.refusal;
  if (prepared.replaces_list) {
    // The list is replaced only once the start is past both refusals above.
    d.items_.replace(prepared.config.rows);
  }
  return d.start(std::move(prepared.config), prepared.done);
}

void Session::find_unfinished_run(const std::filesystem::path& package_path,
                                  std::function<void(std::optional<UnfinishedRun> found)> done) {
  // done is called on the file thread, not the caller's.
  impl_->on_file_thread(
      [this, package_path, done = std::move(done)] { done(unfinished_run(package_path)); });
}

void Session::discard_unfinished_run_async(const std::filesystem::path& package_path,
                                           std::function<void(text::Outcome discarded)> done) {
  impl_->on_file_thread([this, package_path, done = std::move(done)] {
    text::Outcome discarded = discard_unfinished_run(package_path);
    done(std::move(discarded));
  });
}

void Session::prepare_retry(const std::filesystem::path& package_path, Prepared done) {
  impl_->on_file_thread([this, package_path, done = std::move(done)] {
    done(impl_->prepare_retry(*this, package_path));
  });
}

void Session::prepare_resume(const std::filesystem::path& package_path, Prepared done) {
  impl_->on_file_thread(
      [this, package_path, done = std::move(done)] { done(impl_->prepare_resume(package_path)); });
}

bool Session::unfinished_run_recorded(const std::filesystem::path& package_path) const {
  // Only tests that the journal file exists, which is cheaper than reading it as unfinished_run
  // does.
  if (!package_path.has_filename()) return false;
  std::error_code ignored;
  return std::filesystem::exists(run::journal_file(impl_->journal_folder(), package_path), ignored);
}

text::Outcome Session::discard_unfinished_run(const std::filesystem::path& package_path) {
  const run::DiscardResult discarded = run::discard_journal(impl_->journal_folder(), package_path);
  // The removed pictures and any note are logged even when the discard also returns an error.
  if (discarded.pictures_removed > 0) {
    impl_->log_message("已删除未完成运行留下的 " + std::to_string(discarded.pictures_removed) +
                       " 个图片文件");
  }
  if (!discarded.note.empty()) impl_->log_message(discarded.note);
  return {discarded.error};
}

std::filesystem::path Session::failed_list_path(const std::filesystem::path& package_path) {
  return run::FailureList::path_for(package_path);
}

std::filesystem::path Session::picture_folder_path(const std::filesystem::path& package_path) {
  return package::image_folder_for(package_path);
}

RetryCheck Session::check_retry(const std::filesystem::path& package_path) {
  return run::FailureList::check_retry(package_path);
}

Job& Session::run() { return impl_->run_job_; }
model::RunSummary Session::run_summary() const { return impl_->run_->summary(); }

}  // namespace zantiro::session
