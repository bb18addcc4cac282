/*
 * Gives the journal its POSIX file access: open an existing journal cut to a known size for
 * appending, append whole records, read the folder's file clock and convert times to local time.
 * Errors come back as text naming the action, the path and strerror's reason.
 */
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/journal_file.h"
#include "text/path_text.h"

namespace zantiro::run::detail {

namespace {

std::string errno_text(std::string_view what, const std::filesystem::path& path, int error_number) {
  return std::string(what) + " " + text::path_to_utf8(path) + ": " + std::strerror(error_number);
}

}  // namespace

int open_journal(const std::filesystem::path& path, std::uint64_t whole_size, std::string& error) {
  // Without O_CREAT a missing journal fails; ftruncate drops bytes past whole_size, and O_APPEND
  // puts every later write at the new end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(whole_size)) != 0) {
    error = errno_text("cannot open", path, errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

void close_journal(int fd) { ::close(fd); }

std::string append_to_journal(int fd, const std::filesystem::path& path, std::string_view bytes) {
  struct stat status {};
  // The size before writing is where a failed append is cut back to.
  if (::fstat(fd, &status) != 0) return errno_text("cannot write", path, errno);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A zero-byte write sets no errno, so it is reported as a full device.
      const int error_number = written < 0 ? errno : ENOSPC;
      if (::ftruncate(fd, status.st_size) != 0) {
        // Nothing more to do: the reader stops at the torn record.
      }
      return errno_text("cannot write", path, error_number);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool probe_file_time(const std::filesystem::path& folder, std::int64_t& ns) {
  std::string probe = (folder / ".zantiro-start-XXXXXX").string();
  // mkstemp replaces the X's with a unique name and creates the file, which is removed right
  // after.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  struct stat status {};
  const bool stated = ::fstat(fd, &status) == 0;
  ::close(fd);
  ::unlink(probe.c_str());
  if (stated) ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  return stated;
}

std::tm local_time(std::time_t seconds) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

}  // namespace zantiro::run::detail
