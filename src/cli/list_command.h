#pragma once
// `zantiro-cli list`: builds an item-list file from one or more addresses
// through the same add command the window uses, waiting for each crawl to
// end. Exit status 0 when the list file was written (even empty), 1 when it
// could not be, 2 for wrong usage. Call from one thread; it starts and joins
// the crawl threads itself.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zantiro::cli {

int list_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
extern const std::string_view kListUsage;

}  // namespace zantiro::cli
