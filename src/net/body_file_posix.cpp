/*
 * Keeps an answer's body in a file that has no name, using POSIX calls. The file is made with
 * O_TMPFILE where that works; otherwise a named file is made and unlinked at once. Every write and
 * read gives its own offset (pwrite, pread), so the descriptor's shared file position is never
 * used. size_ is the only record of the length: append moves it forward, and head and read never
 * read past it. A move hands the descriptor over and leaves -1 behind, so only one object ever
 * closes it.
 */
#include "net/body_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "text/path_text.h"

namespace zantiro::net {
namespace {

// Each call to the piece callback gets at most 64 KiB, and read allocates this buffer once per
// call.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Only the error text is set here; the successful paths return a default Outcome instead.
text::Outcome fail(const std::string& what, int error_number) {
  return {what + ": " + std::strerror(error_number)};
}

// An unnamed file where the file system offers them, else a named one that
// is removed at once: either way nothing outlives the descriptor.
int open_unnamed(const std::filesystem::path& folder, std::string& error) {
#ifdef O_TMPFILE
  // If the file system or kernel refuses O_TMPFILE, the call fails and the named fallback below is
  // used.
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
#endif
  const std::string pattern = (folder / ".body-XXXXXX").string();
  // mkostemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = fail("cannot create a file in " + text::path_to_utf8(folder), errno).error;
    return -1;
  }
  ::unlink(name.data());
  return fd;
}

}  // namespace

BodyFile::Made BodyFile::create(const std::filesystem::path& folder) {
  Made made;
  // made.error is filled only when no descriptor comes back, so a Made holds either a file or a
  // reason.
  const int fd = open_unnamed(folder, made.error);
  if (fd >= 0) made.file.emplace(BodyFile(fd));
  return made;
}

BodyFile::BodyFile(BodyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

// The self-move check keeps the object from closing the descriptor it is about to take.
BodyFile& BodyFile::operator=(BodyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

BodyFile::~BodyFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Writes at size_ rather than the file position. A short write moves size_ forward and loops for
// the rest: a 100 000-byte body whose first write takes 65 536 bytes sends the last 34 464 on the
// next pass. EINTR is retried; after any other error, size_ still counts the bytes already
// written.
text::Outcome BodyFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write a body to its file", errno);
    }
    size_ += static_cast<std::uint64_t>(written);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The buffer is sized to min(count, size_), so asking for 16 bytes of a 10-byte body reads at most
// 10. An error or an early end stops the loop, and the string is shrunk to what arrived.
std::string BodyFile::head(std::size_t count) const {
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, size_)), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

text::Outcome BodyFile::read(const std::function<void(std::string_view)>& piece) const {
  std::vector<char> buffer(kPieceBytes);
  std::uint64_t at = 0;
  while (at < size_) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - at));
    const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read a body back from its file", errno);
    // Reaching the end before size_ counts as a failure, because size_ says the bytes were
    // written. Pieces already handed to the callback are not taken back.
    if (n == 0) return fail("cannot read a body back from its file", EIO);
    piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace zantiro::net
