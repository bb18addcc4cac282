/*
 * Locates, reads and writes a package's failure list and decides whether a retry can run.
 * check_retry chains the others: it resolves the package file, derives the list's path with
 * path_for, reads the list, and reads the whole package only when the list has rows, so problems
 * are reported in the order the enum lists them.
 */
#include "run/failure_list.h"

#include <system_error>
#include <utility>

#include "run/run_journal.h"
#include "store/item_list_file.h"

namespace zantiro::run {

std::filesystem::path FailureList::path_for(const std::filesystem::path& package_path) {
  const std::filesystem::path package = package_file_path(package_path);
  const std::string name = package.filename().string();
  // The stem runs to the first '.', not the last: "b.2.csv" becomes "b.failed.txt".
  return package.parent_path() / (name.substr(0, name.find('.')) + ".failed.txt");
}

FailureList::Read FailureList::read(const std::filesystem::path& path) {
  Read result;
  const text::ReadResult content = text::read_file_bytes(path);
  result.error = content.error;
  if (content.ok()) result.failures = store::parse_failed_list(content.bytes);
  return result;
}

text::WriteResult FailureList::write(const std::filesystem::path& path,
                                     const std::vector<model::FailedItem>& failures) {
  return text::write_file_atomically(path, store::format_failed_list(failures));
}

RetryCheck FailureList::check_retry(const std::filesystem::path& package_path) {
  RetryCheck check;
  check.package_path = package_file_path(package_path);
  check.failed_list = path_for(check.package_path);
  Read listed = read(check.failed_list);
  if (!listed.ok()) {
    std::error_code missing;
    // The error_code overload keeps exists from throwing; when existence cannot be checked it
    // returns false, and the problem reads as no_failed_list.
    check.problem = std::filesystem::exists(check.failed_list, missing)
                        ? RetryProblem::failed_list_unreadable
                        : RetryProblem::no_failed_list;
    check.error = std::move(listed.error);
    return check;
  }
  if (listed.failures.empty()) {
    check.problem = RetryProblem::failed_list_empty;
    return check;
  }
  package::PackageRead existing = package::read_data_package(check.package_path);
  if (!existing.ok()) {
    check.problem = RetryProblem::no_package;
    check.error = std::move(existing.error);
    return check;
  }
  check.failures = std::move(listed.failures);
  check.package = std::move(existing.content);
  return check;
}

}  // namespace zantiro::run
