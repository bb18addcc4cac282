// Placeholder so zantiro-cli links while the settings command is being
// written; its owner replaces this whole file.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/subcommands.h"

namespace zantiro::cli {

const std::string_view kSettingsUsage = "zantiro-cli settings [--options options.ini] show\n";

int settings_command(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << "zantiro-cli settings: not available in this build\n";
  return kExitFailed;
}

}  // namespace zantiro::cli
