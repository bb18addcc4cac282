#include "cli/cli_app.h"

#include <array>
#include <ostream>

#include "cli/cli_arguments.h"
#include "cli/list_command.h"
#include "cli/subcommands.h"

namespace zantiro::cli {

namespace {

const std::array kSubcommands = {
    Subcommand{"run", "collect the items of an item-list file into a data package", kRunUsage,
               run_command},
    Subcommand{"list", "build an item-list file from item, category or shop addresses", kListUsage,
               list_command},
    Subcommand{"settings", "show or change the settings file", kSettingsUsage, settings_command},
};

const Subcommand* find_subcommand(std::string_view name) {
  for (const auto& subcommand : kSubcommands) {
    if (subcommand.name == name) return &subcommand;
  }
  return nullptr;
}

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
    text.append(subcommand.name.size() < 8 ? 8 - subcommand.name.size() : 1, ' ');
    text += subcommand.summary;
    text += '\n';
  }
  text +=
      "\n"
      "Exit status: 0 on success, 1 when the work failed, 2 for wrong usage, 3 when\n"
      "a run wrote its package but some items or pictures failed.\n";
  for (const auto& subcommand : kSubcommands) {
    text += "\n";
    text += subcommand.usage;
  }
  text += "\n";
  text += folders_help_text();
  return text;
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "zantiro-cli: missing command\n\n" << cli_help_text();
    return kExitUsage;
  }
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
    err << "zantiro-cli: unknown command '" << args[0] << "' (see zantiro-cli --help)\n";
    return kExitUsage;
  }
  return subcommand->run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
}

}  // namespace zantiro::cli
