#pragma once
// Runs zantiro-cli's main in-process and keeps what it printed, or starts a
// built program as a child process.

#include <chrono>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_app.h"
#include "common/child_process.h"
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
// `out`. started() on the result says whether it could be started.
inline testing::ChildProcess spawn_program(const std::filesystem::path& program,
                                           const std::vector<std::string>& args,
                                           const std::filesystem::path& out,
                                           const std::filesystem::path& err,
                                           const std::map<std::string, std::string>& environment = {}) {
  testing::ChildOptions options;
  options.args = args;
  options.environment = private_home(out.parent_path());
  for (const auto& [name, value] : environment) options.environment[name] = value;
  options.out = out;
  options.err = err;
  return testing::ChildProcess(program, options);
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
