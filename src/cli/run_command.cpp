// `zantiro-cli run`: one collection run driven from a terminal or a script.
// Log lines go to the output stream as they happen; a one-line progress
// display goes to standard error when that is a terminal; Ctrl-C stops the
// run like the window's stop button.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "cli/subcommands.h"
#include "model/processing_options.h"
#include "net/run_control.h"
#include "net/startup_requester.h"
#include "openplatform/credential_pool.h"
#include "run/collection_run.h"
#include "store/endpoints_file.h"
#include "store/item_list_file.h"
#include "store/settings_file.h"
#include "text/text_helpers.h"

namespace zantiro::cli {

const std::string_view kRunUsage =
    "zantiro-cli run --list LIST.txt --out PACKAGE.csv [--options options.ini]\n"
    "                [--server server.ini] [--timeout SECONDS]\n"
    "\n"
    "  Collects every item of the item-list file LIST.txt (GBK, name||id||price||address\n"
    "  per line) with five workers and writes the data package: PACKAGE.csv (GBK) and\n"
    "  the picture folder beside it (PACKAGE.csv's folder plus its name up to the\n"
    "  first \".\").\n"
    "\n"
    "  --list PATH      the item-list file (required)\n"
    "  --out PATH       the CSV file of the data package (required); replaced when\n"
    "                   it exists and some item succeeded. A file name without \".\"\n"
    "                   gains \".csv\"\n"
    "  --options PATH   the settings file (default: options/options.ini beside the\n"
    "                   program; a missing default file means the first-start\n"
    "                   settings). Its [SAVE] type=4 or 5 chooses both the data-line\n"
    "                   layout and the header\n"
    "  --server PATH    the endpoints file (default: options/server.ini beside the\n"
    "                   program; without it the public services are used)\n"
    "  --timeout S      time-out of each open-platform request in seconds (default 90)\n"
    "\n"
    "  The credentials are read from the vendor server of the endpoints file; when\n"
    "  none can be loaded the command says \"预定信息 加载失败，请重新启动--\" on\n"
    "  standard error and ends with status 1.\n"
    "\n"
    "  Standard output: the operation log, one line per entry (UTF-8, without the\n"
    "  log's carriage returns), then as the last line\n"
    "    summary total=N succeeded=S failed=F pictures_failed=P package=PATH\n"
    "            [rescue=PATH] [error=REASON]\n"
    "  pictures_failed counts pictures that could not be fetched or saved. When the\n"
    "  package cannot be written, its lines are saved beside the picture folder\n"
    "  (or in $XDG_DATA_HOME/zantiro/) as NAME.rescue-STAMP.csv, named by rescue=.\n"
    "  A run in which no item succeeded writes nothing and leaves PACKAGE.csv as\n"
    "  it was.\n"
    "  Standard error: messages, and a progress line when it is a terminal.\n"
    "  Ctrl-C stops the run at once; nothing is written then, unless the package\n"
    "  was already being written: that write finishes and is reported.\n"
    "  Exit status: 0 when the package was written and every item and picture\n"
    "  succeeded; 3 when it was written but some items failed or pictures were\n"
    "  lost; 1 when it was not written (nothing succeeded, the write failed, the\n"
    "  run was stopped or could not start); 2 for wrong usage.\n";

namespace {

// The write end of the self-pipe the SIGINT handler signals; -1 when no run
// listens. Process-wide because a signal handler can reach nothing else.
std::atomic<int> g_interrupt_fd{-1};

extern "C" void on_interrupt(int) {
  const int saved_errno = errno;
  const int fd = g_interrupt_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// Turns Ctrl-C into run.stop() for as long as it lives: the handler only
// writes to a pipe, a watcher thread does the rest.
class InterruptWatch {
 public:
  explicit InterruptWatch(run::CollectionRun& run) {
    if (::pipe2(interrupt_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    if (::pipe2(quit_, O_CLOEXEC) != 0) {
      close_pipe(interrupt_);
      return;
    }
    g_interrupt_fd.store(interrupt_[1]);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGINT, &action, &previous_) == 0;
    watcher_ = std::thread([this, &run] {
      pollfd fds[2] = {{interrupt_[0], POLLIN, 0}, {quit_[0], POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents != 0) {
          interrupted_.store(true);
          run.stop();
          return;
        }
      }
    });
  }

  ~InterruptWatch() {
    if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
    g_interrupt_fd.store(-1);
    if (watcher_.joinable()) {
      const char byte = 1;
      [[maybe_unused]] const auto ignored = ::write(quit_[1], &byte, 1);
      watcher_.join();
    }
    close_pipe(interrupt_);
    close_pipe(quit_);
  }

  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const { return interrupted_.load(); }

 private:
  static void close_pipe(int (&fds)[2]) {
    for (int& fd : fds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  int interrupt_[2] = {-1, -1};
  int quit_[2] = {-1, -1};
  bool installed_ = false;
  struct sigaction previous_ {};
  std::atomic<bool> interrupted_{false};
  std::thread watcher_;
};

// Prints the log as it comes and keeps the progress line on a terminal.
class ConsoleSink final : public model::EventSink {
 public:
  ConsoleSink(std::ostream& out, std::ostream& err, bool show_progress, int total)
      : out_(out),
        err_(err),
        show_progress_(show_progress),
        // Only when both streams share the terminal must a log line move the
        // progress line out of its way.
        shared_terminal_(show_progress && &out == &std::cout && ::isatty(STDOUT_FILENO) == 1),
        total_(total),
        started_(std::chrono::steady_clock::now()) {}

  void log_line(const std::string& text) override {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(mutex_);
    if (shared_terminal_) err_ << "\r\033[K" << std::flush;
    out_ << line << '\n' << std::flush;
    if (shared_terminal_) draw_progress();
  }

  void item_finished(int, bool succeeded) override {
    std::lock_guard lock(mutex_);
    ++done_;
    if (succeeded) ++succeeded_;
    draw_progress();
  }

  // Ends the progress line so that what follows starts on a line of its own.
  void finish() {
    std::lock_guard lock(mutex_);
    if (show_progress_) err_ << "\r\033[K" << std::flush;
  }

 private:
  void draw_progress() {
    if (!show_progress_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? done_ / seconds : 0.0);
    err_ << "\r" << done_ << "/" << total_ << " items, " << succeeded_ << " succeeded, "
         << (done_ - succeeded_) << " failed, " << rate << " items/s" << std::flush;
  }

  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  const bool show_progress_;
  const bool shared_terminal_;
  const int total_;
  const std::chrono::steady_clock::time_point started_;
  int done_ = 0;
  int succeeded_ = 0;
};

std::filesystem::path run_directory() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return program.parent_path();
}

struct RunArguments {
  std::string list;
  std::string out;
  std::string options;
  std::string server;
  int timeout_seconds = 90;
  bool help = false;
};

// "" when the arguments are good, else what is wrong with them.
std::string parse_arguments(const std::vector<std::string>& args, RunArguments& parsed) {
  const std::map<std::string, std::string*> valued = {
      {"--list", &parsed.list},
      {"--out", &parsed.out},
      {"--options", &parsed.options},
      {"--server", &parsed.server},
  };
  std::string timeout;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h") {
      parsed.help = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    std::string* target = nullptr;
    if (const auto it = valued.find(name); it != valued.end()) {
      target = it->second;
    } else if (name == "--timeout") {
      target = &timeout;
    } else {
      return "unknown argument '" + args[i] + "'";
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return "missing value for " + name;
      value = args[++i];
    }
    if (value.empty()) return "empty value for " + name;
    *target = value;
  }
  if (parsed.help) return "";
  if (!timeout.empty()) {
    if (timeout.find_first_not_of("0123456789") != std::string::npos || timeout.size() > 6 ||
        std::stoi(timeout) < 1) {
      return "bad value for --timeout: " + timeout;
    }
    parsed.timeout_seconds = std::stoi(timeout);
  }
  if (parsed.list.empty()) return "missing --list";
  if (parsed.out.empty()) return "missing --out";
  return "";
}

void print_summary(std::ostream& out, const model::RunSummary& summary) {
  out << "summary total=" << summary.total << " succeeded=" << summary.succeeded
      << " failed=" << summary.failed << " pictures_failed=" << summary.pictures_failed
      << " package=" << summary.package_path;
  if (!summary.rescue_path.empty()) out << " rescue=" << summary.rescue_path;
  if (!summary.package_written && !summary.error.empty()) out << " error=" << summary.error;
  out << '\n' << std::flush;
}

int exit_status(const model::RunSummary& summary) {
  if (!summary.package_written) return kExitFailed;
  if (summary.failed > 0 || summary.pictures_failed > 0) return kExitIncomplete;
  return kExitOk;
}

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RunArguments arguments;
  if (const std::string problem = parse_arguments(args, arguments); !problem.empty()) {
    err << "zantiro-cli run: " << problem << "\n\n" << kRunUsage;
    return kExitUsage;
  }
  if (arguments.help) {
    out << kRunUsage;
    return kExitOk;
  }

  const std::filesystem::path run_dir = run_directory();
  std::filesystem::path options_file = store::options_path(run_dir);
  if (!arguments.options.empty()) {
    options_file = arguments.options;
    if (!std::filesystem::exists(options_file)) {
      err << "zantiro-cli run: the settings file " << options_file.string() << " does not exist\n";
      return kExitUsage;
    }
  }
  std::filesystem::path server_file = store::endpoints_path(run_dir);
  if (!arguments.server.empty()) {
    server_file = arguments.server;
    if (!std::filesystem::exists(server_file)) {
      err << "zantiro-cli run: the endpoints file " << server_file.string() << " does not exist\n";
      return kExitUsage;
    }
  }

  store::Settings settings;
  if (const std::string problem = store::LoadSettings(options_file, settings); !problem.empty()) {
    err << "zantiro-cli run: cannot read " << options_file.string() << ": " << problem << "\n";
    return kExitFailed;
  }
  const store::EndpointsLoad endpoints = store::load_endpoints(server_file);
  if (!endpoints.ok()) {
    err << "zantiro-cli run: cannot read " << server_file.string() << ": " << endpoints.error
        << "\n";
    return kExitFailed;
  }

  const openplatform::PresetInfoResult preset =
      openplatform::LoadPresetInfo(endpoints.endpoints.vendor_api);
  if (!preset.transport_available) err << net::StartupRequester::kUnsupportedMessage << "\n";
  if (preset.pool->empty()) {
    err << openplatform::kPresetLoadFailedMessage << "\n";
    return kExitFailed;
  }

  store::ItemListImport list = store::import_item_list(arguments.list);
  if (!list.ok()) {
    err << "zantiro-cli run: cannot read the item list " << arguments.list << ": " << list.error
        << "\n";
    return kExitFailed;
  }
  if (list.rows.empty()) {
    err << "zantiro-cli run: the item list " << arguments.list << " holds no item\n";
    return kExitFailed;
  }

  run::RunConfig config;
  config.rows = std::move(list.rows);
  std::error_code ignored;
  config.package_path = std::filesystem::absolute(arguments.out, ignored);
  if (config.package_path.empty()) config.package_path = arguments.out;
  config.credentials = *preset.pool;
  config.endpoints = endpoints.endpoints;
  config.request_timeout_seconds = arguments.timeout_seconds;
  const int total = static_cast<int>(config.rows.size());

  const bool show_progress = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  ConsoleSink sink(out, err, show_progress, total);
  // A line another editor broke would otherwise vanish without a word.
  for (const int line : list.skipped_lines) {
    sink.log_line(text::date_time_text() + "宝贝列表第 " + std::to_string(line) +
                  " 行不是四项，已跳过！\r\n");
  }
  const model::OptionsSnapshot options(store::to_processing_options(settings));
  net::RunControl control;
  model::RunSummary summary;
  bool completed = false;
  {
    run::CollectionRun run(sink, options, control);
    InterruptWatch watch(run);
    if (const auto started = run.start(std::move(config)); started != run::StartResult::started) {
      const std::string reason = run.start_error();
      err << "zantiro-cli run: the run could not be started"
          << (reason.empty() ? std::string() : ": " + reason) << "\n";
      return kExitFailed;
    }
    run.wait();
    // A stop that came once the package was being written waited for it.
    completed = run.completed();
    summary = run.summary();
  }
  sink.finish();
  if (!completed) {
    summary.failed = summary.total - summary.succeeded;
    summary.package_written = false;
    summary.error = "interrupted, nothing written";
    err << "zantiro-cli run: stopped\n";
  }
  print_summary(out, summary);
  return exit_status(summary);
}

}  // namespace zantiro::cli
