#include "session/folders.h"

#include <system_error>

#include "session/folders_detail.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace zantiro::session {

namespace detail {

std::filesystem::path xdg_base(const std::string& variable_value, const std::string& home,
                               const char* fallback) {
  // XDG base directories must be absolute; a relative value is ignored.
  if (!variable_value.empty() && variable_value.front() == '/') return text::path_from_utf8(variable_value);
  return text::path_from_utf8(home) / fallback;
}

}  // namespace detail

Folders resolve_folders(const std::filesystem::path& program_dir, const Environment& environment) {
  Folders folders;
  folders.program_dir = program_dir;
  const std::filesystem::path portable_options = program_dir / "options";
  std::error_code error;
  folders.portable = std::filesystem::is_directory(portable_options, error) &&
                     detail::is_writable_folder(portable_options);
  const std::string& home = environment.home;
  // On Windows settings roam with the user and working files stay on the machine.
  const bool windows = !environment.local_app_data.empty();
  const std::filesystem::path local = text::path_from_utf8(environment.local_app_data) / "Zantiro";
  // Rescue copies stay in the user's data folder even for portable use: the
  // program's folder may be the very place that could not be written.
  folders.data_dir =
      windows ? local : detail::xdg_base(environment.xdg_data_home, home, ".local/share") / "zantiro";
  if (folders.portable) {
    folders.config_dir = portable_options;
    folders.cache_dir = portable_options;
    folders.packages_dir = program_dir;
    return folders;
  }
  folders.known_folders = windows;
  if (windows) {
    folders.config_dir = text::path_from_utf8(environment.roaming_app_data) / "Zantiro";
    folders.cache_dir = local;
  } else {
    folders.config_dir = detail::xdg_base(environment.xdg_config_home, home, ".config") / "zantiro";
    folders.cache_dir = detail::xdg_base(environment.xdg_cache_home, home, ".cache") / "zantiro";
  }
  folders.packages_dir =
      text::path_from_utf8(environment.documents_dir.empty() ? home : environment.documents_dir) / "Zantiro";
  return folders;
}

std::filesystem::path default_save_path(const Folders& folders) {
  return folders.packages_dir / ("csv" + text::UnixTimeText(true) + ".csv");
}

}  // namespace zantiro::session
