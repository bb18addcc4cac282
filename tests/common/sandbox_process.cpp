#include "common/sandbox_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/timing.h"

namespace zantiro::testing {

namespace {

#ifdef ZANTIRO_SANDBOX_BIN
constexpr const char* kSandboxBin = ZANTIRO_SANDBOX_BIN;
#else
constexpr const char* kSandboxBin = "zantiro-sandbox";
#endif

// Reads one line from fd within the deadline; "" when nothing came.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  char c = 0;
  while (line.size() < 4096) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    const auto n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

}  // namespace

SandboxProcess::SandboxProcess(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::vector<std::string> argv_text{kSandboxBin, "--port", "0"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(kSandboxBin, argv.data());
    std::perror("execv zantiro-sandbox");
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  const std::string line =
      read_line(out[0], static_cast<int>(scaled(std::chrono::seconds(20)).count()));
  ::close(out[0]);
  const std::string prefix = "listening on http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) {
    ADD_FAILURE() << "zantiro-sandbox did not start, first line: '" << line << "'";
    return;
  }
  port_ = std::stoi(line.substr(prefix.size()));
}

SandboxProcess::~SandboxProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      ::usleep(20000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
}

std::string SandboxProcess::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string SandboxProcess::base_url() const { return "http://" + host(); }

}  // namespace zantiro::testing
