/*
 * Windows side of the console helpers. start sets the console output to UTF-8 and rebuilds the
 * arguments from the wide command line; columns reads the console window's width; and probe_folder
 * tries to create a randomly named temporary file that deletes itself.
 */
#include "cli/terminal.h"

#include <cstdio>
#include <random>

#include <windows.h>
#include <shellapi.h>

#include "text/path_text.h"

namespace zantiro::cli::terminal {

std::vector<std::string> start(int, char**) {
  // The program writes UTF-8; a console otherwise shows it as the OEM code page.
  ::SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  int count = 0;
  // argc and argv are ignored. Entry 0 of the wide list is the program's name, so the copy starts
  // at 1, and a failed split gives an empty list.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(text::wide_to_utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

int columns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE console = ::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (!::GetConsoleScreenBufferInfo(console, &info)) return 0;
  // The visible window's edges are inclusive, so Left 0 and Right 119 give 120 columns. A handle
  // that is not a console gives 0.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::string probe_folder(const std::filesystem::path& folder) {
  std::random_device seed;
  char name[40];
  // An eight-hex-digit random suffix; because of CREATE_NEW, an existing file with that name makes
  // the probe fail instead of being overwritten.
  std::snprintf(name, sizeof name, ".zantiro-write-check-%08x", static_cast<unsigned>(seed()));
  const std::filesystem::path probe = folder / name;
  // Delete-on-close removes the probe when its handle is closed, so no separate delete is needed.
  const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "cannot write in " + text::path_to_utf8(folder) + ": " + text::system_error_text(::GetLastError());
  }
  ::CloseHandle(file);
  return "";
}

}  // namespace zantiro::cli::terminal
