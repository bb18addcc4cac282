/*
 * Implements the argument loop and the start-up steps that every zantiro-cli command shares.
 * parse_arguments fills an Arguments from the raw words by the rules of an AcceptedArguments;
 * commands then read it with value() and has(), check it with missing_flags and timeout_seconds,
 * and report problems through usage_error. session_options applies --options and --server to the
 * session's options before the session is made, and start_session runs its start-up afterwards,
 * rewriting a file error so it names the flag or file it came from. folders_help_text resolves the
 * folders afresh for each --help.
 */
#include "cli/cli_arguments.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "cli/subcommands.h"
#include "session/folders.h"

namespace zantiro::cli {

namespace {

bool accepts(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// parse_arguments stores only non-empty values, so "" here means the flag was absent.
std::string Arguments::value(std::string_view name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

bool Arguments::has(std::string_view name) const { return switches.count(name) != 0; }

std::string parse_arguments(const std::vector<std::string>& args, const AcceptedArguments& accepted,
                            Arguments& parsed) {
  bool flags_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // --help is recorded rather than returned at once, so later words are still checked; after
    // "--" it falls through and becomes an ordinary operand.
    if ((name == "--help" || name == "-h") && !flags_done) {
      parsed.help = true;
      continue;
    }
    // With operands allowed, any word not starting with '-' and the lone "-" are operands; once
    // "--" was seen, every word is.
    if (accepted.positional && (flags_done || (name.rfind("-", 0) != 0 || name == "-"))) {
      parsed.positional.push_back(name);
      continue;
    }
    // Without operands allowed, "--" falls through and is refused as an unknown argument.
    if (accepted.positional && name == "--") {
      flags_done = true;
      continue;
    }
    // -q becomes --quiet before the switch lookup, so both spellings count as one flag for the
    // given-twice check.
    if (name == "-q") name = "--quiet";
    if (accepts(accepted.switches, name)) {
      // A repeated flag is a sign of a mistyped command line, never harmless.
      if (!parsed.switches.insert(name).second) return name + " given twice";
      continue;
    }
    std::string value;
    bool has_value = false;
    // Only a word starting with "--" splits, at its first '=': "--name=a=b" gives the flag --name
    // with the value "a=b"; any other word with '=' is looked up whole.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    // The message quotes the word as typed, so "--nmae=x" is reported as "--nmae=x", not only the
    // part before '='.
    if (!accepts(accepted.valued, name)) return "unknown argument '" + args[i] + "'";
    if (!has_value) {
      // Otherwise the next word is the value, whatever it looks like: "--out --quiet" takes
      // "--quiet" as the value of --out.
      if (i + 1 >= args.size()) return "missing value for " + name;
      value = args[++i];
    }
    // Empty values are refused in both forms, "--name=" and "--name" followed by an empty word.
    if (value.empty()) return "empty value for " + name;
    if (!parsed.values.emplace(name, value).second) return name + " given twice";
  }
  return "";
}

int timeout_seconds(const std::string& text) {
  // Digits only, so signs and spaces are refused; the six-digit cap keeps std::stoi at most
  // 999999, below any int overflow; "0" passes the digit check but still gives -1.
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const int seconds = std::stoi(text);
  return seconds >= 1 ? seconds : -1;
}

std::string missing_flags(const Arguments& arguments,
                          const std::vector<std::string_view>& required) {
  std::string missing;
  for (const std::string_view flag : required) {
    // value() gives "" for an absent flag, so absent flags are listed: with --a given and --b, --c
    // not, the text is "missing --b, --c".
    if (!arguments.value(flag).empty()) continue;
    missing += missing.empty() ? "missing " : ", ";
    missing += flag;
  }
  return missing;
}

int usage_error(std::string_view command, std::string_view problem, std::string_view usage,
                std::ostream& err) {
  // The synopsis ends at the first blank line, or is the whole usage when there is none; a newline
  // is added only when the synopsis lacks one.
  const std::string_view synopsis = usage.substr(0, usage.find("\n\n"));
  err << "zantiro-cli " << command << ": " << problem << "\n"
      << "usage: " << synopsis << (synopsis.ends_with('\n') ? "" : "\n")
      << "see `zantiro-cli --help`\n";
  return kExitUsage;
}

bool session_options(std::string_view command, const Arguments& arguments,
                     session::SessionOptions& options, std::ostream& err) {
  // The environment is filled in whatever the two overrides say.
  options.environment = session::current_environment();
  const struct {
    std::string_view flag;
    std::filesystem::path* target;
  } overrides[] = {{"--options", &options.options_file}, {"--server", &options.endpoints_file}};
  for (const auto& entry : overrides) {
    const std::string path = arguments.value(entry.flag);
    if (path.empty()) continue;
    // A mistyped path would otherwise fall back to first-start settings or
    // the public services without a word.
    std::error_code error;
    // With the error_code form, a failed check also returns false, so a path that cannot be
    // examined is reported as no such file.
    if (!std::filesystem::exists(path, error)) {
      err << "zantiro-cli " << command << ": " << entry.flag << " " << path << ": no such file\n";
      return false;
    }
    *entry.target = path;
  }
  return true;
}

// Tells which file failed by matching the start-up error against each file's "PATH: " prefix; a
// file with an empty path is skipped.
std::string start_session_error(const Arguments& arguments, session::Session& session) {
  const session::StartupResult started = session.start_up();
  if (started.ok()) return "";
  const struct {
    std::string_view flag;
    std::string_view what;
    std::filesystem::path path;
  } files[] = {{"--server", "the endpoints file", session.endpoints_file()},
               {"--options", "the settings file", session.options_file()}};
  for (const auto& file : files) {
    const std::string prefix = file.path.string() + ": ";
    if (file.path.empty() || started.error.rfind(prefix, 0) != 0) continue;
    // Names the flag when the user gave it, else the file's role: "--server P: REASON" versus "the
    // endpoints file P: REASON".
    return std::string(arguments.value(file.flag).empty() ? file.what : file.flag) + " " +
           file.path.string() + ": " + started.error.substr(prefix.size());
  }
  // An error that starts with neither file's path is passed on behind "cannot read ".
  return "cannot read " + started.error;
}

bool start_session(std::string_view command, const Arguments& arguments, session::Session& session,
                   std::ostream& err) {
  const std::string error = start_session_error(arguments, session);
  // start_session_error does the work; this wrapper only adds the "zantiro-cli COMMAND: " prefix
  // and the line end.
  if (error.empty()) return true;
  err << "zantiro-cli " << command << ": " << error << "\n";
  return false;
}

std::string folders_help_text() {
  // Resolved at each call from the program's directory and the current environment, so the help
  // shows the choice as it would be made now.
  const session::Folders folders =
      session::resolve_folders(session::program_directory(), session::current_environment());
  std::string text =
      "Folders: when an options/ folder beside the program exists and can be\n"
      "written (portable use), settings, endpoints and default packages live beside\n"
      "the program; otherwise the XDG locations ($XDG_CONFIG_HOME/zantiro,\n"
      "$XDG_CACHE_HOME/zantiro, documents folder/Zantiro). --options and --server\n"
      "override the two files. Chosen now (";
  text += folders.portable ? "portable" : "XDG";
  text += "):\n";
  const std::pair<const char*, std::filesystem::path> rows[] = {
      {"settings", folders.options_file()}, {"endpoints", folders.endpoints_file()},
      {"working files", folders.cache_dir}, {"rescue copies", folders.data_dir},
      {"packages", folders.packages_dir},
  };
  for (const auto& [label, path] : rows) {
    std::string name = label;
    // Pads each label to 15 columns so the paths line up; "rescue copies" (13 characters) gets two
    // spaces.
    name.resize(15, ' ');
    text += "  " + name + path.string() + "\n";
  }
  return text;
}

}  // namespace zantiro::cli
