/*
 * Starts the child with fork and execve, after building argv and the environment in the parent.
 * Standard output goes to a pipe or a truncated file, and standard error to a file or the
 * inherited one. ended() polls with waitpid WNOHANG, and kill() sends SIGKILL and reaps the child.
 * Both store WEXITSTATUS, or -2 when a signal ended it.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "common/timing.h"

extern char** environ;

namespace zantiro::testing {

namespace {

pid_t pid_of(std::intptr_t process) { return static_cast<pid_t>(process); }

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const ChildOptions& options) {
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Built before the fork: the child of a threaded process may only exec.
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An inherited variable whose name is also in options.environment is dropped, and the given
    // value is appended below instead.
    if (options.environment.count(text.substr(0, text.find('='))) == 0) env_text.push_back(text);
  }
  for (const auto& [name, value] : options.environment) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of other children; the child's stdout copy made by dup2 has no
  // such flag, so it survives the exec.
  if (options.out.empty() && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const int out_fd =
      options.out.empty() ? pipe_fds[1]
                          : ::open(options.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd =
      options.err.empty()
          ? -1
          : ::open(options.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_fd, STDOUT_FILENO);
    if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
    ::execve(argv_text[0].c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // errno is saved right after fork, before the close calls below can change it.
  const int fork_error = errno;
  // The parent closes its write ends; otherwise the pipe would never report end of output once the
  // child exits.
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  output_ = pipe_fds[0];
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(fork_error);
    close_output();
    return;
  }
  process_ = pid;
  started_ = true;
}

void ChildProcess::release() noexcept {
  kill();
  close_output();
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size,
                                      std::chrono::milliseconds limit) {
  pollfd p{static_cast<int>(output_), POLLIN, 0};
  int r;
  do {
    // A signal interruption retries the poll with the full limit again.
    r = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (r < 0 && errno == EINTR);
  // A time-out or a poll error gives 0, the same as end of output.
  if (r <= 0) return 0;
  const auto n = ::read(static_cast<int>(output_), buffer, size);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void ChildProcess::close_output() {
  if (output_ >= 0) ::close(static_cast<int>(std::exchange(output_, -1)));
}

bool ChildProcess::ended() {
  if (!started_ || ended_) return ended_;
  int raw = 0;
  // waitpid returns the pid only once the child has ended, and 0 while it still runs.
  if (::waitpid(pid_of(process_), &raw, WNOHANG) != pid_of(process_)) return false;
  ended_ = true;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -2;
  return true;
}

void ChildProcess::interrupt() {
  if (started_ && !ended_) ::kill(pid_of(process_), SIGINT);
}

void ChildProcess::terminate() {
  if (started_ && !ended_) ::kill(pid_of(process_), SIGTERM);
}

void ChildProcess::stop() {
  terminate();
  // The wait is at most 100 × 20 ms = 2 s before kill(), which does nothing if the child already
  // ended.
  for (int i = 0; i < 100 && started_ && !ended(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill();
}

void ChildProcess::kill() {
  if (!started_ || ended_) return;
  ::kill(pid_of(process_), SIGKILL);
  int raw = 0;
  ::waitpid(pid_of(process_), &raw, 0);
  ended_ = true;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -2;
}

}  // namespace zantiro::testing
