// `zantiro-cli list`: the add command of the window, driven from a terminal or
// a script. Log lines go to the output stream as they happen.

#include "cli/list_command.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "acquire/collect_mode.h"
#include "acquire/item_list_acquisition.h"
#include "cli/subcommands.h"
#include "model/event_sink.h"
#include "store/endpoints_file.h"
#include "store/item_list_file.h"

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
    "  --server PATH    the endpoints file (default: options/server.ini beside the\n"
    "                   program; without it the public services are used). Its\n"
    "                   item_host and mall_host are the item-page hosts that a shop\n"
    "                   address may not name, and item_host builds the item addresses\n"
    "\n"
    "  Standard output: the operation log, one line per entry (UTF-8, without the\n"
    "  log's carriage returns), then as the last line\n"
    "    summary rows=N list=PATH [error=REASON]\n"
    "  Exit status: 0 when the list file was written, 1 when no item was found (an\n"
    "  existing list file is then left as it was) or the file could not be\n"
    "  written, 2 for wrong usage.\n";

namespace {

// Prints the log as it comes and keeps the rows in list order.
class ListSink final : public model::EventSink {
 public:
  explicit ListSink(std::ostream& out) : out_(out) {}

  void log_line(const std::string& text) override {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(mutex_);
    out_ << line << '\n' << std::flush;
  }

  void rows_appended(const std::vector<model::ItemRow>& rows) override {
    std::lock_guard lock(mutex_);
    rows_.insert(rows_.end(), rows.begin(), rows.end());
  }

  std::vector<model::ItemRow> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  mutable std::mutex mutex_;
  std::ostream& out_;
  std::vector<model::ItemRow> rows_;
};

std::filesystem::path run_directory() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return program.parent_path();
}

struct ListArguments {
  std::string mode;
  std::string out;
  std::string server;
  std::vector<std::string> addresses;
  bool help = false;
};

// "" when the arguments are good, else what is wrong with them.
std::string parse_arguments(const std::vector<std::string>& args, ListArguments& parsed) {
  const std::map<std::string, std::string*> valued = {
      {"--mode", &parsed.mode},
      {"--out", &parsed.out},
      {"--server", &parsed.server},
  };
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (options_done || name.rfind("--", 0) != 0) {
      if (!options_done && name == "-h") {
        parsed.help = true;
      } else {
        parsed.addresses.push_back(name);
      }
      continue;
    }
    if (name == "--") {
      options_done = true;
      continue;
    }
    if (name == "--help") {
      parsed.help = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const auto it = valued.find(name);
    if (it == valued.end()) return "unknown argument '" + args[i] + "'";
    if (!has_value) {
      if (i + 1 >= args.size()) return "missing value for " + name;
      value = args[++i];
    }
    if (value.empty()) return "empty value for " + name;
    *it->second = value;
  }
  if (parsed.help) return "";
  if (parsed.mode.empty()) return "missing --mode";
  if (parsed.mode != "item" && parsed.mode != "list" && parsed.mode != "shop") {
    return "bad value for --mode: " + parsed.mode + " (item, list or shop)";
  }
  if (parsed.out.empty()) return "missing --out";
  if (parsed.addresses.empty()) return "missing ADDRESS";
  return "";
}

acquire::CollectMode mode_of(const std::string& name) {
  if (name == "item") return acquire::CollectMode::single_item;
  if (name == "list") return acquire::CollectMode::category_list;
  return acquire::CollectMode::shop;
}

}  // namespace

int list_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ListArguments arguments;
  if (const std::string problem = parse_arguments(args, arguments); !problem.empty()) {
    err << "zantiro-cli list: " << problem << "\n\n" << kListUsage;
    return kExitUsage;
  }
  if (arguments.help) {
    out << kListUsage;
    return kExitOk;
  }

  std::filesystem::path server_file = store::endpoints_path(run_directory());
  if (!arguments.server.empty()) {
    server_file = arguments.server;
    if (!std::filesystem::exists(server_file)) {
      err << "zantiro-cli list: the endpoints file " << server_file.string() << " does not exist\n";
      return kExitUsage;
    }
  }
  const store::EndpointsLoad endpoints = store::load_endpoints(server_file);
  if (!endpoints.ok()) {
    err << "zantiro-cli list: cannot read " << server_file.string() << ": " << endpoints.error
        << "\n";
    return kExitFailed;
  }

  ListSink sink(out);
  {
    acquire::ItemListAcquisition acquisition(sink, endpoints.endpoints);
    acquisition.set_mode(mode_of(arguments.mode));
    for (const auto& address : arguments.addresses) {
      acquisition.add_to_list(address);
      acquisition.wait();
    }
  }

  const std::vector<model::ItemRow> rows = sink.rows();
  std::string problem;
  if (rows.empty()) {
    // An empty file would replace a good list with nothing.
    problem = "no item found (see the log), nothing written";
    err << "zantiro-cli list: " << problem << "; " << arguments.out << " left as it was\n";
  } else if (problem = store::export_item_list(arguments.out, rows); !problem.empty()) {
    err << "zantiro-cli list: cannot write " << arguments.out << ": " << problem << "\n";
  }
  out << "summary rows=" << rows.size() << " list=" << arguments.out;
  if (!problem.empty()) out << " error=" << problem;
  out << '\n' << std::flush;
  return problem.empty() ? kExitOk : kExitFailed;
}

}  // namespace zantiro::cli
