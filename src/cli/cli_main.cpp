#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/interrupt_watch.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  // From the first moment to the last, Ctrl-C and SIGTERM are the command's
  // to answer: a run stops and says so, and once the package is written its
  // status is the exit status, never a death by the signal.
  zantiro::cli::hold_interrupts_until_exit();
  // A reader that goes away (`| head`) must not end a run half way: writes to
  // the closed pipe fail instead, the stream stops printing, the run goes on.
  const std::vector<std::string> args = zantiro::cli::terminal::start(argc, argv);
  return zantiro::cli::run_cli(args, std::cout, std::cerr);
}
