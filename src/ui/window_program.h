#pragma once
// The window program as a whole: its command line
//   zantiro [--options FILE] [--server FILE] [--shop URL] [--help] [--version]
// and its life from the single-instance check to the end of the event loop.
// src/app's main is a thin caller; tests run the same path in one process.
// Errors: wrong usage is an exit status of 2 with a usage line on the error
// stream; a second start ends with 0 after asking the first for its window;
// the start's own outcomes are those of AppStart. Threads: window thread, with
// a QApplication made.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "session/session.h"

namespace zantiro::ui {

class AppStart;
class MainWindow;

struct ProgramArguments {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  std::string options_file;  // --options
  std::string server_file;   // --server
  std::string shop_address;  // --shop
  std::string error;         // what was wrong, for usage_error
};

// `args` without the program name; "--flag VALUE" and "--flag=VALUE" alike.
ProgramArguments parse_program_arguments(const std::vector<std::string>& args);

// Help, version and wrong usage are answered here; nullopt means "run".
std::optional<int> answer_without_window(const ProgramArguments& arguments, std::ostream& out,
                                         std::ostream& err);

struct ProgramHooks {
  // Before the start begins (the screenshot hooks attach here).
  std::function<void(AppStart&, session::Session&)> starting;
  // Options the command line does not reach (tests: short time-outs).
  std::function<void(session::SessionOptions&)> adjust_options;
};

// Runs the program for `arguments` (action run) and returns its exit status.
int run_window_program(const ProgramArguments& arguments, const ProgramHooks& hooks = {});

}  // namespace zantiro::ui
