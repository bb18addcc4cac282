#pragma once
// `zantiro-cli list`: builds an item-list file from one or more addresses
// through the same add command the window uses, waiting for each crawl to
// end. Exit status 0 when the list file was written and every address gave
// items, 3 when it was written but some address gave none, 1 when no item was
// found (an existing file stays as it was) or it could not be written, 2 for
// wrong usage, 130 when Ctrl-C stopped it. Call from one thread; it starts
// and joins the crawl threads itself.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zantiro::cli {

int list_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
extern const std::string_view kListUsage;

}  // namespace zantiro::cli
