#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  // A reader that goes away (`| head`) must not end a run half way: writes to
  // the closed pipe fail instead, the stream stops printing, the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return zantiro::cli::run_cli(args, std::cout, std::cerr);
}
