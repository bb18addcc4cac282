#pragma once
// Runs zantiro-cli's main in-process and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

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

}  // namespace zantiro::cli
