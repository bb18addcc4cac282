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

#include "acquire/collect_mode.h"
#include "cli/cli_arguments.h"
#include "cli/console_listener.h"
#include "cli/interrupt_watch.h"
#include "cli/json_writer.h"
#include "cli/output_checks.h"
#include "cli/subcommands.h"
#include "session/session.h"

namespace zantiro::cli {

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
  std::string missing = missing_flags(arguments, {"--mode", "--out"});
  if (arguments.positional.empty()) missing += missing.empty() ? "missing ADDRESS" : ", ADDRESS";
  if (!missing.empty()) return missing;
  const std::string mode = arguments.value("--mode");
  if (mode != "item" && mode != "list" && mode != "shop") {
    return "bad value for --mode: " + mode + " (item, list or shop)";
  }
  if (const std::string timeout = arguments.value("--timeout");
      !timeout.empty() && timeout_seconds(timeout) < 0) {
    return "bad value for --timeout: " + timeout;
  }
  const std::string server = arguments.value("--server");
  if (!server.empty() && same_file(arguments.value("--out"), server)) {
    return "--out " + arguments.value("--out") +
           " is the file of --server; the list would replace it";
  }
  return "";
}

acquire::CollectMode mode_of(const std::string& name) {
  if (name == "item") return acquire::CollectMode::single_item;
  if (name == "list") return acquire::CollectMode::category_list;
  return acquire::CollectMode::shop;
}

struct AddressFailure {
  std::string address;
  std::string reason;
};

// Why an add gave no item: the first line it logged that says so, without
// its stamp (messages begin with two spaces; a stamp holds none).
std::string reason_in_log(const std::vector<session::LogLine>& lines) {
  for (const session::LogLine& line : lines) {
    std::string_view text = line.text;
    if (text.find("原因：") == std::string_view::npos &&
        text.find("未识别") == std::string_view::npos) {
      continue;
    }
    if (const auto message = text.find("  "); message != std::string_view::npos) {
      text.remove_prefix(message);
    }
    while (!text.empty() && (text.front() == ' ')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
  }
  return "no item found";
}

// What a crawl that read fewer items than its first page announced logged
// ("共搜索到 60 个，读取到 48 个，12 个链接无法识别"), in English; "" when no
// crawl of these lines fell short.
std::string shortfall_in_log(const std::vector<session::LogLine>& lines) {
  static const std::regex shortfall("共搜索到 (\\d+) 个，读取到 (\\d+) 个，(\\d+) 个链接无法识别");
  for (const session::LogLine& line : lines) {
    std::smatch match;
    if (std::regex_search(line.text, match, shortfall)) {
      return "the listing announced " + match[1].str() + " items but " + match[2].str() +
             " were read; " + match[3].str() + " links were not recognised";
    }
  }
  return "";
}

struct ListSummary {
  int status = 0;
  std::size_t rows = 0;
  std::string list;
  bool written = false;
  std::optional<int> duplicates;  // with --unique
  std::string problem;            // "" or why the list was not written
  double elapsed_seconds = 0;
  std::vector<AddressFailure> failures;
};

double seconds_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void print_list_summary(std::ostream& out, const ListSummary& summary, bool json) {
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
    out << object.text() << '\n' << std::flush;
    return;
  }
  out << "summary rows=" << summary.rows << " list=" << summary.list;
  if (summary.duplicates) out << " duplicates_removed=" << *summary.duplicates;
  if (!summary.problem.empty()) out << " error=" << summary.problem;
  out << '\n' << std::flush;
}

}  // namespace

int list_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto began = std::chrono::steady_clock::now();
  Arguments arguments;
  std::string problem = parse_arguments(
      args, {{"--mode", "--out", "--server", "--timeout"}, true, {"--quiet", "--json", "--unique"}},
      arguments);
  if (problem.empty() && !arguments.help) problem = check_arguments(arguments);
  if (!problem.empty()) return usage_error("list", problem, kListUsage, err);
  if (arguments.help) {
    out << kListUsage << '\n' << folders_help_text();
    return kExitOk;
  }

  session::SessionOptions options;
  if (!session_options("list", arguments, options, err)) return kExitUsage;
  if (const std::string timeout = arguments.value("--timeout"); !timeout.empty()) {
    options.page_timeout_seconds = timeout_seconds(timeout);
  }
  ConsoleListener console(out, err, "list", arguments.has("--quiet"), false);
  session::Session session(std::move(options), &console);
  console.attach(session.log());
  const std::string list = arguments.value("--out");
  const bool json = arguments.has("--json");
  // A failure before the crawl still ends the output with the summary.
  const auto fail_early = [&](const std::string& error) {
    err << "zantiro-cli list: " << error << "\n";
    console.finish();
    print_list_summary(out, {kExitFailed, 0, list, false, std::nullopt, error,
                             seconds_since(began), {}},
                       json);
    return kExitFailed;
  };
  if (const std::string error = start_session_error(arguments, session); !error.empty()) {
    return fail_early(error);
  }

  // A crawl of many pages must not end in a file that cannot be saved.
  if (const std::string blocked = check_writable_file(list); !blocked.empty()) {
    return fail_early("--out " + list + ": " + blocked);
  }

  // One address at a time, as the window's add button is pressed.
  const acquire::CollectMode mode = mode_of(arguments.value("--mode"));
  std::vector<AddressFailure> failures;
  bool interrupted = false;
  {
    InterruptWatch watch(session.crawl());
    for (const std::string& address : arguments.positional) {
      const std::size_t rows_before = session.items().size();
      const std::uint64_t log_before = session.log().last_id();
      session.add(mode, address);
      session.crawl().wait();
      if (watch.interrupted()) break;
      const std::vector<session::LogLine> logged = session.log().lines_after(log_before);
      std::string reason;
      if (session.items().size() == rows_before) {
        reason = reason_in_log(logged);
      } else {
        // Items the page announced but the crawl could not read are missing
        // from the list as surely as an address that gave none.
        reason = shortfall_in_log(logged);
      }
      if (!reason.empty()) {
        failures.push_back({address, reason});
        console.error_line("zantiro-cli list: " + address + ": " + reason);
      }
    }
    interrupted = watch.interrupted();
  }
  console.finish();

  const bool unique = arguments.has("--unique");
  const int duplicates = unique && !interrupted ? session.items().remove_duplicate_ids() : 0;
  const std::size_t rows = session.items().size();
  bool written = false;
  if (interrupted) {
    problem = "stopped, nothing written";
    err << "zantiro-cli list: stopped; " << list << " left as it was\n";
  } else if (rows == 0) {
    // An empty file would replace a good list with nothing.
    problem = "no item found (see the log), nothing written";
    err << "zantiro-cli list: " << problem << "; " << list << " left as it was\n";
  } else {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::absolute(list, ignored).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    if (const session::ListFileResult saved = session.items().export_file(list); !saved.ok()) {
      problem = saved.error;
      err << "zantiro-cli list: --out " << list << ": cannot write: " << problem << "\n";
    } else {
      written = true;
    }
  }
  int status = kExitOk;
  if (interrupted) {
    status = kExitInterrupted;
  } else if (!written) {
    status = kExitFailed;
  } else if (!failures.empty()) {
    status = kExitIncomplete;
  }

  print_list_summary(out,
                     {status, rows, list, written,
                      unique ? std::optional<int>(duplicates) : std::nullopt, problem,
                      seconds_since(began), failures},
                     json);
  return status;
}

}  // namespace zantiro::cli
