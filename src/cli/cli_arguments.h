#pragma once
// What the zantiro-cli commands share: one argument loop, the --options and
// --server overrides of the session's folder choice, the folders as --help
// shows them, and the session start-up with its failure reported the same way
// by every command. Failures are values or texts on the error stream; nothing
// throws. Call from the command's own thread.

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

namespace zantiro::cli {

struct AcceptedArguments {
  std::vector<std::string_view> valued;  // flags that take a value: --name V or --name=V
  bool positional = false;               // bare words are operands, and "--" ends the flags
};

struct Arguments {
  std::map<std::string, std::string, std::less<>> values;  // only flags that were given
  std::vector<std::string> positional;
  bool help = false;  // --help or -h

  // The flag's value, "" when it was not given.
  std::string value(std::string_view name) const;
};

// "" when the arguments fit `accepted`, else what is wrong with them (an unknown
// flag, a flag without a value, an empty value).
std::string parse_arguments(const std::vector<std::string>& args, const AcceptedArguments& accepted,
                            Arguments& parsed);

// The session's options with --options and --server applied. A flag that
// names no file is wrong usage: says so on `err` as "zantiro-cli COMMAND: the
// settings file PATH does not exist" and returns false.
bool session_options(std::string_view command, const Arguments& arguments,
                     session::SessionOptions& options, std::ostream& err);

// Chooses the folders and reads the endpoints and settings files; on failure
// says "zantiro-cli COMMAND: cannot read FILE: REASON" on `err` and returns false.
bool start_session(std::string_view command, session::Session& session, std::ostream& err);

// The folders this program would use now (portable or XDG), for --help.
std::string folders_help_text();

}  // namespace zantiro::cli
