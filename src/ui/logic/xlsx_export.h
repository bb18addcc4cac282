#pragma once
// The spreadsheet export of the item list: a real .xlsx workbook with a
// header row ("宝贝名称", "宝贝价格", "宝贝地址") and one row per item (name,
// price, address), every cell stored as text with the "@" format so that long
// ids and prices are never turned into numbers. The file is written under a
// temporary name beside the target and renamed over it, so an open older
// export is never left half-written.
// Errors: a result with the reason (folder not creatable, library error,
// rename failed); never throws. Plain function without shared state; any
// thread (the window calls it on its own).

#include <filesystem>
#include <string>
#include <vector>

#include "model/item_row.h"

namespace zantiro::ui {

// The export's file name in the working folder; ".xlsx", so spreadsheet
// programs open it without complaining about a mismatched extension.
inline constexpr const char* kSpreadsheetFileName = "temp.xlsx";

struct XlsxExportResult {
  std::filesystem::path path;  // the file written
  std::string error;           // "" on success
  bool ok() const { return error.empty(); }
};

// Writes `rows` to folder / kSpreadsheetFileName, creating the folder when it
// is missing. A cell longer than a spreadsheet cell can hold is cut at a
// character boundary.
XlsxExportResult write_item_list_xlsx(const std::filesystem::path& folder,
                                      const std::vector<model::ItemRow>& rows);

}  // namespace zantiro::ui
