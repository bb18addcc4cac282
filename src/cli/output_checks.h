#pragma once
// The checks zantiro-cli makes on the paths it will write before any request
// goes out, so that a run never collects for minutes and then finds it cannot
// save. They look, create nothing and change nothing. Errors are returned as
// texts ("" when all is well); nothing throws. No state; any thread.

#include <filesystem>
#include <string>

namespace zantiro::cli {

// The CSV path a run writes for --out: a file name without "." gains ".csv",
// as the run itself does, so that the checks see the same path. An existing
// folder is returned as it is (a run refuses it; "adir.csv" beside it would
// put the pictures into it).
std::filesystem::path package_path_for(const std::filesystem::path& out);

// True when `a` and `b` name the same file: for existing files the same file
// on disk (links and relative forms included), otherwise the same path once
// made absolute and normal.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// "" when a file can be written at `path`: `path` is not a folder, no file
// stands where one of its folders should be, and the nearest existing folder
// accepts a new file (missing folders are created by whoever writes).
std::string check_writable_file(const std::filesystem::path& path);

// "" when `folder` is a folder or nothing is in its place, else the reason.
std::string check_folder_free(const std::filesystem::path& folder);

}  // namespace zantiro::cli
