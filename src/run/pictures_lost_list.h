#pragma once
// The list of the items that lost pictures, beside a written package:
// "<folder>/<file name up to its first '.'>.pictures-lost.txt", an item-list
// file in the failure list's form (each row after a "# REASON" line naming
// every lost picture and why), so that a run of just those items can fetch
// their pictures again. Plain functions; errors are values; any thread, one
// package per caller at a time.

#include <filesystem>
#include <string>
#include <vector>

#include "model/run_summary.h"

namespace zantiro::run {

// /a/out.csv -> /a/out.pictures-lost.txt
std::filesystem::path pictures_lost_list_path(const std::filesystem::path& package_path);

struct PicturesLostSettled {
  std::string path;                    // the list written, "" when none is there now
  std::vector<std::string> log_lines;  // what was done, for the operation log
};

// After the package was written: writes `items` (in list order) as the list,
// after the entries of the list already there when `keep_old` (a retry adds
// to a package whose earlier items keep their losses), or removes an old list
// when no item lost a picture.
PicturesLostSettled settle_pictures_lost_list(const std::filesystem::path& package_path,
                                              const std::vector<model::FailedItem>& items,
                                              bool keep_old);

}  // namespace zantiro::run
