// `zantiro-cli run`: one collection run driven from a terminal or a script.
// Everything that can be checked is checked before the first request; log
// lines go to the output stream as they happen, failed items and a one-line
// progress display (on a terminal) to standard error; Ctrl-C stops the run
// like the window's stop button.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/cli_arguments.h"
#include "cli/console_listener.h"
#include "cli/interrupt_watch.h"
#include "cli/json_writer.h"
#include "cli/output_checks.h"
#include "cli/subcommands.h"
#include "session/session.h"
#include "store/settings_keys.h"
#include "text/outcome.h"

namespace zantiro::cli {

// Printed after a usage error and, followed by the folders help, for --help. The statuses and
// summary fields it names come from exit_status, print_summary and print_json_summary, so those
// and this text change together.
const std::string_view kRunUsage =
    "zantiro-cli run --list LIST.txt --out PACKAGE.csv [--fresh] [--options FILE]\n"
    "                [--server FILE] [--timeout SECONDS] [-q|--quiet] [--json]\n"
    "zantiro-cli run --retry-failed PACKAGE.csv [--fresh] [flags as above]\n"
    "zantiro-cli run --resume --out PACKAGE.csv [flags as above]\n"
    "\n"
    "  Collects every item of the item-list file LIST.txt (GBK, name||id||price||address\n"
    "  per line) with five workers and writes the data package: PACKAGE.csv (GBK) and\n"
    "  the picture folder beside it (PACKAGE.csv's folder plus its name up to the\n"
    "  first \".\"). Items that failed are listed beside it in NAME.failed.txt (an\n"
    "  item-list file, each row after a \"# REASON\" line); items that were added\n"
    "  but lost pictures in NAME.pictures-lost.txt, in the same form, the reason\n"
    "  naming each lost picture and why (run it with --list into another package\n"
    "  to fetch just those again).\n"
    "\n"
    "  --list PATH      the item-list file (required for a new run)\n"
    "  --out PATH       the CSV file of the data package (required but with\n"
    "                   --retry-failed); replaced when it exists and some item\n"
    "                   succeeded. A file name without \".\" gains \".csv\"; missing\n"
    "                   folders are created\n"
    "  --retry-failed PATH  runs the items of the failure list beside the package\n"
    "                   PATH again and adds the newly collected lines to PATH (its\n"
    "                   old lines first); items that fail again stay in the list,\n"
    "                   which goes when none is left\n"
    "  --resume         goes on with the unfinished run of --out (stopped, or the\n"
    "                   program was killed): its list, without the items already done\n"
    "  --fresh          starts afresh although an unfinished run of that package is\n"
    "                   kept: its journal and the pictures only it wrote are removed\n"
    "  --options PATH   the settings file (default: options.ini in the settings\n"
    "                   folder below; a missing default file means the first-start\n"
    "                   settings). Its [SAVE] type=4 or 5 chooses both the data-line\n"
    "                   layout and the header\n"
    "  --server PATH    the endpoints file (default: server.ini in the settings\n"
    "                   folder below; without it the public services are used)\n"
    "  --timeout S      time-out of each open-platform request in seconds (default 90)\n"
    "  -q, --quiet      leave the operation log out; failures and the summary stay\n"
    "  --json           the summary as one JSON object instead of the summary line\n"
    "\n"
    "  Before the first request the command checks that --out can be written (no\n"
    "  file where a folder must be, not a folder itself), that it names none of\n"
    "  the files the run reads, that no file stands where the picture folder goes,\n"
    "  and that the list, settings and endpoints files read; a flag given twice is\n"
    "  wrong usage, and so is a --list, --options or --server file that is not\n"
    "  there (\"no such file\"). --retry-failed checks that the package and its failure list\n"
    "  read; --resume that an unfinished run of --out is kept. A new run or a retry\n"
    "  stops (status 1) when an unfinished run of the package is kept, saying how far\n"
    "  it got: add --resume to go on with it or --fresh to start afresh. Then the\n"
    "  credentials are read from the vendor server of the endpoints file; when none\n"
    "  can be loaded the command says \"预定信息 加载失败，请重新启动--\" on standard\n"
    "  error, then the address it tried and why, and ends with status 1. Every\n"
    "  such failure before the run (status 1) still ends standard output with\n"
    "  the summary line, its error= saying why (or the JSON object with \"error\"),\n"
    "  so --json -q output always parses; wrong usage (status 2) says so on\n"
    "  standard error only. A value of the settings file that breaks its key's\n"
    "  rule is named on standard error and in the log at the start, with what is\n"
    "  used instead (see zantiro-cli settings show).\n"
    "\n"
    "  Standard output: the operation log, one line per entry (UTF-8, without the\n"
    "  log's carriage returns), starting with the folders in use, then as the\n"
    "  last line\n"
    "    summary total=N succeeded=S failed=F not_done=D pictures_failed=P\n"
    "            package=PATH [failed_list=PATH] [pictures_lost_list=PATH]\n"
    "            [rescue=PATH] [error=REASON]\n"
    "  or, with --json, one object: command, status, total, succeeded, failed,\n"
    "  not_done, pictures_failed, package, package_written, failed_list,\n"
    "  pictures_lost_list, rescue, error,\n"
    "  stopped, skipped_lines, elapsed_seconds and failed_items (index, id, name,\n"
    "  reason). failed counts the items that failed; not_done the items a stopped\n"
    "  run never finished (0 when the run completed). failed_list names the\n"
    "  failure list when one was written, pictures_lost_list the list of the\n"
    "  items that lost pictures.\n"
    "  pictures_failed counts pictures that could not be fetched or saved. When the\n"
    "  package cannot be written, its lines are saved beside the picture folder\n"
    "  (or in $XDG_DATA_HOME/zantiro/) as NAME.rescue-STAMP.csv, named by rescue=.\n"
    "  A run in which no item succeeded writes nothing and leaves PACKAGE.csv as\n"
    "  it was. A closed standard output (a pager quit early) ends the printing,\n"
    "  never the run.\n"
    "  Standard error: errors; one line per failed item,\n"
    "    zantiro-cli run: item I/N failed (id ID, NAME): REASON\n"
    "  and, when standard error is a terminal, a progress line (done/total,\n"
    "  failed, items per second, time left) cut to the terminal's width.\n"
    "  Ctrl-C (or SIGTERM) before the run begins ends the command once the step\n"
    "  under way (the credential load, the clean-up of --fresh) is over, with\n"
    "  status 130 and the summary's error= saying nothing was written. During the\n"
    "  run it stops the run at once; the package is not written then (unless its\n"
    "  write had begun: that write finishes and is reported, and the status is\n"
    "  the package's, as for an interrupt after it), and the items done\n"
    "  so far are kept for --resume, as they are when the program is killed; the\n"
    "  command that goes on with them, with the --options, --server and --timeout\n"
    "  the stopped run was given and quoted for the shell, is printed.\n"
    "  Exit status: 0 when the package was written and every item and picture\n"
    "  succeeded; 3 when it was written but some items failed or pictures were\n"
    "  lost; 1 when it was not written (nothing succeeded, the write failed, or a\n"
    "  file, the credentials or the start failed); 2 for wrong usage; 130 when\n"
    "  Ctrl-C or SIGTERM stopped the run or came before it (nothing written).\n";

namespace {

// The summary's error when an interrupt came before the run began.
constexpr const char* kInterruptedBeforeRun = "interrupted before the run began, nothing written";

// error= appears only when the package was not written, so a written package prints no error even
// if summary.error holds text.
void print_summary(std::ostream& out, const model::RunSummary& summary) {
  out << "summary total=" << summary.total << " succeeded=" << summary.succeeded
      << " failed=" << summary.failed << " not_done=" << summary.not_done
      << " pictures_failed=" << summary.pictures_failed << " package=" << summary.package_path;
  if (!summary.failed_list_path.empty()) out << " failed_list=" << summary.failed_list_path;
  if (!summary.pictures_lost_list_path.empty()) {
    out << " pictures_lost_list=" << summary.pictures_lost_list_path;
  }
  if (!summary.rescue_path.empty()) out << " rescue=" << summary.rescue_path;
  if (!summary.package_written && !summary.error.empty()) out << " error=" << summary.error;
  out << '\n' << std::flush;
}

// The job's summary plus what only the command knows: whether the run was stopped, the exit
// status, the lines skipped from --list, the elapsed time and the per-item failures.
struct RunReport {
  model::RunSummary summary;
  bool stopped = false;
  int status = 0;
  // Set only for a new run from --list.
  std::size_t skipped_lines = 0;
  double elapsed_seconds = 0;
  std::vector<ItemFailure> failures;
};

// An empty path means absent, so the key is written as null rather than as "".
void add_path_or_null(JsonObject& json, std::string_view key, const std::string& path) {
  if (path.empty()) {
    json.add_null(key);
  } else {
    json.add(key, path);
  }
}

// Every key is written in every case, with null where there is no value, so --json output always
// has the same shape.
void print_json_summary(std::ostream& out, const RunReport& report) {
  const model::RunSummary& summary = report.summary;
  std::vector<JsonObject> failed_items;
  for (const ItemFailure& failure : report.failures) {
    failed_items.push_back(JsonObject()
                               .add("index", failure.index)
                               .add("id", failure.id)
                               .add("name", failure.name)
                               .add("reason", failure.reason)
                               .add("kind", failure.kind));
  }
  JsonObject json;
  json.add("command", "run")
      .add("status", report.status)
      .add("total", summary.total)
      .add("succeeded", summary.succeeded)
      .add("failed", summary.failed)
      .add("not_done", summary.not_done)
      .add("pictures_failed", summary.pictures_failed)
      .add("package", summary.package_path)
      .add("package_written", summary.package_written);
  add_path_or_null(json, "failed_list", summary.failed_list_path);
  add_path_or_null(json, "pictures_lost_list", summary.pictures_lost_list_path);
  add_path_or_null(json, "rescue", summary.rescue_path);
  // As in print_summary, the error of a written package is reported as null.
  add_path_or_null(json, "error", summary.package_written ? std::string() : summary.error);
  json.add("stopped", report.stopped)
      .add("skipped_lines", static_cast<long long>(report.skipped_lines))
      .add("elapsed_seconds", report.elapsed_seconds)
      .add("failed_items", failed_items);
  out << json.text() << '\n' << std::flush;
}

void print_report(std::ostream& out, const RunReport& report, bool json) {
  if (json) {
    print_json_summary(out, report);
  } else {
    print_summary(out, report.summary);
  }
}

// The order is: interrupt, then an unwritten package, then any failed item or lost picture. For
// example, a written package with 0 failed items but 2 failed pictures gives 3.
int exit_status(const model::RunSummary& summary, bool interrupted) {
  if (interrupted) return kExitInterrupted;
  if (!summary.package_written) return kExitFailed;
  if (summary.failed > 0 || summary.pictures_failed > 0) return kExitIncomplete;
  return kExitOk;
}

// A new run from a list, the failed items of a package again, or an
// unfinished run taken up where it ended.
enum class RunMode { list, retry, resume };

// --retry-failed takes precedence over --resume here, and check_flags refuses the pair, so a
// command that passes parsing has at most one of them.
RunMode mode_of(const Arguments& arguments) {
  if (!arguments.value("--retry-failed").empty()) return RunMode::retry;
  return arguments.has("--resume") ? RunMode::resume : RunMode::list;
}

// The flag that names the package in this mode.
std::string_view package_flag(RunMode mode) {
  // A retry names its package with --retry-failed, since --out is refused alongside it.
  return mode == RunMode::retry ? "--retry-failed" : "--out";
}

// "" when the flags fit together, else what is wrong with them.
std::string check_flags(const Arguments& arguments) {
  // The rules per mode: a retry refuses --resume, --list and --out; a resume refuses --fresh and
  // --list and needs --out; a new run needs --list and --out. --timeout is checked in every mode.
  const RunMode mode = mode_of(arguments);
  if (mode == RunMode::retry) {
    if (arguments.has("--resume")) return "--resume and --retry-failed cannot be given together";
    for (const std::string_view flag : {"--list", "--out"}) {
      if (!arguments.value(flag).empty()) {
        return std::string(flag) + " cannot be given with --retry-failed (it runs the failure " +
               "list beside the package it names)";
      }
    }
  } else if (mode == RunMode::resume) {
    if (arguments.has("--fresh")) return "--resume and --fresh cannot be given together";
    if (!arguments.value("--list").empty()) {
      return "--list cannot be given with --resume (the unfinished run keeps its own list)";
    }
    if (std::string missing = missing_flags(arguments, {"--out"}); !missing.empty()) {
      return missing;
    }
  } else if (std::string missing = missing_flags(arguments, {"--list", "--out"});
             !missing.empty()) {
    return missing;
  }
  if (const std::string timeout = arguments.value("--timeout");
      !timeout.empty() && timeout_seconds(timeout) < 0) {
    return "bad value for --timeout: " + timeout;
  }
  return "";
}

// "" when `package` names none of the files the run reads, else which.
std::string input_named_by_out(const Arguments& arguments, std::string_view flag,
                               const std::filesystem::path& package) {
  // Only files given on the command line are compared, not the default settings or endpoints
  // files. resolve_package treats a match as wrong usage.
  for (const std::string_view input : {"--list", "--options", "--server"}) {
    const std::string path = arguments.value(input);
    if (!path.empty() && same_file(package, path)) {
      return std::string(flag) + " " + package.string() + " is the file of " + std::string(input) +
             "; the package would replace it";
    }
  }
  return "";
}

// `text` as one shell word: as it is when nothing in it is special to a
// shell, else in single quotes with each ' written as '\''.
std::string shell_quoted(std::string_view text) {
  // Empty text is not plain, so it becomes ''. Examples: "/tmp/p.csv" stays as it is, "my
  // list.csv" becomes 'my list.csv', and "it's" becomes 'it'\''s'.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // This closes the quote, writes an escaped quote, then reopens it; the shell joins the three
      // pieces into one word.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The command that goes on with a stopped run of `package`, with the files
// and time-out the stopped run was given, so that it works when pasted.
std::string resume_command(const Arguments& arguments, const std::filesystem::path& package) {
  // Example: package "/d/my p.csv" with --timeout 30 gives: zantiro-cli run --resume --out '/d/my
  // p.csv' --timeout 30. --list is never added, since --resume refuses it.
  std::string command = "zantiro-cli run --resume --out " + shell_quoted(package.string());
  for (const std::string_view flag : {"--options", "--server", "--timeout"}) {
    if (const std::string value = arguments.value(flag); !value.empty()) {
      command += " " + std::string(flag) + " " + shell_quoted(value);
    }
  }
  return command;
}

// "12 of 60 items done, started 2026-12-14 03:50"
std::string progress_of(const session::UnfinishedRun& unfinished) {
  // started is printed exactly as the session gives it.
  return std::to_string(unfinished.done) + " of " + std::to_string(unfinished.total) +
         " items done, started " + unfinished.started;
}

// Fills the session's list for a new run from --list; false (with why in
// `error`) when there is nothing to run.
bool import_run_list(session::Session& session, const std::string& list, RunReport& report,
                     std::ostream& err, std::string& error) {
  // A file that cannot be read ends the command with the import's own error, prefixed by --list
  // and the path.
  const session::ListFileResult imported = session.import_list(list);
  if (!imported.ok()) {
    error = "--list " + list + ": " + imported.error;
    return false;
  }
  // Lines not in name||id||price||address form are skipped without ending the command; their count
  // goes into the summary's skipped_lines.
  report.skipped_lines = imported.skipped_lines.size();
  if (!imported.skipped_lines.empty()) {
    err << "zantiro-cli run: --list " << list << ": " << imported.skipped_lines.size()
        << " line(s) skipped, not name||id||price||address (see the log)\n";
  }
  // A file that read without error but held only skipped lines also ends here.
  if (session.items().size() == 0) {
    error = "--list " + list + ": holds no item";
    return false;
  }
  return true;
}

// A retry needs a package to add to and failed items to run: "" when both
// are there, else which file is at fault and why.
std::string check_retry_files(const std::filesystem::path& package) {
  // check_retry is static: it needs only the package path, not this session's state.
  const session::RetryCheck check = session::Session::check_retry(package);
  const std::string prefix = "--retry-failed " + package.string() + ": ";
  const std::string list = check.failed_list.string();
  // Most problems name the failure list's path. failed_list_unreadable uses the check's error, and
  // no_package returns the check's error alone after the prefix.
  switch (check.problem) {
    case session::RetryProblem::none:
      break;
    case session::RetryProblem::no_failed_list:
      return prefix + "nothing to retry: no failure list " + list + " beside it";
    case session::RetryProblem::failed_list_unreadable:
      return prefix + "nothing to retry: " + check.error;
    case session::RetryProblem::failed_list_empty:
      return prefix + "nothing to retry: " + list + " holds no item";
    case session::RetryProblem::no_package:
      return prefix + check.error;
  }
  return "";
}

// A new run is the fall-through case; retry and resume each have their own session call.
session::StartResult start(session::Session& session, RunMode mode,
                           const std::filesystem::path& package) {
  switch (mode) {
    case RunMode::retry:
      return session.start_retry(package);
    case RunMode::resume:
      return session.resume_run(package);
    case RunMode::list:
      break;
  }
  return session.start_run(package);
}

// One `run` command from its arguments to its summary, in steps; each step
// that can end the command returns its exit status.
class RunCommand {
 public:
  RunCommand(std::ostream& out, std::ostream& err)
      : out_(out), err_(err), began_(std::chrono::steady_clock::now()) {}

  // Local checks (flags, the package path, named files) come before the session opens. Files and
  // unfinished runs are checked before the credential load, and credentials before the --fresh
  // clean-up, so no mistake found by these checks costs a discarded run or a network request.
  int execute(const std::vector<std::string>& args) {
    if (const std::optional<int> ended = parse(args)) return *ended;
    // Steps up to check_named_files end with status 2 and print nothing to standard output; from
    // open_session on, failures print a summary.
    if (const std::optional<int> ended = resolve_package()) return *ended;
    session::SessionOptions options;
    if (!session_options("run", arguments_, options, err_)) return kExitUsage;
    if (const std::optional<int> ended = check_named_files()) return *ended;
    if (const std::string timeout = arguments_.value("--timeout"); !timeout.empty()) {
      options.request_timeout_seconds = timeout_seconds(timeout);
    }
    open_session(std::move(options));
    if (const std::string error = start_session_error(arguments_, *session_); !error.empty()) {
      return fail_early(error);
    }
    // Every check that needs no network comes before the credential load, so
    // a mistake costs no request and no waiting.
    if (const std::optional<int> ended = check_before_credentials()) return *ended;
    if (const std::optional<int> ended = load_credentials()) return *ended;
    if (const std::optional<int> ended = discard_if_fresh()) return *ended;
    report_setting_rule_breaks();
    return run_and_report();
  }

 private:
  std::optional<int> parse(const std::vector<std::string>& args) {
    std::string problem = parse_arguments(
        args,
        {{"--list", "--out", "--retry-failed", "--options", "--server", "--timeout"},
         false,
         {"--quiet", "--json", "--resume", "--fresh"}},
        arguments_);
    // check_flags is skipped for --help, so `run --help` needs none of the required flags.
    if (problem.empty() && !arguments_.help) problem = check_flags(arguments_);
    if (!problem.empty()) return usage_error("run", problem, kRunUsage, err_);
    if (arguments_.help) {
      out_ << kRunUsage << '\n' << folders_help_text();
      return kExitOk;
    }
    // Set only on the normal path; every later step reads mode_ and flag_.
    mode_ = mode_of(arguments_);
    flag_ = package_flag(mode_);
    return std::nullopt;
  }

  std::optional<int> resolve_package() {
    const std::string package_argument = arguments_.value(flag_);
    std::error_code ignored;
    // If absolute fails, the argument is used as given. package_path_for then adds ".csv" to a
    // name without ".", so "out" is checked and run as ".../out.csv".
    package_path_ = std::filesystem::absolute(package_argument, ignored);
    if (package_path_.empty()) package_path_ = package_argument;
    package_path_ = package_path_for(package_path_);
    // A package that names an input file is wrong usage (status 2), found before any session
    // exists.
    if (const std::string problem = input_named_by_out(arguments_, flag_, package_path_);
        !problem.empty()) {
      return usage_error("run", problem, kRunUsage, err_);
    }
    named_ = std::string(flag_) + " " + package_path_.string();
    return std::nullopt;
  }

  // The package a retry adds to and the list of a new run are named like the
  // files of --options and --server: one that is not there is a mistyped
  // command line.
  std::optional<int> check_named_files() {
    std::error_code ignored;
    // A missing file here is reported as wrong usage (status 2) without a summary, as a missing
    // --options or --server file is.
    if (mode_ == RunMode::retry && !std::filesystem::exists(package_path_, ignored)) {
      err_ << "zantiro-cli run: --retry-failed " << package_path_.string() << ": no such file\n";
      return kExitUsage;
    }
    if (const std::string list = arguments_.value("--list");
        mode_ == RunMode::list && !std::filesystem::exists(list, ignored)) {
      err_ << "zantiro-cli run: --list " << list << ": no such file\n";
      return kExitUsage;
    }
    return std::nullopt;
  }

  void open_session(session::SessionOptions options) {
    json_ = arguments_.has("--json");
    // The progress line is drawn only when err_ is the process's std::cerr and standard error is a
    // terminal; any other stream, or a redirected one, gets none.
    const bool show_progress = &err_ == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    console_.emplace(out_, err_, "run", arguments_.has("--quiet"), show_progress);
    session_.emplace(std::move(options), &*console_);
    console_->attach(session_->log());
    // Before the first request and until the end: an interrupt before the run
    // ends the command with 130 once the step under way (the credential load,
    // the clean-up of an unfinished run) is over; one during the run stops it;
    // one after the package was written leaves the status to the package.
    watch_.emplace();
    // Set early so that an early failure's summary still names the package.
    report_.summary.package_path = package_path_.string();
  }

  // A failure before the run still ends the output with the summary, so a
  // script reading the last line (or the JSON) learns why.
  int end_early(const std::string& error, int status) {
    // The reason goes to standard error and also into the summary's error=. report_ may already
    // hold data such as skipped_lines.
    err_ << "zantiro-cli run: " << error << "\n";
    console_->finish();
    report_.summary.error = error;
    report_.status = status;
    report_.elapsed_seconds = elapsed_seconds();
    print_report(out_, report_, json_);
    return status;
  }

  int fail_early(const std::string& error) {
    // A pending interrupt takes precedence: the failure's own reason is replaced by
    // kInterruptedBeforeRun and the status becomes 130.
    if (watch_->interrupted()) return end_early(kInterruptedBeforeRun, kExitInterrupted);
    return end_early(error, kExitFailed);
  }

  std::optional<int> check_before_credentials() {
    // Looked up once; discard_if_fresh reuses this value, so the run found here is the one that
    // gets removed.
    unfinished_ = session_->unfinished_run(package_path_);
    if (mode_ == RunMode::resume) {
      if (!unfinished_) return fail_early(named_ + ": no unfinished run of this package to resume");
    } else if (unfinished_ && !arguments_.has("--fresh")) {
      // Starting over silently would throw away what the unfinished run collected.
      return fail_early(named_ + ": an unfinished run of this package is kept (" +
                        progress_of(*unfinished_) +
                        "); add --resume to go on with it, or --fresh to start afresh (its "
                        "journal and the pictures only it wrote are removed)");
    }
    // Only a new run imports --list; a retry or a resume does not.
    if (mode_ == RunMode::list) {
      std::string error;
      if (!import_run_list(*session_, arguments_.value("--list"), report_, err_, error)) {
        return fail_early(error);
      }
    }
    if (mode_ == RunMode::retry) {
      if (const std::string error = check_retry_files(package_path_); !error.empty()) {
        return fail_early(error);
      }
    }
    // Both checks look at paths only. The first reason found ends the command, prefixed with the
    // package flag and path.
    for (const std::string& blocked :
         {check_writable_file(package_path_),
          check_folder_free(session::Session::picture_folder_path(package_path_))}) {
      if (!blocked.empty()) return fail_early(named_ + ": " + blocked);
    }
    return std::nullopt;
  }

  std::optional<int> load_credentials() {
    // Checked before the load, which may take a while; an interrupt during the load is caught by
    // the check in discard_if_fresh.
    if (watch_->interrupted()) return end_early(kInterruptedBeforeRun, kExitInterrupted);
    const session::CredentialLoad credentials = session_->load_credentials();
    // The unsupported-entries message is printed even when some credentials did load.
    if (!credentials.unsupported_message.empty()) err_ << credentials.unsupported_message << "\n";
    // An empty pool ends the command: the load's own message comes first on standard error, then
    // fail_early's line naming the address and the cause.
    if (credentials.pool->empty()) {
      err_ << credentials.message << "\n";
      return fail_early(
          "no credentials from " + credentials.address + ": " +
          (credentials.error.empty() ? std::string("the document lists none") : credentials.error));
    }
    return std::nullopt;
  }

  std::optional<int> discard_if_fresh() {
    if (watch_->interrupted()) return end_early(kInterruptedBeforeRun, kExitInterrupted);
    // Reached only with --fresh when an unfinished run was found; without one, --fresh does
    // nothing.
    if (unfinished_ && arguments_.has("--fresh")) {
      if (const text::Outcome discarded = session_->discard_unfinished_run(package_path_);
          !discarded.ok()) {
        // A failed discard ends the command with status 1, and the run is not started.
        return fail_early(named_ +
                          ": the unfinished run could not be discarded: " + discarded.error);
      }
    }
    return std::nullopt;
  }

  // The run logs these too; a script reading standard error sees them here.
  void report_setting_rule_breaks() {
    const std::filesystem::path file = session_->options_file();
    // Rule breaks do not stop the command; each becomes one standard-error line naming the file.
    for (const store::SettingRuleBreak& broken : store::settings_rule_breaks(file)) {
      console_->error_line("zantiro-cli run: the settings file " + file.string() + ": " +
                           store::rule_break_text(broken));
    }
  }

  int run_and_report() {
    // The unfinished run is gone now: an interrupt during its clean-up ends here.
    if (watch_->interrupted()) return end_early(kInterruptedBeforeRun, kExitInterrupted);
    watch_->attach(session_->run());
    // A failed start leaves no job to wait for, so it ends like an early failure.
    if (const session::StartResult started = start(*session_, mode_, package_path_);
        !started.ok()) {
      return fail_early("the run could not be started" +
                        (started.text.empty() ? std::string() : ": " + started.text));
    }
    // One that came between the check above and the start.
    if (watch_->interrupted()) session_->run().stop();
    // A stop that came once the package was being written waits for it.
    session_->run().wait();
    const bool interrupted = watch_->interrupted();
    console_->finish();
    const std::optional<session::JobResult> result = console_->finished_job();
    // The job result is read back from the console listener; if it has none, the command ends as a
    // failure.
    if (!result) return fail_early("the run ended without its result");
    report_.summary = result->summary;
    report_.stopped = result->outcome == session::JobOutcome::stopped;
    say_how_it_ended(interrupted);
    // Ctrl-C that came too late to stop anything leaves the status to the package.
    report_.status = exit_status(report_.summary, interrupted && report_.stopped);
    report_.failures = console_->failures();
    report_.elapsed_seconds = elapsed_seconds();
    print_report(out_, report_, json_);
    return report_.status;
  }

  void say_how_it_ended(bool interrupted) {
    if (report_.stopped) {
      // Looked up again after the stop, and the paste-ready resume command is printed only when an
      // unfinished run is kept.
      const std::optional<session::UnfinishedRun> kept = session_->unfinished_run(package_path_);
      err_ << "zantiro-cli run: stopped";
      if (kept) {
        err_ << "; " << kept->done << " of " << kept->total
             << " items done, kept: " << resume_command(arguments_, package_path_) << " to go on";
      }
      err_ << "\n";
    } else if (!report_.summary.package_written && !report_.summary.error.empty()) {
      err_ << "zantiro-cli run: " << report_.summary.error << "\n";
    } else if (interrupted) {
      err_ << "zantiro-cli run: Ctrl-C came while the package was being written; it was "
              "written\n";
    }
  }

  // Measured with the same monotonic clock as began_.
  double elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  }

  std::ostream& out_;
  std::ostream& err_;
  const std::chrono::steady_clock::time_point began_;
  Arguments arguments_;
  RunMode mode_ = RunMode::list;
  // Refers to a string literal returned by package_flag, so it stays valid for the whole life of
  // the object.
  std::string_view flag_;
  std::filesystem::path package_path_;
  std::string named_;  // the package's flag and path, as error lines name it
  bool json_ = false;
  // Declared in the order they are made: the session goes before its
  // listener, the watch before the session it watches.
  std::optional<ConsoleListener> console_;
  std::optional<session::Session> session_;
  std::optional<InterruptWatch> watch_;
  // Built up step by step and printed once, by end_early or by run_and_report.
  RunReport report_;
  // Set in check_before_credentials; empty when the package has no unfinished run.
  std::optional<session::UnfinishedRun> unfinished_;
};

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A new RunCommand is made for each call, so no state carries over between calls.
  return RunCommand(out, err).execute(args);
}

}  // namespace zantiro::cli
