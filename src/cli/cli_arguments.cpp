#include "cli/cli_arguments.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "session/folders.h"

namespace zantiro::cli {

std::string Arguments::value(std::string_view name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

std::string parse_arguments(const std::vector<std::string>& args, const AcceptedArguments& accepted,
                            Arguments& parsed) {
  bool flags_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" && !flags_done) {
      parsed.help = true;
      continue;
    }
    if (name == "-h" && !flags_done) {
      parsed.help = true;
      continue;
    }
    if (accepted.positional && (flags_done || name.rfind("--", 0) != 0)) {
      parsed.positional.push_back(name);
      continue;
    }
    if (accepted.positional && name == "--") {
      flags_done = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    if (std::find(accepted.valued.begin(), accepted.valued.end(), name) == accepted.valued.end()) {
      return "unknown argument '" + args[i] + "'";
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return "missing value for " + name;
      value = args[++i];
    }
    if (value.empty()) return "empty value for " + name;
    parsed.values[name] = value;
  }
  return "";
}

bool session_options(std::string_view command, const Arguments& arguments,
                     session::SessionOptions& options, std::ostream& err) {
  options.environment = session::current_environment();
  const struct {
    std::string_view flag;
    std::string_view what;
    std::filesystem::path* target;
  } overrides[] = {{"--options", "settings file", &options.options_file},
                   {"--server", "endpoints file", &options.endpoints_file}};
  for (const auto& entry : overrides) {
    const std::string path = arguments.value(entry.flag);
    if (path.empty()) continue;
    // A mistyped path would otherwise fall back to first-start settings or
    // the public services without a word.
    if (!std::filesystem::exists(path)) {
      err << "zantiro-cli " << command << ": the " << entry.what << " " << path
          << " does not exist\n";
      return false;
    }
    *entry.target = path;
  }
  return true;
}

bool start_session(std::string_view command, session::Session& session, std::ostream& err) {
  const session::StartupResult started = session.start_up();
  if (started.ok()) return true;
  err << "zantiro-cli " << command << ": cannot read " << started.error << "\n";
  return false;
}

std::string folders_help_text() {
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
    name.resize(15, ' ');
    text += "  " + name + path.string() + "\n";
  }
  return text;
}

}  // namespace zantiro::cli
