// `zantiro-cli settings show|set`: the settings page of the window, for a
// terminal or a script.

#include "cli/settings_command.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_arguments.h"
#include "cli/subcommands.h"
#include "session/folders.h"
#include "store/settings_keys.h"

namespace zantiro::cli {

// Help text for the settings subcommand, printed on --help together with the key list and the
// folders help, and passed to usage_error for every usage failure so the usage goes to err with
// it.
const std::string_view kSettingsUsage =
    "zantiro-cli settings [--options options.ini] show\n"
    "       zantiro-cli settings [--options options.ini] set SECTION.KEY=VALUE...\n"
    "\n"
    "  show prints every setting as SECTION.KEY=VALUE, with its meaning and the\n"
    "  settings page's label after \"#\", as the program reads the file at start\n"
    "  (a missing file gives the values of a first start); a value of the file\n"
    "  that breaks its key's rule shows what is used in its place, marked\n"
    "  \"# BROKEN: the file has 'VALUE', not RULE\" (a run says so at its start\n"
    "  too). set changes the keys\n"
    "  given and nothing else: the file stays GBK, its other lines stay as they\n"
    "  are, and it is replaced in one atomic write (created, with its folder,\n"
    "  when missing). Check boxes take 真 or 假, or true/false, 1/0, and are\n"
    "  written as 真 or 假. Every value is checked first: an unknown key or a\n"
    "  refused value leaves the file untouched and exits 2. The keys are listed\n"
    "  by `zantiro-cli settings --help`.\n"
    "\n"
    "  --options PATH   the settings file (default: options.ini in the settings\n"
    "                   folder below)\n"
    "\n"
    "  Exit status: 0 when shown or written, 1 when the file cannot be read or\n"
    "  written, 2 for wrong usage.\n";

// Puts a heading above the store's per-key help lines, so --help shows the same key list that the
// store checks against.
std::string settings_keys_help_text() { return "Settings keys:\n" + store::setting_keys_help(); }

namespace {

constexpr std::string_view kCommand = "settings";

// Writes one SECTION.KEY=VALUE line per value. A broken-value note comes first, and the meaning
// and label follow only when with_meaning is set: show passes true, while set passes false so that
// its echo stays bare assignments.
void print_values(const std::vector<store::SettingValue>& values, bool with_meaning,
                  std::ostream& out) {
  for (const store::SettingValue& value : values) {
    // The key is dereferenced, so every SettingValue passed in must carry a non-null key.
    out << store::setting_name(*value.key) << '=' << value.value;
    if (!value.broken.empty()) {
      // What the file holds is not what is used: say both, before anything else.
      out << "  # BROKEN: the file has '" << value.broken << "', not " << value.key->accepts
          << "; this value is used instead";
    }
    if (with_meaning) {
      out << "  # " << value.key->meaning;
      // The label is added in parentheses only when it is non-empty, giving for example "  #
      // meaning (label)", or just "  # meaning" for a key that has no label.
      if (!value.key->label.empty()) out << " (" << value.key->label << ")";
    }
    out << '\n';
  }
}

}  // namespace

int settings_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments arguments;
  // problem holds the parser's complaint and is empty when the arguments parsed.
  std::string problem = parse_arguments(args, {{"--options"}, true}, arguments);
  // Help is honoured only when parsing succeeded, and it returns before the action is checked, so
  // `settings --help` needs no show or set.
  if (problem.empty() && arguments.help) {
    out << kSettingsUsage << '\n' << settings_keys_help_text() << '\n' << folders_help_text();
    return kExitOk;
  }
  const std::vector<std::string>& words = arguments.positional;
  // The action is the first positional word, or "" when there is none.
  const std::string action = words.empty() ? "" : words.front();
  if (problem.empty()) {
    if (action.empty()) {
      problem = "missing show or set";
    } else if (action != "show" && action != "set") {
      problem = "unknown action '" + action + "' (show or set)";
    } else if (action == "show" && words.size() > 1) {
      problem = "show takes no operands ('" + words[1] + "')";
    }
  }
  if (!problem.empty()) return usage_error(kCommand, problem, kSettingsUsage, err);

  const std::string given = arguments.value("--options");
  // An explicit --options path wins; otherwise the options file comes from the folders resolved
  // from the program's directory and the environment.
  const std::filesystem::path path =
      given.empty()
          ? session::resolve_folders(session::program_directory(), session::current_environment())
                .options_file()
          : std::filesystem::path(given);
  std::error_code ec;
  // Any error from the check goes into ec, and exists is then false, so an unreadable path is
  // treated as missing.
  const bool exists = std::filesystem::exists(path, ec);

  if (action == "show") {
    // A mistyped path would otherwise show first-start values as if they
    // were the file's.
    if (!given.empty() && !exists) {
      return usage_error(kCommand, "--options " + given + ": no such file", kSettingsUsage, err);
    }
    const store::SettingsShow shown = store::show_settings(path);
    // A file that exists but cannot be read ends with exit 1 and the store's message on err.
    if (!shown.ok()) {
      err << "zantiro-cli settings: " << shown.error << "\n";
      return kExitFailed;
    }
    // The header starts with "#", like the notes after each value, and tells whether the values
    // came from the file or from first-start defaults.
    out << "# settings file " << path.string()
        << (exists ? "" : " (not there yet: the values of a first start)") << '\n';
    print_values(shown.values, true, out);
    return kExitOk;
  }

  const store::SettingsChange changed =
      store::change_settings(path, std::vector<std::string>(words.begin() + 1, words.end()));
  // The store marks an unknown key or a refused value as a usage error, which gives exit 2 with
  // the file untouched. Other failures, which are read or write errors, give exit 1.
  if (changed.usage_error) return usage_error(kCommand, changed.error, kSettingsUsage, err);
  if (!changed.ok()) {
    err << "zantiro-cli settings: " << changed.error << "\n";
    return kExitFailed;
  }
  // exists was measured before the write, so "(created)" marks a file that this set has just made.
  out << "# settings file " << path.string() << (exists ? "" : " (created)") << '\n';
  // Only the keys that were written are echoed, without meanings.
  print_values(changed.written, false, out);
  return kExitOk;
}

}  // namespace zantiro::cli
