#include "session/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "text/atomic_file.h"
#include "text/text_helpers.h"

namespace zantiro::session {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The DOCUMENTS entry of a user-dirs.dirs file: XDG_DOCUMENTS_DIR="$HOME/..."
// or an absolute path; "" when absent or unusable.
std::string documents_from_user_dirs(std::string_view content, const std::string& home) {
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    std::string value;
    if (line.starts_with("$HOME")) {
      if (home.empty()) continue;
      value = home + std::string(line.substr(5));
    } else if (line.starts_with("/")) {
      value = std::string(line);
    } else {
      continue;
    }
    // The file names $HOME itself when the user has no documents folder.
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  return {};
}

std::filesystem::path xdg_base(const std::string& variable_value, const std::string& home,
                               const char* fallback) {
  // XDG base directories must be absolute; a relative value is ignored.
  if (!variable_value.empty() && variable_value.front() == '/') return variable_value;
  return std::filesystem::path(home) / fallback;
}

}  // namespace

Environment current_environment() {
  Environment environment;
  environment.home = variable("HOME");
  environment.xdg_config_home = variable("XDG_CONFIG_HOME");
  environment.xdg_cache_home = variable("XDG_CACHE_HOME");
  environment.xdg_data_home = variable("XDG_DATA_HOME");
  const std::filesystem::path config_base =
      xdg_base(environment.xdg_config_home, environment.home, ".config");
  if (const text::ReadResult content = text::read_file_bytes(config_base / "user-dirs.dirs");
      content.ok()) {
    environment.documents_dir = documents_from_user_dirs(content.bytes, environment.home);
  }
  return environment;
}

Folders resolve_folders(const std::filesystem::path& program_dir, const Environment& environment) {
  Folders folders;
  folders.program_dir = program_dir;
  const std::filesystem::path portable_options = program_dir / "options";
  std::error_code error;
  folders.portable = std::filesystem::is_directory(portable_options, error) &&
                     ::access(portable_options.c_str(), W_OK) == 0;
  const std::string& home = environment.home;
  // Rescue copies stay in the user's data folder even for portable use: the
  // program's folder may be the very place that could not be written.
  folders.data_dir = xdg_base(environment.xdg_data_home, home, ".local/share") / "zantiro";
  if (folders.portable) {
    folders.config_dir = portable_options;
    folders.cache_dir = portable_options;
    folders.packages_dir = program_dir;
    return folders;
  }
  folders.config_dir = xdg_base(environment.xdg_config_home, home, ".config") / "zantiro";
  folders.cache_dir = xdg_base(environment.xdg_cache_home, home, ".cache") / "zantiro";
  const std::filesystem::path documents = environment.documents_dir.empty()
                                              ? std::filesystem::path(home)
                                              : std::filesystem::path(environment.documents_dir);
  folders.packages_dir = documents / "Zantiro";
  return folders;
}

std::filesystem::path program_directory() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && exe.has_parent_path()) return exe.parent_path();
  return std::filesystem::current_path(error);
}

std::filesystem::path default_save_path(const Folders& folders) {
  return folders.packages_dir / ("csv" + text::UnixTimeText(true) + ".csv");
}

}  // namespace zantiro::session
