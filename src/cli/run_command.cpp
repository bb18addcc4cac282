// `zantiro-cli run`: one collection run driven from a terminal or a script.
// Log lines go to the output stream as they happen; a one-line progress
// display goes to standard error when that is a terminal; Ctrl-C stops the
// run like the window's stop button.

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "cli/cli_arguments.h"
#include "cli/console_listener.h"
#include "cli/subcommands.h"
#include "net/startup_requester.h"
#include "openplatform/credential_pool.h"
#include "session/session.h"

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
    "  --options PATH   the settings file (default: options.ini in the settings\n"
    "                   folder below; a missing default file means the first-start\n"
    "                   settings). Its [SAVE] type=4 or 5 chooses both the data-line\n"
    "                   layout and the header\n"
    "  --server PATH    the endpoints file (default: server.ini in the settings\n"
    "                   folder below; without it the public services are used)\n"
    "  --timeout S      time-out of each open-platform request in seconds (default 90)\n"
    "\n"
    "  The credentials are read from the vendor server of the endpoints file; when\n"
    "  none can be loaded the command says \"预定信息 加载失败，请重新启动--\" on\n"
    "  standard error and ends with status 1.\n"
    "\n"
    "  Standard output: the operation log, one line per entry (UTF-8, without the\n"
    "  log's carriage returns), starting with the folders in use, then as the\n"
    "  last line\n"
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

// Turns Ctrl-C into a stop of the job for as long as it lives: the handler only
// writes to a pipe, a watcher thread does the rest.
class InterruptWatch {
 public:
  explicit InterruptWatch(session::Job& run) {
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

// --timeout: whole seconds, at least one; -1 when the text is not that.
int timeout_seconds(const std::string& text) {
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const int seconds = std::stoi(text);
  return seconds >= 1 ? seconds : -1;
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
  Arguments arguments;
  std::string problem = parse_arguments(
      args, {{"--list", "--out", "--options", "--server", "--timeout"}, false}, arguments);
  const std::string timeout = arguments.value("--timeout");
  if (problem.empty() && !arguments.help) {
    if (!timeout.empty() && timeout_seconds(timeout) < 0) {
      problem = "bad value for --timeout: " + timeout;
    } else if (arguments.value("--list").empty()) {
      problem = "missing --list";
    } else if (arguments.value("--out").empty()) {
      problem = "missing --out";
    }
  }
  if (!problem.empty()) {
    err << "zantiro-cli run: " << problem << "\n\n" << kRunUsage;
    return kExitUsage;
  }
  if (arguments.help) {
    out << kRunUsage << '\n' << folders_help_text();
    return kExitOk;
  }

  session::SessionOptions options;
  if (!session_options("run", arguments, options, err)) return kExitUsage;
  if (!timeout.empty()) options.request_timeout_seconds = timeout_seconds(timeout);
  const bool show_progress = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  ConsoleListener console(out, err, show_progress);
  session::Session session(std::move(options), &console);
  console.attach(session.log());
  if (!start_session("run", session, err)) return kExitFailed;

  const session::CredentialLoad credentials = session.load_credentials();
  if (!credentials.transport_available) err << net::StartupRequester::kUnsupportedMessage << "\n";
  if (credentials.pool->empty()) {
    err << openplatform::kPresetLoadFailedMessage << "\n";
    return kExitFailed;
  }

  const std::string list = arguments.value("--list");
  const session::ListFileResult imported = session.import_list(list);
  if (!imported.ok()) {
    err << "zantiro-cli run: cannot read the item list " << list << ": " << imported.error << "\n";
    return kExitFailed;
  }
  if (session.items().size() == 0) {
    err << "zantiro-cli run: the item list " << list << " holds no item\n";
    return kExitFailed;
  }

  const std::string out_argument = arguments.value("--out");
  std::error_code ignored;
  std::filesystem::path package_path = std::filesystem::absolute(out_argument, ignored);
  if (package_path.empty()) package_path = out_argument;
  {
    InterruptWatch watch(session.run());
    if (session.start_run(package_path) != session::StartError::none) {
      const std::string reason = session.start_error_text();
      err << "zantiro-cli run: the run could not be started"
          << (reason.empty() ? std::string() : ": " + reason) << "\n";
      return kExitFailed;
    }
    // A stop that came once the package was being written waits for it.
    session.run().wait();
  }
  console.finish();
  const std::optional<session::JobResult> result = console.finished_job();
  if (!result) {
    err << "zantiro-cli run: the run ended without its result\n";
    return kExitFailed;
  }
  if (result->outcome == session::JobOutcome::stopped) err << "zantiro-cli run: stopped\n";
  print_summary(out, result->summary);
  return exit_status(result->summary);
}

}  // namespace zantiro::cli
