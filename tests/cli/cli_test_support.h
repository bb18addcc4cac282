#pragma once
// Runs zantiro-cli's main in-process and keeps what it printed, or starts a
// built program as a child process.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_app.h"
#include "common/timing.h"

namespace zantiro::cli {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline CliResult run_in_process(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CliResult result;
  result.status = run_cli(args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// HOME and the XDG folders inside `dir`, so that a program started with them
// keeps its settings, journals and packages there.
inline std::map<std::string, std::string> private_home(const std::filesystem::path& dir) {
  return {{"HOME", (dir / "home").string()},
          {"XDG_CONFIG_HOME", (dir / "home" / ".config").string()},
          {"XDG_CACHE_HOME", (dir / "home" / ".cache").string()},
          {"XDG_DATA_HOME", (dir / "home" / ".local" / "share").string()}};
}

// Starts `program` with `args`, its standard output and error in the files
// `out` and `err`, and the variables in `environment` set over the inherited
// ones; HOME and the XDG folders it does not name are private ones beside
// `out`. Returns the pid (-1 when it could not fork).
inline pid_t spawn_program(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const std::filesystem::path& out,
                           const std::filesystem::path& err,
                           const std::map<std::string, std::string>& environment = {}) {
  std::map<std::string, std::string> variables = private_home(out.parent_path());
  for (const auto& [name, value] : environment) variables[name] = value;
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Built before the fork: the child of a threaded process may only exec.
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (variables.count(text.substr(0, text.find('='))) == 0) env_text.push_back(text);
  }
  for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::execve(argv_text[0].c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status of a child within testing::scaled(limit); -1 when it did
// not end (it is then killed), -2 when a signal ended it.
inline int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  int status = -1;
  const bool ended = testing::wait_until(
      [&] {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -2;
        return true;
      },
      limit);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return status;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of a command's output after the two that open every log and
// name the folders in use ("…目录：配置文件 …，服务器配置 …", "…工作文件目录 …");
// a failure when they are not there.
inline std::vector<std::string> lines_after_folders(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const bool head = lines.size() >= 2 && lines[0].find("目录：配置文件 ") != std::string::npos &&
                    lines[1].find("工作文件目录 ") != std::string::npos;
  EXPECT_TRUE(head) << out;
  if (head) lines.erase(lines.begin(), lines.begin() + 2);
  return lines;
}

}  // namespace zantiro::cli
