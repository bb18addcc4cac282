#pragma once
// FailureList: the failure list of a data package, its one home. The list
// lies beside the package as "<folder>/<file name up to its first
// '.'>.failed.txt" and is an item-list file (store/item_list_file.h) with a
// comment line "# " + why before every row, so it imports as a plain list
// too. A completed run writes it (or removes it when nothing failed); a retry
// runs its rows again and appends what it collects to the package.
//
// Errors: failures are values, nothing throws. Plain functions without shared
// state; safe from any thread.

#include <filesystem>
#include <string>
#include <vector>

#include "model/run_summary.h"
#include "package/data_package_writer.h"
#include "text/atomic_file.h"

namespace zantiro::run {

// Why a retry of a package cannot run, in the order they are checked.
enum class RetryProblem {
  none,
  no_failed_list,          // no failure list beside the package (error: the read's)
  failed_list_unreadable,  // it cannot be read (error says why)
  failed_list_empty,       // it holds no row
  no_package,              // the package to append to is missing or unreadable (error says why)
};

// What a retry of a package runs and appends to, or why it cannot.
struct RetryCheck {
  RetryProblem problem = RetryProblem::none;
  std::filesystem::path package_path;       // the package's CSV file
  std::filesystem::path failed_list;        // the failure list beside it
  std::string error;                        // the file error behind the problem, or ""
  std::vector<model::FailedItem> failures;  // the items to retry (when ok)
  package::PackageContent package;          // the package as it stands (when ok)
  bool ok() const { return problem == RetryProblem::none; }
};

class FailureList {
 public:
  // The failure list of a package (a package file name without "." gains
  // ".csv" first, as a run's does): /a/out.csv -> /a/out.failed.txt.
  static std::filesystem::path path_for(const std::filesystem::path& package_path);

  struct Read {
    std::vector<model::FailedItem> failures;
    std::string error;  // why the file could not be read; failures are empty then
    bool ok() const { return error.empty(); }
  };
  // Its rows with the reasons (also the pictures-lost list, which has the
  // same form); a row without a reason line gets an empty reason.
  static Read read(const std::filesystem::path& path);
  // Written atomically over `path`.
  static text::WriteResult write(const std::filesystem::path& path,
                                 const std::vector<model::FailedItem>& failures);

  // Which items a retry of `package_path` runs: the rows of its failure list,
  // and the package they are appended to, read in full.
  static RetryCheck check_retry(const std::filesystem::path& package_path);
};

}  // namespace zantiro::run
