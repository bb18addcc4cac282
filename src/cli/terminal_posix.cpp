/*
 * POSIX side of the console helpers. start ignores SIGPIPE and takes argv as it is; columns asks
 * the terminal through ioctl; and probe_folder proves the folder is writable by creating and
 * removing a uniquely named file.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "text/path_text.h"

namespace zantiro::cli::terminal {

std::vector<std::string> start(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return std::vector<std::string>(argv + 1, argv + argc);
}

int columns(int fd) {
  winsize size{};
  // Gives 0 when the ioctl fails, for example when fd is a pipe or a file rather than a terminal.
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::string probe_folder(const std::filesystem::path& folder) {
  std::string name = (folder / ".zantiro-write-check-XXXXXX").string();
  // mkstemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the name.
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return "cannot write in " + text::path_to_utf8(folder) + ": " + std::strerror(errno);
  ::close(fd);
  ::unlink(pattern.data());
  return "";
}

}  // namespace zantiro::cli::terminal
