/*
 * Writes a run's package somewhere else when its normal place fails. rescue_file_name builds one
 * name from the picture folder's name and a local time stamp, and free_name turns it into a path
 * that is not yet taken. rescue_package tries the folder that holds the picture folder first and
 * the data folder second. Each failed attempt adds "path: reason" to the error, joined with "; ",
 * and a later success clears it, so the error is non-empty only when neither place took the
 * package.
 */
#include "run/package_rescue.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "package/data_package_writer.h"

namespace zantiro::run {

namespace {

// `folder`/`name`, or with "-2", "-3", ... before ".csv" when taken.
std::filesystem::path free_name(const std::filesystem::path& folder, const std::string& name) {
  // The name is expected to end in ".csv", as rescue_file_name always makes it; stem is everything
  // before those four characters.
  const std::string stem = name.substr(0, name.size() - 4);  // without ".csv"
  std::filesystem::path candidate = folder / name;
  std::error_code ignored;
  // A check that fails counts as free, since exists with an error code returns false. Example:
  // shop.rescue-X.csv taken gives shop.rescue-X-2.csv, then -3 if that is taken too.
  for (int n = 2; std::filesystem::exists(candidate, ignored) && n < 1000; ++n) {
    candidate = folder / (stem + "-" + std::to_string(n) + ".csv");
  }
  return candidate;
}

}  // namespace

std::filesystem::path default_data_folder() {
  // XDG_DATA_HOME wins over HOME; a variable set to an empty value counts as unset.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    return std::filesystem::path(data) / "zantiro";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "zantiro";
  }
  // An empty path makes rescue_package skip its second place.
  return {};
}

std::string rescue_file_name(const std::filesystem::path& csv_path, const text::LocalDateTime& at) {
  char stamp[32];
  // Every field is zero-padded to a fixed width, so the stamps of rescue files sort in time order.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", at.year, at.month, at.day,
                at.hour, at.minute, at.second);
  // The base is the picture folder's name, not the CSV's, so every package that shares a picture
  // folder gets rescue files with the same base name.
  return package::image_folder_for(csv_path).filename().string() + ".rescue-" + stamp + ".csv";
}

RescueResult rescue_package(const std::filesystem::path& csv_path,
                            const std::filesystem::path& data_folder, model::PackageLayout layout,
                            const package::DataLines& data_lines) {
  // The time is read once, so both places try the same name.
  const std::string name = rescue_file_name(csv_path, text::local_now());
  RescueResult result;
  // Returns true and clears the errors of earlier attempts on success; otherwise appends this
  // place's reason and returns false.
  const auto attempt = [&](const std::filesystem::path& folder) {
    const std::filesystem::path path = free_name(folder, name);
    const auto written = package::write_data_package(path, layout, data_lines);
    if (written.ok()) {
      result.path = path;
      result.error.clear();
      return true;
    }
    if (!result.error.empty()) result.error += "; ";
    result.error += path.string() + ": " + written.error;
    return false;
  };
  // The first place is the folder that holds the picture folder, normally the CSV's own folder.
  if (attempt(package::image_folder_for(csv_path).parent_path())) return result;
  if (data_folder.empty()) return result;
  std::error_code ignored;
  // A failure to create the folder is ignored here; the write attempt that follows reports it.
  std::filesystem::create_directories(data_folder, ignored);
  attempt(data_folder);
  return result;
}

}  // namespace zantiro::run
