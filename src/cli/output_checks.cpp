/*
 * Checks the paths a command will write before any request goes out, using std::filesystem with
 * error codes so that nothing throws; each check returns "" or a reason. same_file compares the
 * real files when both exist and compares normalised absolute paths otherwise. check_writable_file
 * climbs to the nearest existing folder and passes it to terminal::probe_folder.
 */
#include "cli/output_checks.h"

#include <system_error>

#include "cli/terminal.h"
#include "text/path_text.h"

namespace zantiro::cli {

namespace fs = std::filesystem;

namespace {

fs::path normal_absolute(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::weakly_canonical(fs::absolute(path, error), error);
  // On any error the original path, normalised but possibly still relative, is compared instead.
  return error ? path.lexically_normal() : absolute;
}

}  // namespace

fs::path package_path_for(const fs::path& out) {
  fs::path path = out;
  // An existing folder stays as named, for the checks to refuse it by that name.
  std::error_code error;
  if (fs::is_directory(path, error)) return path;
  // Only the file name is tested: "out" becomes "out.csv", while "data.txt" is kept as it is.
  if (path.has_filename() && text::path_to_utf8(path.filename()).find('.') == std::string::npos) {
    path += ".csv";
  }
  return path;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) {
    const bool same = fs::equivalent(a, b, error);
    if (!error) return same;
  }
  return normal_absolute(a) == normal_absolute(b);
}

std::string check_writable_file(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return text::path_to_utf8(path) + " is a folder";
  fs::path folder = fs::absolute(path, error).parent_path();
  while (!folder.empty() && !fs::exists(folder, error)) {
    // Stops at the root, whose parent is itself, so the walk always ends.
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  if (!fs::is_directory(folder, error)) return text::path_to_utf8(folder) + " is a file, not a folder";
  return terminal::probe_folder(folder);
}

std::string check_folder_free(const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  // A status error counts as nothing being in the way.
  if (!fs::exists(status) || fs::is_directory(status)) return "";
  return "a file is in the way of the folder " + text::path_to_utf8(folder);
}

}  // namespace zantiro::cli
