#pragma once
// What the zantiro-cli commands share: one argument loop, the short usage
// that wrong usage prints, the --options and --server overrides of the
// session's folder choice, the folders as --help shows them, and the session
// start-up with its failure reported the same way by every command, naming
// the flag a file came from. Failures are values or texts on the error
// stream; nothing throws. Call from the command's own thread.

#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

namespace zantiro::cli {

struct AcceptedArguments {
  std::vector<std::string_view> valued;         // flags that take a value: --name V or --name=V
  bool positional = false;                      // bare words are operands, and "--" ends the flags
  std::vector<std::string_view> switches = {};  // flags without a value; "-q" is "--quiet"
};

struct Arguments {
  std::map<std::string, std::string, std::less<>> values;  // only flags that were given
  std::set<std::string, std::less<>> switches;             // switches that were given
  std::vector<std::string> positional;
  bool help = false;  // --help or -h

  // The flag's value, "" when it was not given.
  std::string value(std::string_view name) const;
  bool has(std::string_view name) const;
};

// "" when the arguments fit `accepted`, else what is wrong with them (an unknown
// flag, a flag without a value, an empty value, a flag given twice).
std::string parse_arguments(const std::vector<std::string>& args, const AcceptedArguments& accepted,
                            Arguments& parsed);

// --timeout: whole seconds, at least one; -1 when the text is not that.
int timeout_seconds(const std::string& text);

// "missing --a, --b" for the flags of `required` that were not given; "" when
// all were.
std::string missing_flags(const Arguments& arguments,
                          const std::vector<std::string_view>& required);

// Wrong usage in a few lines on `err`: "zantiro-cli COMMAND: PROBLEM", the
// command's synopsis (its usage text up to the first empty line) and
// "see `zantiro-cli --help`". Returns the usage exit status.
int usage_error(std::string_view command, std::string_view problem, std::string_view usage,
                std::ostream& err);

// The session's options with --options and --server applied. A flag that
// names no file is wrong usage: says "zantiro-cli COMMAND: --options PATH: no
// such file" on `err` and returns false.
bool session_options(std::string_view command, const Arguments& arguments,
                     session::SessionOptions& options, std::ostream& err);

// Chooses the folders and reads the endpoints and settings files; on failure
// says "zantiro-cli COMMAND: --server PATH: REASON" (or "the endpoints file
// PATH: REASON" for the folders' own choice) on `err` and returns false.
bool start_session(std::string_view command, const Arguments& arguments, session::Session& session,
                   std::ostream& err);
// The same start-up: "" when it succeeded, else the message (without the
// "zantiro-cli COMMAND: " in front).
std::string start_session_error(const Arguments& arguments, session::Session& session);

// The folders this program would use now (portable or XDG), for --help.
std::string folders_help_text();

}  // namespace zantiro::cli
