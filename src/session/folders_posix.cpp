// Where the folders are on POSIX: the XDG variables and user-dirs.dirs.

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "session/folders.h"
#include "session/folders_detail.h"
#include "text/atomic_file.h"

namespace zantiro::session {
namespace {

// An unset variable and one set to "" both give "", which the folder choice treats as unset.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The DOCUMENTS entry of a user-dirs.dirs file: XDG_DOCUMENTS_DIR="$HOME/..."
// or an absolute path; "" when absent or unusable.
std::string documents_from_user_dirs(std::string_view content, const std::string& home) {
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  std::size_t pos = 0;
  // Lines are split at '\n'; the last line needs no newline, and pos = end + 1 past the end stops
  // the loop.
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // The first line that starts with the key and yields a usable value wins; comment lines and
    // other keys are skipped.
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    // The value must be quoted: XDG_DOCUMENTS_DIR="$HOME/Documents" leaves $HOME/Documents.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    std::string value;
    if (line.starts_with("$HOME")) {
      if (home.empty()) continue;
      // substr(5) drops "$HOME": with HOME set to /home/u this gives /home/u/Documents; without
      // HOME the line is skipped.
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

}  // namespace

Environment current_environment() {
  Environment environment;
  environment.home = variable("HOME");
  environment.xdg_config_home = variable("XDG_CONFIG_HOME");
  environment.xdg_cache_home = variable("XDG_CACHE_HOME");
  environment.xdg_data_home = variable("XDG_DATA_HOME");
  // The file is looked for in the same config base that resolve_folders uses.
  const std::filesystem::path config_base =
      detail::xdg_base(environment.xdg_config_home, environment.home, ".config");
  // A missing or unreadable file leaves documents_dir "", so default packages go under HOME.
  if (const text::ReadResult content = text::read_file_bytes(config_base / "user-dirs.dirs");
      content.ok()) {
    environment.documents_dir = documents_from_user_dirs(content.bytes, environment.home);
  }
  return environment;
}

std::filesystem::path program_directory() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // When the link cannot be read the current folder is used; the non-throwing current_path returns
  // an empty path if that fails too.
  if (!error && exe.has_parent_path()) return exe.parent_path();
  return std::filesystem::current_path(error);
}

namespace detail {

bool is_writable_folder(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

}  // namespace detail

}  // namespace zantiro::session
