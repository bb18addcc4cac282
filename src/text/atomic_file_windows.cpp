// Whole-file writes on Windows: a new file beside the target, flushed, then
// moved over it. A virus scanner or indexer may hold the target for a moment
// just after it changed, so the move is retried for a few seconds.

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include <windows.h>

#include "text/atomic_file.h"
#include "text/atomic_file_detail.h"
#include "text/path_text.h"

namespace zantiro::text {

namespace {

// The move over the target is retried for up to five seconds with 100 ms pauses, so about 50
// attempts at most.
constexpr auto kReplaceRetryFor = std::chrono::seconds(5);
constexpr auto kReplaceRetryPause = std::chrono::milliseconds(100);

std::string reason(std::string_view what, const std::filesystem::path& path, DWORD code) {
  return detail::failure(what, path, system_error_text(code));
}

// Closes the handle and, unless released, removes the temporary file.
class TempFileGuard {
 public:
  TempFileGuard(HANDLE handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  ~TempFileGuard() {
    close();
    // Runs on every early return, so a failed write or move leaves no temporary file behind.
    if (!released_) ::DeleteFileW(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  HANDLE handle() const { return handle_; }
  // Returns the error of a failed close, else 0.
  DWORD close() {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    const BOOL closed = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? 0 : ::GetLastError();
  }
  void release() { released_ = true; }
  const std::filesystem::path& path() const { return path_; }

 private:
  HANDLE handle_;
  std::filesystem::path path_;
  bool released_ = false;
};

// Closes the read handle on every return of read_file_bytes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Draws from the same letters is_temporary_letter accepts, so remove_stale_temporaries recognises
// these names too.
std::string random_letters(std::mt19937& generator) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string letters;
  for (std::size_t i = 0; i < detail::kTemporaryLetters; ++i) letters.push_back(kLetters[pick(generator)]);
  return letters;
}

// Codes taken to mean the target is briefly held open; any other move failure ends the retries at
// once.
bool held_by_another_program(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

}  // namespace

WriteResult write_file_atomically_checked(
    const std::filesystem::path& target,
    const std::function<std::string(const std::function<void(std::string_view)>& put)>& produce) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::random_device seed;
  std::mt19937 generator(seed());
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::filesystem::path temporary;
  // Up to 100 names are tried; only ERROR_FILE_EXISTS, a name already taken under CREATE_NEW,
  // leads to another try.
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder / path_from_utf8(detail::temporary_prefix(target) + random_letters(generator));
    // Share mode 0 keeps other programs from opening the temporary while it is written.
    handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  // GetLastError still holds the last CreateFileW failure here.
  if (handle == INVALID_HANDLE_VALUE) return {reason("cannot create", target, ::GetLastError())};
  TempFileGuard temp(handle, temporary);

  // After the first failed write the remaining pieces are skipped.
  DWORD write_error = 0;
  std::string source_error = produce([&](std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && write_error == 0) {
      // WriteFile takes a DWORD count, so a piece goes in chunks of at most 2^30 bytes: a 3 GiB
      // piece takes three calls.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(temp.handle(), data, chunk, &written, nullptr)) {
        write_error = ::GetLastError();
        break;
      }
      // A partial write advances by what was written and the rest goes in the next call.
      data += written;
      left -= written;
    }
  });
  // The source's reason is returned as it is, without the path prefix; the guard deletes the
  // temporary.
  if (!source_error.empty()) return {std::move(source_error)};
  if (write_error != 0) return {reason("cannot write", target, write_error)};
  if (!::FlushFileBuffers(temp.handle())) return {reason("cannot write", target, ::GetLastError())};
  // The handle is closed before the move, since the file was opened without sharing.
  if (const DWORD error = temp.close(); error != 0) return {reason("cannot write", target, error)};

  const auto give_up = std::chrono::steady_clock::now() + kReplaceRetryFor;
  for (;;) {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk.
    if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      break;
    }
    const DWORD error = ::GetLastError();
    // The deadline is checked only after a failed attempt, so one attempt always happens.
    if (!held_by_another_program(error) || std::chrono::steady_clock::now() >= give_up) {
      return {reason("cannot replace", target, error)};
    }
    std::this_thread::sleep_for(kReplaceRetryPause);
  }
  // Released only now, as the temporary has become the target.
  temp.release();
  return {};
}

ReadResult read_file_bytes(const std::filesystem::path& path) {
  ReadResult result;
  // Sharing read, write and delete lets other programs keep using or replacing the file while it
  // is read.
  const Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    result.error = reason("cannot open", path, ::GetLastError());
    return result;
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      // Bytes already read are dropped, so a failed result never carries partial content.
      result.bytes.clear();
      result.error = reason("cannot read", path, ::GetLastError());
      return result;
    }
    if (got == 0) break;
    result.bytes.append(buffer, got);
  }
  return result;
}

}  // namespace zantiro::text
