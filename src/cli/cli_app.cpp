/*
 * Dispatches the zantiro-cli command line. run_cli checks the first argument for --version or
 * help. Otherwise it looks the argument up by name in the kSubcommands table and hands the
 * remaining arguments to that entry's run function. The same table drives both help texts:
 * cli_help_text lists each name and summary, then the exit-status text, each full usage, the
 * settings keys and the folders, while print_short_usage prints only the first line of each usage.
 * A new entry in the table is both dispatched and listed without further changes here.
 */
#include "cli/cli_app.h"

#include <array>
#include <ostream>

#include "cli/cli_arguments.h"
#include "cli/list_command.h"
#include "cli/subcommands.h"
#include "store/settings_keys.h"

namespace zantiro::cli {

namespace {

const std::array kSubcommands = {
    Subcommand{"run", "collect the items of an item-list file into a data package", kRunUsage,
               run_command},
    Subcommand{"list", "build an item-list file from item, category or shop addresses", kListUsage,
               list_command},
    Subcommand{"settings", "show or change the settings file", kSettingsUsage, settings_command},
};

// Linear search by exact name; nullptr when nothing matches, which run_cli reports as an unknown
// command.
const Subcommand* find_subcommand(std::string_view name) {
  for (const auto& subcommand : kSubcommands) {
    if (subcommand.name == name) return &subcommand;
  }
  return nullptr;
}

// The few lines wrong usage of the program itself prints: each command's
// first line, and where the whole help is.
void print_short_usage(std::string_view problem, std::ostream& err) {
  err << "zantiro-cli: " << problem << "\n";
  // Only the first synopsis line carries "usage: "; later lines get seven spaces so the synopses
  // line up under it.
  const char* lead = "usage: ";
  for (const auto& subcommand : kSubcommands) {
    // The substr up to find('\n') keeps the first line of the usage; a usage with no line end is
    // printed whole, since npos takes the rest.
    err << lead << subcommand.usage.substr(0, subcommand.usage.find('\n')) << "\n";
    lead = "       ";
  }
  err << "see `zantiro-cli --help`\n";
}

constexpr std::string_view kExitAndStreams =
    "Exit status:\n"
    "  0    the package (list: the list file) was written and every item succeeded\n"
    "  3    it was written, but some items failed or some pictures were lost\n"
    "       (pictures_failed); for list: some address gave no item\n"
    "  1    nothing was written\n"
    "  2    wrong usage (nothing was done)\n"
    "  130  stopped by Ctrl-C\n"
    "\n"
    "Streams: standard output carries the operation log and, as its last line,\n"
    "the summary line (with --json one JSON object instead); -q/--quiet leaves the\n"
    "log out. Standard error carries errors, one line per failed item or address,\n"
    "and, when it is a terminal, a progress line cut to the terminal's width. No\n"
    "colour is used. Files are checked before the first request; a message about\n"
    "a file names the flag it came from.\n";

}  // namespace

std::string cli_help_text() {
  std::string text =
      "zantiro-cli: the headless front end of Zantiro\n"
      "\n"
      "usage: zantiro-cli COMMAND [ARGUMENTS...]\n"
      "       zantiro-cli COMMAND --help\n"
      "       zantiro-cli --help\n"
      "       zantiro-cli --version\n"
      "\n"
      "Commands:\n";
  for (const auto& subcommand : kSubcommands) {
    text += "  ";
    text += subcommand.name;
    // Pads names to a 10-column field, e.g. "run" (3 letters) gets 7 spaces; a name of 10 or more
    // letters still gets one space so it never touches its summary.
    text.append(subcommand.name.size() < 10 ? 10 - subcommand.name.size() : 1, ' ');
    text += subcommand.summary;
    text += '\n';
  }
  text += "\n";
  text += kExitAndStreams;
  for (const auto& subcommand : kSubcommands) {
    text += "\n";
    text += subcommand.usage;
  }
  text += "\nSettings keys (zantiro-cli settings show; settings set SECTION.KEY=VALUE):\n";
  text += store::setting_keys_help();
  text += "\n";
  text += folders_help_text();
  return text;
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // No arguments at all is wrong usage, reported on err with exit status kExitUsage.
  if (args.empty()) {
    print_short_usage("missing command", err);
    return kExitUsage;
  }
  // --version and help are recognised only in first position; after a command name they are that
  // command's own arguments.
  if (args[0] == "--version") {
    out << kVersionLine << '\n';
    return kExitOk;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << cli_help_text();
    return kExitOk;
  }
  const Subcommand* subcommand = find_subcommand(args[0]);
  if (subcommand == nullptr) {
    print_short_usage("unknown command '" + args[0] + "'", err);
    return kExitUsage;
  }
  // The command name is dropped, so each subcommand sees only its own arguments, e.g. {"run",
  // "--x"} hands it {"--x"}.
  return subcommand->run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
}

}  // namespace zantiro::cli
