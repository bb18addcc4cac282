// `zantiro-cli list`: the add command of the window, driven from a terminal or
// a script. Log lines go to the output stream as they happen, addresses that
// gave no item to standard error.

#include "cli/list_command.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_arguments.h"
#include "cli/console_listener.h"
#include "cli/interrupt_watch.h"
#include "cli/json_writer.h"
#include "cli/output_checks.h"
#include "cli/subcommands.h"
#include "model/collect_mode.h"
#include "session/session.h"

namespace zantiro::cli {

// Printed after a usage error and, followed by the folders help, for --help. The exit statuses and
// summary fields it lists come from write_and_report and print_list_summary, so a change to either
// side needs the other.
const std::string_view kListUsage =
    "zantiro-cli list --mode item|list|shop --out LIST.txt [--server server.ini]\n"
    "                 [--timeout SECONDS] [--unique] [-q|--quiet] [--json] ADDRESS...\n"
    "\n"
    "  Adds every ADDRESS to an item list, as the window's add button does, and\n"
    "  writes the list as an item-list file (GBK, name||id||price||address per line).\n"
    "  item: ADDRESS is an item page; list: one category of a shop (an address with\n"
    "  &scid=X& or &catId=X&, a category-X.htm page, or a search address with\n"
    "  searcy_type=...&pageNum=); shop: the shop's home page address. Shop and\n"
    "  category addresses are crawled over all their listing pages with five\n"
    "  threads; each crawl ends before the next address is added.\n"
    "\n"
    "  --mode MODE      item, list or shop (required)\n"
    "  --out PATH       the item-list file to write (required); replaced when it\n"
    "                   exists and some item was found; missing folders are created\n"
    "  --server PATH    the endpoints file (default: server.ini in the settings\n"
    "                   folder below; without it the public services are used). Its\n"
    "                   item_host and mall_host are the item-page hosts that a shop\n"
    "                   address may not name, and item_host builds the item addresses\n"
    "  --timeout S      time-out of each page fetch in seconds (default 90)\n"
    "  --unique         remove the rows whose item id is already in the list (the\n"
    "                   first stays); without it an item found twice is listed twice\n"
    "  -q, --quiet      leave the operation log out; failures and the summary stay\n"
    "  --json           the summary as one JSON object instead of the summary line\n"
    "\n"
    "  Before the first request the command checks that --out can be written and\n"
    "  is not the --server file, and that the endpoints file reads.\n"
    "  Standard output: the operation log, one line per entry (UTF-8, without the\n"
    "  log's carriage returns), starting with the folders in use, then as the\n"
    "  last line\n"
    "    summary rows=N list=PATH [duplicates_removed=D] [error=REASON]\n"
    "  (duplicates_removed with --unique) or, with --json, one object: command,\n"
    "  status, rows, list, list_written, duplicates_removed (null without\n"
    "  --unique), error, elapsed_seconds and failed_addresses (address, reason).\n"
    "  Standard error: errors, and one line per address that gave no item, or\n"
    "  whose crawl read fewer items than its first page announced (the log says\n"
    "  \"共搜索到 A 个，读取到 R 个，U 个链接无法识别\"),\n"
    "    zantiro-cli list: ADDRESS: REASON\n"
    "  Ctrl-C stops the crawl; nothing is written then.\n"
    "  Exit status: 0 when the list file was written and every address gave all\n"
    "  its items; 3 when it was written but some address gave none, or fewer than\n"
    "  its listing announced; 1 when it was not written\n"
    "  (no item found, an existing list file is then left as it was, or the file\n"
    "  could not be written); 2 for wrong usage; 130 when Ctrl-C stopped it.\n";

namespace {

// "" when the arguments are good, else what is wrong with them.
std::string check_arguments(const Arguments& arguments) {
  // Checks run in a fixed order and only the first problem is returned: missing flags and ADDRESS
  // together, then --mode, then --timeout, then the --out/--server clash.
  std::string missing = missing_flags(arguments, {"--mode", "--out"});
  // With no flag missing the text reads "missing ADDRESS"; otherwise ", ADDRESS" is appended to
  // what missing_flags returned, so one message names everything absent.
  if (arguments.positional.empty()) missing += missing.empty() ? "missing ADDRESS" : ", ADDRESS";
  if (!missing.empty()) return missing;
  const std::string mode = arguments.value("--mode");
  // An exact, case-sensitive match, so "Item" is refused here; mode_of relies on this when it
  // treats every other value as shop.
  if (mode != "item" && mode != "list" && mode != "shop") {
    return "bad value for --mode: " + mode + " (item, list or shop)";
  }
  // timeout_seconds gives a negative number for a value it rejects. An absent --timeout is not
  // checked and leaves the session's default in place.
  if (const std::string timeout = arguments.value("--timeout");
      !timeout.empty() && timeout_seconds(timeout) < 0) {
    return "bad value for --timeout: " + timeout;
  }
  const std::string server = arguments.value("--server");
  // Checked only when --server is given; the default endpoints file is not compared. It is refused
  // as wrong usage because the exported list would overwrite the endpoints file.
  if (!server.empty() && same_file(arguments.value("--out"), server)) {
    return "--out " + arguments.value("--out") +
           " is the file of --server; the list would replace it";
  }
  return "";
}

// Reached only after check_arguments accepted the value, so the fall-through to shop covers just
// "shop".
model::CollectMode mode_of(const std::string& name) {
  if (name == "item") return model::CollectMode::single_item;
  if (name == "list") return model::CollectMode::category_list;
  return model::CollectMode::shop;
}

// One address that gave no item, or fewer items than its listing announced. Its reason is printed
// on standard error and goes into the JSON failed_addresses.
struct AddressFailure {
  std::string address;
  std::string reason;
};

// Why an add gave no item: the first line it logged that says so, without
// its stamp (messages begin with two spaces; a stamp holds none).
std::string reason_in_log(const std::vector<session::LogLine>& lines) {
  // Only the first line that carries either marker counts; later lines of the same add are
  // ignored.
  for (const session::LogLine& line : lines) {
    std::string_view text = line.text;
    if (text.find("原因：") == std::string_view::npos &&
        text.find("未识别") == std::string_view::npos) {
      continue;
    }
    // The message starts at the first run of two spaces, and a line without one is kept whole.
    // Example: "10:02:03  reason text\r\n" loses "10:02:03", then the leading spaces, then the
    // trailing "\r\n", which leaves "reason text".
    if (const auto message = text.find("  "); message != std::string_view::npos) {
      text.remove_prefix(message);
    }
    while (!text.empty() && (text.front() == ' ')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
  }
  // Used when the add logged no line with either marker, so every recorded failure carries some
  // reason.
  return "no item found";
}

// What a crawl that read fewer items than its first page announced logged
// ("共搜索到 60 个，读取到 48 个，12 个链接无法识别"), in English; "" when no
// crawl of these lines fell short.
std::string shortfall_in_log(const std::vector<session::LogLine>& lines) {
  // Static, so the pattern is compiled once per process and not on every call. Its three groups
  // are, in order, the announced count, the read count and the unrecognised-link count.
  static const std::regex shortfall("共搜索到 (\\d+) 个，读取到 (\\d+) 个，(\\d+) 个链接无法识别");
  for (const session::LogLine& line : lines) {
    std::smatch match;
    // The first matching line wins. For example, groups 30, 25 and 5 give "the listing announced
    // 30 items but 25 were read; 5 links were not recognised".
    if (std::regex_search(line.text, match, shortfall)) {
      return "the listing announced " + match[1].str() + " items but " + match[2].str() +
             " were read; " + match[3].str() + " links were not recognised";
    }
  }
  return "";
}

// Everything the summary prints, filled once, by fail_early or by write_and_report. status is also
// the process exit status.
struct ListSummary {
  int status = 0;
  std::size_t rows = 0;
  std::string list;
  bool written = false;
  std::optional<int> duplicates;  // with --unique
  std::string problem;            // "" or why the list was not written
  // Measured from the construction of ListCommand, so argument parsing and session start are
  // included.
  double elapsed_seconds = 0;
  std::vector<AddressFailure> failures;
};

// Uses the monotonic clock, so a change of the wall clock during a long crawl does not skew
// elapsed_seconds.
double seconds_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void print_list_summary(std::ostream& out, const ListSummary& summary, bool json) {
  // The JSON form writes every key in every case, using null instead of leaving a key out, so a
  // script finds the same fields whatever happened.
  if (json) {
    std::vector<JsonObject> failed;
    for (const AddressFailure& failure : summary.failures) {
      failed.push_back(JsonObject().add("address", failure.address).add("reason", failure.reason));
    }
    JsonObject object;
    object.add("command", "list")
        .add("status", summary.status)
        .add("rows", static_cast<long long>(summary.rows))
        .add("list", summary.list)
        .add("list_written", summary.written);
    // null without --unique and 0 when --unique found nothing to remove, so "not asked" and "none
    // found" stay distinct.
    if (summary.duplicates) {
      object.add("duplicates_removed", *summary.duplicates);
    } else {
      object.add_null("duplicates_removed");
    }
    if (summary.problem.empty()) {
      object.add_null("error");
    } else {
      object.add("error", summary.problem);
    }
    object.add("elapsed_seconds", summary.elapsed_seconds).add("failed_addresses", failed);
    // Flushed at once, so a reader on a pipe gets the final line without waiting for the stream to
    // close.
    out << object.text() << '\n' << std::flush;
    return;
  }
  // The text form looks like "summary rows=40 list=out.txt duplicates_removed=3", with error=
  // appended only when a problem is set. Per-address failures are not on this line; they appear
  // only on standard error.
  out << "summary rows=" << summary.rows << " list=" << summary.list;
  if (summary.duplicates) out << " duplicates_removed=" << *summary.duplicates;
  if (!summary.problem.empty()) out << " error=" << summary.problem;
  out << '\n' << std::flush;
}

// One `list` command from its arguments to its summary, in steps; each step
// that can end the command returns its exit status.
class ListCommand {
 public:
  // began_ is taken before parsing, and every summary measures elapsed time from it.
  ListCommand(std::ostream& out, std::ostream& err)
      : out_(out), err_(err), began_(std::chrono::steady_clock::now()) {}

  // The steps run in order: parse, build the session options, apply --timeout, open the session,
  // check the list path, crawl each address, finish the console, then write and report. Any step
  // before the crawl may end the command with its own status.
  int execute(const std::vector<std::string>& args) {
    if (const std::optional<int> ended = parse(args)) return *ended;
    session::SessionOptions options;
    if (!session_options("list", arguments_, options, err_)) return kExitUsage;
    // Only a given --timeout overrides the default. check_arguments has already refused negative
    // results, so the value stored here is never negative.
    if (const std::string timeout = arguments_.value("--timeout"); !timeout.empty()) {
      options.page_timeout_seconds = timeout_seconds(timeout);
    }
    open_session(std::move(options));
    // The session exists from here on, so failures go through fail_early and still print a
    // summary. Failures before this point print only to standard error.
    if (const std::string error = start_session_error(arguments_, *session_); !error.empty()) {
      return fail_early(error);
    }
    // A crawl of many pages must not end in a file that cannot be saved.
    if (const std::string blocked = check_writable_file(list_); !blocked.empty()) {
      return fail_early("--out " + list_ + ": " + blocked);
    }
    // Every address runs to its end, or until Ctrl-C, before anything is written.
    add_addresses();
    // Called before write_and_report prints the summary; fail_early keeps the same order.
    console_->finish();
    return write_and_report();
  }

 private:
  std::optional<int> parse(const std::vector<std::string>& args) {
    std::string problem = parse_arguments(
        args,
        {{"--mode", "--out", "--server", "--timeout"}, true, {"--quiet", "--json", "--unique"}},
        arguments_);
    // check_arguments is skipped for --help, so `list --help` needs no --mode or --out. A parse
    // error is still reported even when --help is given, because it is checked first.
    if (problem.empty() && !arguments_.help) problem = check_arguments(arguments_);
    if (!problem.empty()) return usage_error("list", problem, kListUsage, err_);
    if (arguments_.help) {
      // Help goes to standard output with status 0, unlike a usage error.
      out_ << kListUsage << '\n' << folders_help_text();
      return kExitOk;
    }
    return std::nullopt;
  }

  void open_session(session::SessionOptions options) {
    // The listener is made first because the session receives a pointer to it. The last argument,
    // which run sets from show_progress, is false here.
    console_.emplace(out_, err_, "list", arguments_.has("--quiet"), false);
    session_.emplace(std::move(options), &*console_);
    // attach needs the session's log, so it can only come after the session is constructed.
    console_->attach(session_->log());
    // fail_early reads list_ and json_, so both are set here, before any path that can fail early.
    list_ = arguments_.value("--out");
    json_ = arguments_.has("--json");
  }

  // A failure before the crawl still ends the output with the summary.
  int fail_early(const std::string& error) {
    // The error goes to standard error, and the summary repeats it in error=, so the last line of
    // standard output also explains the failure.
    err_ << "zantiro-cli list: " << error << "\n";
    console_->finish();
    // ListSummary fields in order: status, rows, list, written, duplicates (null even with
    // --unique), problem, elapsed time, and failures (none yet).
    print_list_summary(
        out_, {kExitFailed, 0, list_, false, std::nullopt, error, seconds_since(began_), {}},
        json_);
    return kExitFailed;
  }

  // One address at a time, as the window's add button is pressed.
  void add_addresses() {
    // mode_of relies on check_arguments having already accepted this value.
    const model::CollectMode mode = mode_of(arguments_.value("--mode"));
    // One watch spans all addresses, so a Ctrl-C during any crawl is seen after that crawl's wait.
    InterruptWatch watch(session_->crawl());
    for (const std::string& address : arguments_.positional) {
      // Both snapshots are taken before each add, so note_failure sees only this address's new
      // rows and log lines.
      const std::size_t rows_before = session_->items().size();
      const std::uint64_t log_before = session_->log().last_id();
      session_->add(mode, address);
      // Waiting here keeps the addresses strictly in sequence: the next add starts only after this
      // crawl has ended.
      session_->crawl().wait();
      // The interrupted address is not judged, because its short result comes from the stop and
      // not from the address.
      if (watch.interrupted()) break;
      note_failure(address, rows_before, session_->log().lines_after(log_before));
    }
    interrupted_ = watch.interrupted();
  }

  void note_failure(const std::string& address, std::size_t rows_before,
                    const std::vector<session::LogLine>& logged) {
    std::string reason;
    // An unchanged row count means the address gave nothing; otherwise it counts as failed only
    // when its log shows a shortfall. --unique is applied later, so an address whose items are all
    // duplicates still counts as having given items here.
    if (session_->items().size() == rows_before) {
      reason = reason_in_log(logged);
    } else {
      // Items the page announced but the crawl could not read are missing
      // from the list as surely as an address that gave none.
      reason = shortfall_in_log(logged);
    }
    // An empty reason (rows were added and there was no shortfall) records nothing.
    if (!reason.empty()) {
      failures_.push_back({address, reason});
      console_->error_line("zantiro-cli list: " + address + ": " + reason);
    }
  }

  // "" once the list is written, else why not (said on standard error).
  std::string write_list(std::size_t rows) {
    // Ctrl-C overrides every other case: even a full list is not written after an interrupt.
    if (interrupted_) {
      err_ << "zantiro-cli list: stopped; " << list_ << " left as it was\n";
      return "stopped, nothing written";
    }
    // The returned text becomes the summary's error=.
    if (rows == 0) {
      // An empty file would replace a good list with nothing.
      const std::string problem = "no item found (see the log), nothing written";
      err_ << "zantiro-cli list: " << problem << "; " << list_ << " left as it was\n";
      return problem;
    }
    std::error_code ignored;
    // Errors are ignored here. If absolute fails, the path is empty, so its parent is empty and no
    // folder is made; a folder that cannot be made shows up as export_file's error.
    const std::filesystem::path folder = std::filesystem::absolute(list_, ignored).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    // export_file's own error text is printed on standard error and also becomes the summary's
    // error=.
    if (const session::ListFileResult saved = session_->items().export_file(list_); !saved.ok()) {
      err_ << "zantiro-cli list: --out " << list_ << ": cannot write: " << saved.error << "\n";
      return saved.error;
    }
    return "";
  }

  int write_and_report() {
    const bool unique = arguments_.has("--unique");
    // Duplicates are removed before rows is read, so rows is the count actually written. Example:
    // 50 rows in which 4 ids repeat give duplicates 4 and rows 46. After an interrupt nothing is
    // removed, since nothing is written.
    const int duplicates = unique && !interrupted_ ? session_->items().remove_duplicate_ids() : 0;
    const std::size_t rows = session_->items().size();
    const std::string problem = write_list(rows);
    // Matches the three ways write_list refuses: an interrupt, no rows, or a failed export.
    const bool written = !interrupted_ && rows != 0 && problem.empty();
    // The precedence is 130, then 1, then 3, then 0. Status 3 needs a written list and at least
    // one address that failed or came up short.
    int status = kExitOk;
    if (interrupted_) {
      status = kExitInterrupted;
    } else if (!written) {
      status = kExitFailed;
    } else if (!failures_.empty()) {
      status = kExitIncomplete;
    }
    print_list_summary(
        out_,
        {status, rows, list_, written, unique ? std::optional<int>(duplicates) : std::nullopt,
         problem, seconds_since(began_), failures_},
        json_);
    return status;
  }

  std::ostream& out_;
  std::ostream& err_;
  const std::chrono::steady_clock::time_point began_;
  Arguments arguments_;
  // Holds the --out value as given, not made absolute; the summary and messages show it in that
  // form.
  std::string list_;
  bool json_ = false;
  // The session goes before its listener.
  std::optional<ConsoleListener> console_;
  std::optional<session::Session> session_;
  // Filled by note_failure in address order.
  std::vector<AddressFailure> failures_;
  // Set once after the address loop and read by write_list and write_and_report.
  bool interrupted_ = false;
};

}  // namespace

int list_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A new ListCommand is made for each call, so no state carries over between calls.
  return ListCommand(out, err).execute(args);
}

}  // namespace zantiro::cli
