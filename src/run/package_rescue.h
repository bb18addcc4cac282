#pragma once
// Where the lines of a run go when its package cannot be written: a copy
// beside the picture folder ("<name>.rescue-<stamp>.csv"), or, when that
// folder cannot be written either, the same name in the user's data folder.
// So a full disk or a folder in the way never costs the collected items.
//
// Errors: never throws; a copy that cannot be written anywhere comes back
// with the reasons. Threads: no state; any thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "model/package_layout.h"
#include "package/data_package_writer.h"
#include "text/text_helpers.h"

namespace zantiro::run {

// The user's data folder for rescued packages: $XDG_DATA_HOME/zantiro, else
// $HOME/.local/share/zantiro; empty when neither variable is set.
std::filesystem::path default_data_folder();

// "<package name>.rescue-YYYYMMDD-HHMMSS.csv" for `csv_path` at `at`.
std::string rescue_file_name(const std::filesystem::path& csv_path, const text::LocalDateTime& at);

struct RescueResult {
  std::string error;           // why no copy could be written; empty on success
  std::filesystem::path path;  // where the package went; empty when nowhere

  bool ok() const { return error.empty(); }
};

// Writes the package (as write_data_package would) at the first place that
// takes it: beside the picture folder of `csv_path`, then in `data_folder`
// (created when missing; skipped when empty). An existing file of the chosen
// name is never replaced: a number is added instead.
RescueResult rescue_package(const std::filesystem::path& csv_path,
                            const std::filesystem::path& data_folder, model::PackageLayout layout,
                            const package::DataLines& data_lines);

}  // namespace zantiro::run
