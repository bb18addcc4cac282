#pragma once
// What the command line needs of the system's console, one source file per
// platform.

#include <filesystem>
#include <string>
#include <vector>

namespace zantiro::cli::terminal {

// Readies the process for the command: writes to a closed pipe fail instead
// of ending it (POSIX), the console shows UTF-8 (Windows). Returns the
// arguments after the program's name in UTF-8 (on Windows read from the
// wide command line, since argv holds the ANSI code page).
std::vector<std::string> start(int argc, char** argv);

// Columns of the terminal behind descriptor `fd` (1 or 2); 0 when unknown.
int columns(int fd);

// "" when a new file can be made in `folder` (an existing folder), else why
// not. A probe file says more than permission bits do (access lists,
// read-only mounts, root).
std::string probe_folder(const std::filesystem::path& folder);

}  // namespace zantiro::cli::terminal
