#include "text/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantiro::text {

namespace {

const std::filesystem::file_time_type kProgramStart = std::filesystem::file_time_type::clock::now();

constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6;  // mkstemp's XXXXXX

// "." + the target's name + ".tmp-": what every temporary file of it starts with.
std::string temporary_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + std::string(kTemporaryInfix);
}

bool mkstemp_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string reason(std::string_view what, const std::filesystem::path& path, int error_number) {
  std::string text(what);
  text += ' ';
  text += path.string();
  text += ": ";
  text += std::strerror(error_number);
  return text;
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

WriteResult write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  return write_file_atomically(
      target, [bytes](const std::function<void(std::string_view)>& put) { put(bytes); });
}

WriteResult write_file_atomically(
    const std::filesystem::path& target,
    const std::function<void(const std::function<void(std::string_view)>& put)>& produce) {
  return write_file_atomically_checked(
      target, [&produce](const std::function<void(std::string_view)>& put) {
        produce(put);
        return std::string();
      });
}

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

std::filesystem::file_time_type program_start_time() { return kProgramStart; }

int remove_stale_temporaries(const std::filesystem::path& target,
                             std::filesystem::file_time_type older_than) {
  namespace fs = std::filesystem;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = temporary_prefix(target);
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kTemporaryLetters || !name.starts_with(prefix) ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     mkstemp_letter)) {
      continue;
    }
    std::error_code status;
    if (!it->is_regular_file(status) || it->is_symlink(status)) continue;
    const fs::file_time_type modified = it->last_write_time(status);
    // File times come from the kernel's coarse clock, which may lag the
    // program's own by a tick: a file written just after the start must not
    // pass for one written before it.
    if (status || modified >= older_than - std::chrono::seconds(2)) continue;
    if (fs::remove(it->path(), status)) ++removed;
  }
  return removed;
}

}  // namespace zantiro::text
