#pragma once
// The subcommands of zantiro-cli. Each takes the arguments after its own
// name and the two output streams and returns the exit status (0 success,
// 1 failure, 2 wrong usage, 3 done with some parts failed, 130 stopped by
// Ctrl-C). To add one, declare it here and add a row to the table in
// cli_app.cpp.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zantiro::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// The result was written, but some items failed or some pictures were lost.
inline constexpr int kExitIncomplete = 3;
// Ctrl-C stopped the work (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;

using SubcommandFunction = int (*)(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err);

struct Subcommand {
  std::string_view name;
  std::string_view summary;  // one line for the overview
  std::string_view usage;    // the subcommand's own help text
  SubcommandFunction run;
};

// `zantiro-cli run`: a collection run into a data package (run_command.cpp).
int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
extern const std::string_view kRunUsage;

// `zantiro-cli settings`: shows or changes the settings file (settings_command.cpp).
int settings_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
extern const std::string_view kSettingsUsage;

}  // namespace zantiro::cli
