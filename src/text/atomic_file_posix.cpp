// Whole-file writes on POSIX: mkstemp beside the target, fsync, rename, and
// an fsync of the folder so the rename itself lasts.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/atomic_file.h"
#include "text/atomic_file_detail.h"
#include "text/path_text.h"

namespace zantiro::text {

namespace {

using detail::kTemporaryLetters;
using detail::temporary_prefix;

std::string reason(std::string_view what, const std::filesystem::path& path, int error_number) {
  return detail::failure(what, path, std::strerror(error_number));
}

// Read without umask(), which would change it for every thread for a moment.
mode_t current_umask() {
  const ReadResult status = read_file_bytes("/proc/self/status");
  const std::size_t at = status.bytes.find("\nUmask:");
  if (at != std::string::npos) {
    return static_cast<mode_t>(std::strtoul(status.bytes.c_str() + at + 7, nullptr, 8) & 0777);
  }
  return 022;
}

// Closes the descriptor and, unless released, removes the temporary file.
class TempFileGuard {
 public:
  TempFileGuard(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TempFileGuard() {
    close_fd();
    if (!released_) ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  int fd() const { return fd_; }
  // Returns the errno of a failed close, else 0.
  int close_fd() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  void release() { released_ = true; }

 private:
  int fd_;
  std::string path_;
  bool released_ = false;
};

}  // namespace

WriteResult write_file_atomically_checked(
    const std::filesystem::path& target,
    const std::function<std::string(const std::function<void(std::string_view)>& put)>& produce) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string pattern =
      (folder / (temporary_prefix(target) + std::string(kTemporaryLetters, 'X'))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {reason("cannot create", target, errno)};
  TempFileGuard temp(fd, name.data());

  // mkstemp creates 0600; the file keeps the permissions of the one it
  // replaces, or gets those of any new file the user writes.
  struct stat existing {};
  ::fchmod(fd, ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                      : (0666 & ~current_umask()));

  // After the first failed write the remaining pieces are skipped.
  int write_error = 0;
  std::string source_error = produce([&](std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && write_error == 0) {
      const ssize_t written = ::write(fd, data, left);
      if (written < 0) {
        if (errno != EINTR) write_error = errno;
        continue;
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  });
  if (!source_error.empty()) return {std::move(source_error)};
  if (write_error != 0) return {reason("cannot write", target, write_error)};
  if (::fsync(fd) != 0) return {reason("cannot write", target, errno)};
  if (const int error = temp.close_fd(); error != 0) return {reason("cannot write", target, error)};
  if (::rename(name.data(), target.c_str()) != 0) return {reason("cannot replace", target, errno)};
  temp.release();

  // Make the rename itself durable; a failure here does not undo the write.
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

ReadResult read_file_bytes(const std::filesystem::path& path) {
  ReadResult result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = reason("cannot open", path, errno);
    return result;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.bytes.clear();
      result.error = reason("cannot read", path, errno);
      return result;
    }
    if (got == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return result;
}

}  // namespace zantiro::text
