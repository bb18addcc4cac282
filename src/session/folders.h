#pragma once
// Where the program keeps its files. Portable use: an "options" folder beside
// the program that can be written keeps settings, endpoints and default
// packages beside the program. Otherwise the XDG locations: settings and
// endpoints in $XDG_CONFIG_HOME/zantiro (default ~/.config/zantiro), working
// files in $XDG_CACHE_HOME/zantiro (~/.cache/zantiro), rescue copies in
// $XDG_DATA_HOME/zantiro (~/.local/share/zantiro), default packages in the
// documents folder under "Zantiro" (the DOCUMENTS entry of
// ~/.config/user-dirs.dirs when present, else $HOME). Nothing is created
// here. Plain functions and values; any thread.

#include <filesystem>
#include <string>

namespace zantiro::session {

// What the folder choice reads from the process; a value so tests can give
// their own.
struct Environment {
  std::string home;             // $HOME
  std::string xdg_config_home;  // $XDG_CONFIG_HOME, "" when unset
  std::string xdg_cache_home;   // $XDG_CACHE_HOME
  std::string xdg_data_home;    // $XDG_DATA_HOME
  std::string documents_dir;    // the user's documents folder, "" when unknown
  // Windows only, "" elsewhere: the known folders %APPDATA% and %LOCALAPPDATA%.
  // When set they replace the XDG locations: settings in APPDATA\Zantiro,
  // working files and rescue copies in LOCALAPPDATA\Zantiro.
  std::string roaming_app_data;
  std::string local_app_data;
};

// Reads the variables above and the DOCUMENTS entry of user-dirs.dirs
// (read as a file, never by running a program); on Windows the known folders
// (home is %USERPROFILE%).
Environment current_environment();

struct Folders {
  bool portable = false;
  bool known_folders = false;          // Windows' APPDATA and LOCALAPPDATA, not the XDG ones
  std::filesystem::path program_dir;   // the folder of the executable
  std::filesystem::path config_dir;    // options.ini and server.ini
  std::filesystem::path cache_dir;     // item-list working files, spreadsheet export
  std::filesystem::path data_dir;      // rescue copies of packages that could not be written
  std::filesystem::path packages_dir;  // default save path's folder

  std::filesystem::path options_file() const { return config_dir / "options.ini"; }
  std::filesystem::path endpoints_file() const { return config_dir / "server.ini"; }
};

// The choice for a program in `program_dir`.
Folders resolve_folders(const std::filesystem::path& program_dir, const Environment& environment);

// The folder of the running executable (/proc/self/exe, or the module's
// file name on Windows), or the current folder when it cannot be read.
std::filesystem::path program_directory();

// packages_dir / ("csv" + Unix time in seconds + ".csv"), as start-up sets it.
std::filesystem::path default_save_path(const Folders& folders);

}  // namespace zantiro::session
