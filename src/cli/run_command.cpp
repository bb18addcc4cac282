// `zantiro-cli run`: one collection run driven from a terminal or a script.
// Everything that can be checked is checked before the first request; log
// lines go to the output stream as they happen, failed items and a one-line
// progress display (on a terminal) to standard error; Ctrl-C stops the run
// like the window's stop button.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/cli_arguments.h"
#include "cli/console_listener.h"
#include "cli/interrupt_watch.h"
#include "cli/json_writer.h"
#include "cli/output_checks.h"
#include "cli/subcommands.h"
#include "net/startup_requester.h"
#include "openplatform/credential_pool.h"
#include "package/data_package_writer.h"
#include "session/session.h"

namespace zantiro::cli {

const std::string_view kRunUsage =
    "zantiro-cli run --list LIST.txt --out PACKAGE.csv [--options options.ini]\n"
    "                [--server server.ini] [--timeout SECONDS] [-q|--quiet] [--json]\n"
    "\n"
    "  Collects every item of the item-list file LIST.txt (GBK, name||id||price||address\n"
    "  per line) with five workers and writes the data package: PACKAGE.csv (GBK) and\n"
    "  the picture folder beside it (PACKAGE.csv's folder plus its name up to the\n"
    "  first \".\").\n"
    "\n"
    "  --list PATH      the item-list file (required)\n"
    "  --out PATH       the CSV file of the data package (required); replaced when\n"
    "                   it exists and some item succeeded. A file name without \".\"\n"
    "                   gains \".csv\"; missing folders are created\n"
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
    "  wrong usage. Then the credentials are read from the vendor server of the\n"
    "  endpoints file; when none can be loaded the command says\n"
    "  \"预定信息 加载失败，请重新启动--\" on standard error, then the address it\n"
    "  tried and why, and ends with status 1.\n"
    "\n"
    "  Standard output: the operation log, one line per entry (UTF-8, without the\n"
    "  log's carriage returns), starting with the folders in use, then as the\n"
    "  last line\n"
    "    summary total=N succeeded=S failed=F pictures_failed=P package=PATH\n"
    "            [rescue=PATH] [error=REASON]\n"
    "  or, with --json, one object: command, status, total, succeeded, failed,\n"
    "  pictures_failed, package, package_written, rescue, error, stopped,\n"
    "  skipped_lines, elapsed_seconds and failed_items (index, id, name, reason).\n"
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
    "  Ctrl-C stops the run at once; nothing is written then, unless the package\n"
    "  was already being written: that write finishes and is reported.\n"
    "  Exit status: 0 when the package was written and every item and picture\n"
    "  succeeded; 3 when it was written but some items failed or pictures were\n"
    "  lost; 1 when it was not written (nothing succeeded, the write failed, or a\n"
    "  file, the credentials or the start failed); 2 for wrong usage; 130 when\n"
    "  Ctrl-C stopped the run.\n";

namespace {

void print_summary(std::ostream& out, const model::RunSummary& summary) {
  out << "summary total=" << summary.total << " succeeded=" << summary.succeeded
      << " failed=" << summary.failed << " pictures_failed=" << summary.pictures_failed
      << " package=" << summary.package_path;
  if (!summary.rescue_path.empty()) out << " rescue=" << summary.rescue_path;
  if (!summary.package_written && !summary.error.empty()) out << " error=" << summary.error;
  out << '\n' << std::flush;
}

struct RunReport {
  model::RunSummary summary;
  bool stopped = false;
  int status = 0;
  std::size_t skipped_lines = 0;
  double elapsed_seconds = 0;
  std::vector<ItemFailure> failures;
};

void print_json_summary(std::ostream& out, const RunReport& report) {
  const model::RunSummary& summary = report.summary;
  std::vector<JsonObject> failed_items;
  for (const ItemFailure& failure : report.failures) {
    failed_items.push_back(JsonObject()
                               .add("index", failure.index)
                               .add("id", failure.id)
                               .add("name", failure.name)
                               .add("reason", failure.reason));
  }
  JsonObject json;
  json.add("command", "run")
      .add("status", report.status)
      .add("total", summary.total)
      .add("succeeded", summary.succeeded)
      .add("failed", summary.failed)
      .add("pictures_failed", summary.pictures_failed)
      .add("package", summary.package_path)
      .add("package_written", summary.package_written);
  if (summary.rescue_path.empty()) {
    json.add_null("rescue");
  } else {
    json.add("rescue", summary.rescue_path);
  }
  if (summary.package_written || summary.error.empty()) {
    json.add_null("error");
  } else {
    json.add("error", summary.error);
  }
  json.add("stopped", report.stopped)
      .add("skipped_lines", static_cast<long long>(report.skipped_lines))
      .add("elapsed_seconds", report.elapsed_seconds)
      .add("failed_items", failed_items);
  out << json.text() << '\n' << std::flush;
}

int exit_status(const model::RunSummary& summary, bool interrupted) {
  if (interrupted) return kExitInterrupted;
  if (!summary.package_written) return kExitFailed;
  if (summary.failed > 0 || summary.pictures_failed > 0) return kExitIncomplete;
  return kExitOk;
}

// "" when `package` names none of the files the run reads, else which.
std::string input_named_by_out(const Arguments& arguments, const std::filesystem::path& package) {
  for (const std::string_view flag : {"--list", "--options", "--server"}) {
    const std::string path = arguments.value(flag);
    if (!path.empty() && same_file(package, path)) {
      return "--out " + package.string() + " is the file of " + std::string(flag) +
             "; the package would replace it";
    }
  }
  return "";
}

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto began = std::chrono::steady_clock::now();
  Arguments arguments;
  std::string problem = parse_arguments(
      args,
      {{"--list", "--out", "--options", "--server", "--timeout"}, false, {"--quiet", "--json"}},
      arguments);
  const std::string timeout = arguments.value("--timeout");
  if (problem.empty() && !arguments.help) {
    problem = missing_flags(arguments, {"--list", "--out"});
    if (problem.empty() && !timeout.empty() && timeout_seconds(timeout) < 0) {
      problem = "bad value for --timeout: " + timeout;
    }
  }
  if (!problem.empty()) return usage_error("run", problem, kRunUsage, err);
  if (arguments.help) {
    out << kRunUsage << '\n' << folders_help_text();
    return kExitOk;
  }

  const std::string out_argument = arguments.value("--out");
  std::error_code ignored;
  std::filesystem::path package_path = std::filesystem::absolute(out_argument, ignored);
  if (package_path.empty()) package_path = out_argument;
  package_path = package_path_for(package_path);
  if (problem = input_named_by_out(arguments, package_path); !problem.empty()) {
    return usage_error("run", problem, kRunUsage, err);
  }
  session::SessionOptions options;
  if (!session_options("run", arguments, options, err)) return kExitUsage;
  if (!timeout.empty()) options.request_timeout_seconds = timeout_seconds(timeout);
  const bool show_progress = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  ConsoleListener console(out, err, "run", arguments.has("--quiet"), show_progress);
  session::Session session(std::move(options), &console);
  console.attach(session.log());
  if (!start_session("run", arguments, session, err)) return kExitFailed;

  // Every check that needs no network comes before the credential load, so
  // a mistake costs no request and no waiting.
  const std::string list = arguments.value("--list");
  const session::ListFileResult imported = session.import_list(list);
  if (!imported.ok()) {
    err << "zantiro-cli run: --list " << list << ": " << imported.error << "\n";
    return kExitFailed;
  }
  if (!imported.skipped_lines.empty()) {
    err << "zantiro-cli run: --list " << list << ": " << imported.skipped_lines.size()
        << " line(s) skipped, not name||id||price||address (see the log)\n";
  }
  if (session.items().size() == 0) {
    err << "zantiro-cli run: --list " << list << ": holds no item\n";
    return kExitFailed;
  }
  for (const std::string& blocked : {check_writable_file(package_path),
                                     check_folder_free(package::image_folder_for(package_path))}) {
    if (blocked.empty()) continue;
    err << "zantiro-cli run: --out " << package_path.string() << ": " << blocked << "\n";
    return kExitFailed;
  }

  const session::CredentialLoad credentials = session.load_credentials();
  if (!credentials.transport_available) err << net::StartupRequester::kUnsupportedMessage << "\n";
  if (credentials.pool->empty()) {
    err << openplatform::kPresetLoadFailedMessage << "\n"
        << "zantiro-cli run: no credentials from " << credentials.address << ": "
        << (credentials.error.empty() ? std::string("the document lists none") : credentials.error)
        << "\n";
    return kExitFailed;
  }

  RunReport report;
  report.skipped_lines = imported.skipped_lines.size();
  console.set_rows(session.items().snapshot());
  bool interrupted = false;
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
    interrupted = watch.interrupted();
  }
  console.finish();
  const std::optional<session::JobResult> result = console.finished_job();
  if (!result) {
    err << "zantiro-cli run: the run ended without its result\n";
    return kExitFailed;
  }
  report.summary = result->summary;
  report.stopped = result->outcome == session::JobOutcome::stopped;
  if (report.stopped) {
    err << "zantiro-cli run: stopped\n";
  } else if (!report.summary.package_written && !report.summary.error.empty()) {
    err << "zantiro-cli run: " << report.summary.error << "\n";
  } else if (interrupted) {
    err << "zantiro-cli run: Ctrl-C came while the package was being written; it was "
           "written\n";
  }
  // Ctrl-C that came too late to stop anything leaves the status to the package.
  report.status = exit_status(report.summary, interrupted && report.stopped);
  report.failures = console.failures();
  report.elapsed_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (arguments.has("--json")) {
    print_json_summary(out, report);
  } else {
    print_summary(out, report.summary);
  }
  return report.status;
}

}  // namespace zantiro::cli
