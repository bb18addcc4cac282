/*
 * Starts the child with CreateProcessW in a new process group. The command line is quoted the way
 * the C runtime parses it back, and the environment is a UTF-16 block. The child's standard
 * handles are NUL for input, a pipe or file for output, and a file or an inheritable copy of this
 * process's standard error. Handles are made inheritable only while the `starting` mutex is held.
 * Reading polls the pipe with PeekNamedPipe. Every exit code is recorded, except that a child
 * ended by terminate() or kill() gets -2.
 */
#include "common/child_process.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <thread>
#include <utility>

#include "common/timing.h"

namespace zantiro::testing {

namespace {

// Handles made inheritable for one child must not leak into another started
// at the same moment from another thread.
std::mutex starting;

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures how many wide characters the conversion needs.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  // An argument with none of space, tab, newline, vertical tab or quote goes in bare; an empty one
  // becomes "".
  if (!line.empty()) line.push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line.push_back(arg[i]);
  }
  line.push_back(L'"');
}

// Windows variable names ignore case, so PATH and Path match here.
bool same_name(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// This process's variables with `overrides` set over them, as the block
// CreateProcessW takes.
std::wstring environment_block(const std::map<std::string, std::string>& overrides) {
  std::vector<std::pair<std::wstring, std::wstring>> given;
  for (const auto& [name, value] : overrides) given.emplace_back(wide(name), wide(value));
  std::wstring block;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text = entry;
      // Names of drive folders ("=C:") start with "="; keep them.
      const auto equals = text.find(L'=', 1);
      const std::wstring name = text.substr(0, equals);
      bool overridden = false;
      for (const auto& g : given) overridden = overridden || same_name(g.first, name);
      // An inherited entry dropped here is replaced by the given one appended below.
      if (!overridden) block += text + L'\0';
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : given) block += name + L'=' + value + L'\0';
  // Each entry ends in one NUL, and the whole block ends in a second one.
  block.push_back(L'\0');
  return block;
}

// An inheritable handle to write to the file (made empty), or nullptr.
HANDLE inheritable_file(const std::filesystem::path& path) {
  // CREATE_ALWAYS empties an existing file; the TRUE in SECURITY_ATTRIBUTES makes the handle
  // inheritable.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// The result is an inheritable duplicate that can be handed to the child as standard error, or
// nullptr when there is no handle or duplication fails.
HANDLE inheritable_copy(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// The parent's copies close when the constructor returns; the child keeps the copies it inherited.
struct HandleCloser {
  HANDLE h = nullptr;
  ~HandleCloser() {
    if (h != nullptr) ::CloseHandle(h);
  }
};

std::string last_error(const char* what) {
  return std::string(what) + ": error " + std::to_string(::GetLastError());
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const ChildOptions& options) {
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& arg : options.args) append_quoted(line, wide(arg));
  std::wstring environment = environment_block(options.environment);

  // The lock is held through CreateProcessW, so no other child inherits these handles.
  std::lock_guard lock(starting);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HandleCloser input{::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr)};
  HandleCloser out, err;
  if (options.out.empty()) {
    HANDLE read_end = nullptr;
    if (!::CreatePipe(&read_end, &out.h, &inherit, 0)) {
      error_ = last_error("CreatePipe");
      return;
    }
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    output_ = reinterpret_cast<std::intptr_t>(read_end);
  } else {
    out.h = inheritable_file(options.out);
  }
  err.h = options.err.empty() ? inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE))
                              : inheritable_file(options.err);
  // A missing standard error handle is allowed and passed as nullptr; only standard output must
  // exist.
  if (out.h == nullptr) {
    error_ = last_error("standard output");
    close_output();
    return;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.h == INVALID_HANDLE_VALUE ? nullptr : input.h;
  startup.hStdOutput = out.h;
  startup.hStdError = err.h;
  PROCESS_INFORMATION info{};
  // CREATE_NEW_PROCESS_GROUP lets interrupt() send Ctrl-Break to the child's group alone.
  // CREATE_UNICODE_ENVIRONMENT matches the wide block.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
                        nullptr, &startup, &info)) {
    error_ = last_error("CreateProcessW");
    close_output();
    return;
  }
  ::CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  process_id_ = info.dwProcessId;
  started_ = true;
}

void ChildProcess::release() noexcept {
  kill();
  close_output();
  if (process_ != -1) ::CloseHandle(handle_of(std::exchange(process_, -1)));
}

// Anonymous pipes have no wait with a time-out: peek, then sleep a little.
std::size_t ChildProcess::read_output(char* buffer, std::size_t size,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  DWORD available = 0;
  for (;;) {
    // PeekNamedPipe fails once no writer is left.
    if (!::PeekNamedPipe(handle_of(output_), nullptr, 0, nullptr, &available, nullptr))
      return 0;  // the child closed its end
    // The pipe is checked every 5 ms until data arrives or the deadline passes.
    if (available > 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  DWORD n = 0;
  // At most what is available is read, so ReadFile does not block.
  if (available == 0 ||
      !::ReadFile(handle_of(output_), buffer,
                  static_cast<DWORD>(std::min<std::size_t>(available, size)), &n, nullptr))
    return 0;
  return n;
}

void ChildProcess::close_output() {
  if (output_ != -1) ::CloseHandle(handle_of(std::exchange(output_, -1)));
}

bool ChildProcess::ended() {
  if (!started_ || ended_) return ended_;
  if (::WaitForSingleObject(handle_of(process_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  ::GetExitCodeProcess(handle_of(process_), &code);
  ended_ = true;
  // killed_ makes a child ended by TerminateProcess report -2, even though its exit code is 1.
  status_ = killed_ ? -2 : static_cast<int>(code);
  return true;
}

void ChildProcess::interrupt() {
  // The child's process id is also its process group id, thanks to CREATE_NEW_PROCESS_GROUP.
  if (started_ && !ended_) ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_id_);
}

void ChildProcess::terminate() {
  if (!started_ || ended_) return;
  killed_ = true;
  ::TerminateProcess(handle_of(process_), 1);
}

void ChildProcess::stop() {
  terminate();
  // Unlike POSIX, there is no two-second grace: kill() waits until the child has ended.
  kill();
}

void ChildProcess::kill() {
  if (!started_ || ended_) return;
  killed_ = true;
  ::TerminateProcess(handle_of(process_), 1);
  ::WaitForSingleObject(handle_of(process_), INFINITE);
  // ended() records the status now that the wait is over.
  ended();
}

}  // namespace zantiro::testing
