#pragma once
// A built program started as a child process by a test, the same on POSIX
// (fork/exec, child_process_posix.cpp) and Windows (CreateProcessW,
// child_process_windows.cpp): its arguments, variables set over
// the inherited ones, its standard output into a file or a pipe this side
// reads line by line, its standard error into a file. A child still running
// when the object goes away is killed and waited for. For tests only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zantiro::testing {

struct ChildOptions {
  std::vector<std::string> args;  // after the program's own name
  std::map<std::string, std::string> environment;
  std::filesystem::path out;  // empty: a pipe that read_line() reads
  std::filesystem::path err;  // empty: the test's own standard error
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const std::filesystem::path& program, const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the program could not be started (why is in error()).
  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // One line of the piped standard output without its "\n", waiting up to
  // `limit` (not scaled); "" when none came whole.
  std::string read_line(std::chrono::milliseconds limit);
  // Closes this side of the standard output pipe.
  void close_output();

  // True when it has ended; its status is then in exit_status().
  bool ended();
  // The exit status once it ended; -2 when a signal ended it.
  int exit_status() const { return status_; }
  // The exit status when it ends within testing::scaled(limit); -1 when it
  // did not (it is then killed and waited for), -2 when a signal ended it.
  int wait_exit(std::chrono::milliseconds limit);

  // Ctrl-C: SIGINT, or on Windows Ctrl-Break to the child's own process
  // group (a program sees both through its console control handler).
  void interrupt();
  // SIGTERM; Windows has no such request, so the child is ended there.
  void terminate();
  // terminate(), then up to two seconds for it to end before kill().
  void stop();
  // Ends it at once, no handler running (SIGKILL, TerminateProcess), and
  // waits for it.
  void kill();

 private:
  // The platform's side: ends the child if it still runs and lets go of
  // its handles.
  void release() noexcept;
  // Up to `size` bytes of the piped output within `limit`: the count, or 0
  // when none came (time-out, end of output, failure).
  std::size_t read_output(char* buffer, std::size_t size, std::chrono::milliseconds limit);
  void reset() noexcept;

  bool started_ = false;
  bool ended_ = false;
  int status_ = -1;
  std::string error_;
  std::string pending_;  // read from the pipe past the last line
  bool killed_ = false;  // ended by kill() or terminate(), whatever its code says
  // pid or process HANDLE (and its id), and the pipe's reading end (fd or HANDLE).
  std::intptr_t process_ = -1;
  unsigned long process_id_ = 0;
  std::intptr_t output_ = -1;
};

}  // namespace zantiro::testing
