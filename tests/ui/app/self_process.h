#pragma once
// Runs this test program again as a child process with one test selected and
// some variables added to its environment, for tests that need a process of
// their own (one that exits or dies mid-way). Everything the child needs is
// built before fork(), so the child only calls execve. For tests only.

#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

extern char** environ;

namespace zantiro::testing {

// Starts the child; -1 when fork failed. `variables` are "NAME=VALUE" and go
// before the inherited ones, so they win.
inline pid_t start_self(const std::string& gtest_filter,
                        const std::vector<std::string>& variables) {
  std::vector<std::string> argv_text{"/proc/self/exe", "--gtest_filter=" + gtest_filter};
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> variable_text = variables;
  std::vector<char*> envp;
  for (std::string& variable : variable_text) envp.push_back(variable.data());
  for (char** inherited = environ; *inherited != nullptr; ++inherited) envp.push_back(*inherited);
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return child;
}

}  // namespace zantiro::testing
