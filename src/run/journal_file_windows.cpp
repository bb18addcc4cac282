// The journal on Windows: a handle shared for deleting, since a journal
// removes its own file while it still holds it open, kept as a C runtime
// descriptor so the journal class is the same on both systems.

#include <algorithm>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "run/journal_file.h"
#include "text/path_text.h"

namespace zantiro::run::detail {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, DWORD code) {
  return std::string(what) + " " + text::path_to_utf8(path) + ": " + text::system_error_text(code);
}

HANDLE native(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool cut_to(HANDLE file, std::uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

// FILETIME counts 100 ns steps since 1601.
std::int64_t unix_ns(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
}

}  // namespace

int open_journal(const std::filesystem::path& path, std::uint64_t whole_size, std::string& error) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !cut_to(file, whole_size)) {
    error = failure("cannot open", path, ::GetLastError());
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    error = "cannot open " + text::path_to_utf8(path) + ": no descriptor left";
  }
  return fd;
}

void close_journal(int fd) { ::_close(fd); }

std::string append_to_journal(int fd, const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE file = native(fd);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) return failure("cannot write", path, ::GetLastError());
  LARGE_INTEGER end{};
  end.QuadPart = size.QuadPart;
  if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) return failure("cannot write", path, ::GetLastError());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
    if (!::WriteFile(file, rest.data(), chunk, &written, nullptr) || written == 0) {
      const DWORD code = written == 0 && ::GetLastError() == 0 ? ERROR_DISK_FULL : ::GetLastError();
      // The reader stops at a torn record if this fails too.
      cut_to(file, static_cast<std::uint64_t>(size.QuadPart));
      return failure("cannot write", path, code);
    }
    rest.remove_prefix(written);
  }
  return {};
}

bool probe_file_time(const std::filesystem::path& folder, std::int64_t& ns) {
  std::random_device seed;
  char name[32];
  std::snprintf(name, sizeof name, ".zantiro-start-%08x", static_cast<unsigned>(seed()));
  const std::filesystem::path probe = folder / name;
  const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME written{};
  const bool got = ::GetFileTime(file, nullptr, nullptr, &written);
  ::CloseHandle(file);
  if (got) ns = unix_ns(written);
  return got;
}

std::tm local_time(std::time_t seconds) {
  std::tm local{};
  ::localtime_s(&local, &seconds);
  return local;
}

}  // namespace zantiro::run::detail
