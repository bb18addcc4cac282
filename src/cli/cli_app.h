#pragma once
// zantiro-cli as a function: the program's main hands it the arguments (the
// program name left out) and its two streams, so tests run it in-process.
// `--version` prints the release. Subcommands live in a table (subcommands.h); each is a function
// of the same shape. Exit status: see subcommands.h. Threads: call from one
// thread; a subcommand may start and join its own.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zantiro::cli {

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What `zantiro-cli --version` prints (without the line end).
inline constexpr std::string_view kVersionLine = "zantiro-cli " ZANTIRO_VERSION;

// The text of `zantiro-cli --help`, with the folders chosen at the time of the call.
std::string cli_help_text();

}  // namespace zantiro::cli
