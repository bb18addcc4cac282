#pragma once
// The Taobao Assistant data package: one data line per item (4.x layout, 46
// columns, or 5.x, 44 columns), the header of the same layout, and the GBK
// CSV file written atomically. Lines carry the quote placeholder "|*|" where
// the file needs a double quote; write_data_package turns it into quotes.
//
// So that the placeholder can never corrupt a value, build_data_line writes
// every "|*" inside a value as "|**", which write_data_package reads back as
// "|*". Values that would break the column structure are guarded: a double
// quote in a quoted column is doubled (the description arrives with its
// quotes doubled already; only an odd run of quotes there gains one), and an
// unquoted column whose value holds a comma, a quote or a line break is
// written quoted.
//
// Errors: write_data_package never throws; a failed write leaves an existing
// file untouched and returns the reason. Threads: no state; any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/package_layout.h"
#include "package/item_record.h"

namespace zantiro::package {

inline constexpr std::string_view kQuotePlaceholder = "|*|";

inline constexpr int kLayout4Columns = 46;
inline constexpr int kLayout5Columns = 44;

// The data line of `record` in `layout`, ending in "\r\n". `mall_host`
// (model::Endpoints::mall_host) goes into the 4.x item link.
std::string build_data_line(const ItemRecord& record, model::PackageLayout layout,
                            std::string_view mall_host);

// The 4.x header line or the 5.x three-line header block, UTF-8, CR LF ended.
std::string package_header(model::PackageLayout layout);

// `package_text` with every placeholder a double quote and every escaped
// "|**" back to "|*".
std::string placeholders_to_quotes(std::string_view package_text);

struct PackageWriteResult {
  std::string error;  // why the write failed; empty on success

  bool ok() const { return error.empty(); }
};

// A run's data lines, one string each, every one ending in "\r\n". A big run
// keeps them apart so that neither holding nor writing them needs one block
// of the whole text, nor copies of it.
using DataLines = std::vector<std::string>;

// The header of `layout` + package_text (lines built in the same layout),
// converted to GBK and written over `csv_path` through a temporary file
// beside it. The text is converted and written a line at a time.
PackageWriteResult write_data_package(const std::filesystem::path& csv_path,
                                      model::PackageLayout layout, std::string_view package_text);
PackageWriteResult write_data_package(const std::filesystem::path& csv_path,
                                      model::PackageLayout layout, const DataLines& data_lines);

// A package file as it stands on disk, read back so that more lines can be
// added to it: its bytes are kept as they are (GBK), split into the header
// block and one piece per data line (a quoted value may span lines).
struct PackageContent {
  model::PackageLayout layout = model::PackageLayout::v5;
  std::string header;              // the header line(s), CR LF ended
  std::vector<std::string> lines;  // each data line's bytes, CR LF ended
  std::vector<std::string> ids;    // the numeric item id of each line ("" when none)
};

struct PackageRead {
  PackageContent content;
  std::string error;  // why the file is no package we can add to; empty on success

  bool ok() const { return error.empty(); }
};

// Reads a package this program wrote (either layout, told by its header). A
// file that is missing, unreadable or not a package in either layout comes
// back with the reason.
PackageRead read_data_package(const std::filesystem::path& csv_path);

// `existing` as it stood (header and lines, bytes unchanged), then
// `data_lines` (built in existing.layout) converted as write_data_package
// does, written atomically over `csv_path`.
PackageWriteResult write_data_package(const std::filesystem::path& csv_path,
                                      const PackageContent& existing, const DataLines& data_lines);

// The picture folder of a package: the CSV's folder plus its file name up to
// the first "." (/a/b.c.csv -> /a/b).
std::filesystem::path image_folder_for(const std::filesystem::path& csv_path);

}  // namespace zantiro::package
