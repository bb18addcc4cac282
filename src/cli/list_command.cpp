// `zantiro-cli list`: the add command of the window, driven from a terminal or
// a script. Log lines go to the output stream as they happen.

#include "cli/list_command.h"

#include <ostream>
#include <string>
#include <vector>

#include "acquire/collect_mode.h"
#include "cli/cli_arguments.h"
#include "cli/console_listener.h"
#include "cli/subcommands.h"
#include "session/session.h"

namespace zantiro::cli {

const std::string_view kListUsage =
    "zantiro-cli list --mode item|list|shop --out LIST.txt [--server server.ini]\n"
    "                 ADDRESS...\n"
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
    "                   exists and some item was found\n"
    "  --server PATH    the endpoints file (default: server.ini in the settings\n"
    "                   folder below; without it the public services are used). Its\n"
    "                   item_host and mall_host are the item-page hosts that a shop\n"
    "                   address may not name, and item_host builds the item addresses\n"
    "\n"
    "  Standard output: the operation log, one line per entry (UTF-8, without the\n"
    "  log's carriage returns), starting with the folders in use, then as the\n"
    "  last line\n"
    "    summary rows=N list=PATH [error=REASON]\n"
    "  Exit status: 0 when the list file was written, 1 when no item was found (an\n"
    "  existing list file is then left as it was) or the file could not be\n"
    "  written, 2 for wrong usage.\n";

namespace {

// "" when the arguments are good, else what is wrong with them.
std::string check_arguments(const Arguments& arguments) {
  const std::string mode = arguments.value("--mode");
  if (mode.empty()) return "missing --mode";
  if (mode != "item" && mode != "list" && mode != "shop") {
    return "bad value for --mode: " + mode + " (item, list or shop)";
  }
  if (arguments.value("--out").empty()) return "missing --out";
  if (arguments.positional.empty()) return "missing ADDRESS";
  return "";
}

acquire::CollectMode mode_of(const std::string& name) {
  if (name == "item") return acquire::CollectMode::single_item;
  if (name == "list") return acquire::CollectMode::category_list;
  return acquire::CollectMode::shop;
}

}  // namespace

int list_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments arguments;
  std::string problem = parse_arguments(args, {{"--mode", "--out", "--server"}, true}, arguments);
  if (problem.empty() && !arguments.help) problem = check_arguments(arguments);
  if (!problem.empty()) {
    err << "zantiro-cli list: " << problem << "\n\n" << kListUsage;
    return kExitUsage;
  }
  if (arguments.help) {
    out << kListUsage << '\n' << folders_help_text();
    return kExitOk;
  }

  session::SessionOptions options;
  if (!session_options("list", arguments, options, err)) return kExitUsage;
  ConsoleListener console(out, err, false);
  session::Session session(std::move(options), &console);
  console.attach(session.log());
  if (!start_session("list", session, err)) return kExitFailed;

  // One address at a time, as the window's add button is pressed.
  const acquire::CollectMode mode = mode_of(arguments.value("--mode"));
  for (const std::string& address : arguments.positional) {
    session.add(mode, address);
    session.crawl().wait();
  }
  console.finish();

  const std::string list = arguments.value("--out");
  const std::size_t rows = session.items().size();
  if (rows == 0) {
    // An empty file would replace a good list with nothing.
    problem = "no item found (see the log), nothing written";
    err << "zantiro-cli list: " << problem << "; " << list << " left as it was\n";
  } else if (const session::ListFileResult written = session.items().export_file(list);
             !written.ok()) {
    problem = written.error;
    err << "zantiro-cli list: cannot write " << list << ": " << problem << "\n";
  }
  out << "summary rows=" << rows << " list=" << list;
  if (!problem.empty()) out << " error=" << problem;
  out << '\n' << std::flush;
  return problem.empty() ? kExitOk : kExitFailed;
}

}  // namespace zantiro::cli
