// Body files on Windows: an open file cannot be removed there, so the file
// is made with FILE_FLAG_DELETE_ON_CLOSE and the system removes it when the
// last handle goes, a killed program included. The handle is kept as a C
// runtime descriptor, so the class is the same on both systems.

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "net/body_file.h"
#include "text/path_text.h"

namespace zantiro::net {
namespace {

// Bounds each piece handed to read's callback, as on POSIX.
constexpr std::size_t kPieceBytes = 64 * 1024;

// text::system_error_text turns the Windows error code into the readable reason.
text::Outcome fail(const std::string& what, DWORD code) { return {what + ": " + text::system_error_text(code)}; }

// The runtime descriptor only wraps the Windows handle. Every read and write goes through that
// handle with an explicit offset.
HANDLE native(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Splits a 64-bit position into two 32-bit halves. For 5 GiB (0x140000000), OffsetHigh is 1 and
// Offset is 0x40000000. The handle is not opened for overlapped I/O, so each call still waits, but
// at that position.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// Tries up to 100 random names. CREATE_NEW fails with ERROR_FILE_EXISTS when a name is taken, and
// only that failure leads to another try.
int open_unnamed(const std::filesystem::path& folder, std::string& error) {
  std::random_device seed;
  std::mt19937 generator(seed());
  std::uniform_int_distribution<unsigned> pick(0, 0xFFFFFF);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[16];
    // Six hex digits at most (0xFFFFFF) plus ".body-" and the NUL come to 13 bytes, inside the
    // 16-byte buffer.
    std::snprintf(name, sizeof name, ".body-%06x", pick(generator));
    const std::filesystem::path path = folder / name;
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      // Any error other than a taken name ends the attempts at once.
      error = fail("cannot create a file in " + text::path_to_utf8(folder), ::GetLastError()).error;
      return -1;
    }
    // On success the descriptor owns the handle. On failure the handle is closed here, so a
    // negative fd is returned with the reason set.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(handle);
      error = "cannot create a file in " + text::path_to_utf8(folder) + ": no descriptor left";
    }
    return fd;
  }
  // Reached only after 100 names in a row were already taken.
  error = "cannot create a file in " + text::path_to_utf8(folder) + ": every name is taken";
  return -1;
}

}  // namespace

BodyFile::Made BodyFile::create(const std::filesystem::path& folder) {
  Made made;
  const int fd = open_unnamed(folder, made.error);
  if (fd >= 0) made.file.emplace(BodyFile(fd));
  return made;
}

BodyFile::BodyFile(BodyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

BodyFile& BodyFile::operator=(BodyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

BodyFile::~BodyFile() {
  if (fd_ >= 0) ::_close(fd_);
}

// WriteFile takes a DWORD length, so each pass sends at most 1 GiB (1 << 30). A 3 GiB body needs
// three passes or more. The position always comes from size_.
text::Outcome BodyFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    OVERLAPPED where = at_offset(size_);
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(native(fd_), bytes.data(), chunk, &written, &where)) {
      return fail("cannot write a body to its file", ::GetLastError());
    }
    // written may be less than chunk; the loop sends what is left from the new end.
    size_ += written;
    bytes.remove_prefix(written);
  }
  return {};
}

// A failed ReadFile or a zero-byte read ends the loop, and the string is shrunk to the bytes read,
// as on POSIX.
std::string BodyFile::head(std::size_t count) const {
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, size_)), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    OVERLAPPED where = at_offset(got);
    DWORD n = 0;
    if (!::ReadFile(native(fd_), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, &where) || n == 0) {
      break;
    }
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

text::Outcome BodyFile::read(const std::function<void(std::string_view)>& piece) const {
  std::vector<char> buffer(kPieceBytes);
  std::uint64_t at = 0;
  while (at < size_) {
    // The buffer holds 64 KiB, so the amount always fits a DWORD.
    const auto want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), size_ - at));
    OVERLAPPED where = at_offset(at);
    DWORD n = 0;
    if (!::ReadFile(native(fd_), buffer.data(), want, &n, &where)) {
      return fail("cannot read a body back from its file", ::GetLastError());
    }
    // An end before size_ is reported as ERROR_HANDLE_EOF, since the recorded size says more bytes
    // exist.
    if (n == 0) return fail("cannot read a body back from its file", ERROR_HANDLE_EOF);
    piece(std::string_view(buffer.data(), n));
    at += n;
  }
  return {};
}

}  // namespace zantiro::net
