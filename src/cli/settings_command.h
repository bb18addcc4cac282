#pragma once
// `zantiro-cli settings`: shows the settings file, or changes keys of it,
// without a GBK editor. The keys, their checks and the file handling are the
// store's (store/settings_keys.h), the same the window saves with. Exit
// status 0 when shown or written, 1 when the file cannot be read or written,
// 2 for wrong usage (an unknown key or a refused value included; the file is
// then untouched). Call from one thread.

#include <iosfwd>
#include <string>
#include <vector>

namespace zantiro::cli {

// The key list of --help: one line a key with its meaning and what it takes.
std::string settings_keys_help_text();

}  // namespace zantiro::cli
