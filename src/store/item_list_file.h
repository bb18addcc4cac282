#pragma once
// The item-list file: the rows of the item list as GBK text, one line per row
// in list order, fields name, id, price, address joined by "||", every line
// ending in CR LF, no header and no byte-order mark. Fields are written as
// they stand (no quoting), so a field that holds "||" or a line break does
// not come back. A file another editor saved as UTF-8 is read as such (see
// text::decode_file_text); files are always written as GBK. A line that
// starts with "#" and is not a row is a comment: neither a row nor a skipped
// line. The failure list of a run is such a file with a comment line
// "# " + why before every row, so it imports as a plain list too. Failures
// are values, never exceptions. Plain functions without shared state; safe from
// any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/item_row.h"
#include "model/run_summary.h"
#include "text/atomic_file.h"

namespace zantiro::store {

inline constexpr const char* kListExportedMessage = "宝贝列表已经成功导出！";
inline constexpr const char* kListImportedMessage = "已经成功导入宝贝列表！";

// The file content for `rows` (GBK bytes).
std::string format_item_list(const std::vector<model::ItemRow>& rows);

// The rows of a file content (GBK or UTF-8 bytes; LF or CR LF line ends). A
// line counts only when it splits at "||" into exactly four parts, a trailing
// empty part not counted; any other line is skipped, and its 1-based number
// goes to `skipped_lines` when given (blank lines hold no item and are not
// listed, nor are comments). An id is the digits at the start of its field, blanks before them
// left out.
std::vector<model::ItemRow> parse_item_list(std::string_view bytes,
                                            std::vector<int>* skipped_lines = nullptr);

// Writes `rows` atomically over `path`.
text::WriteResult export_item_list(const std::filesystem::path& path,
                                   const std::vector<model::ItemRow>& rows);

struct ItemListImport {
  std::vector<model::ItemRow> rows;
  std::vector<int> skipped_lines;  // 1-based numbers of lines that were not rows
  std::string error;               // why the file could not be read; rows are empty then
  bool ok() const { return error.empty(); }
};

ItemListImport import_item_list(const std::filesystem::path& path);

}  // namespace zantiro::store

namespace zantiro::store {

// The failure list's content (GBK bytes; its file: run/failure_list.h): for each item "# " + its
// reason (on one line; "||" in it broken up so the comment never reads as a row), then its row.
std::string format_failed_list(const std::vector<model::FailedItem>& failures);
// The rows of a failure list (or any item-list file) with the reason of the
// comment line just before each; a row without one gets an empty reason.
std::vector<model::FailedItem> parse_failed_list(std::string_view bytes);

}  // namespace zantiro::store
