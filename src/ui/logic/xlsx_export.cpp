/*
 * Writes the item list as an .xlsx workbook through libxlsxwriter. write_item_list_xlsx creates
 * the folder and opens a constant-memory workbook on a ".partial" file. It writes a header row,
 * then one text-formatted row per item, with each cell cut by fit_cell. It then closes the
 * workbook and renames the partial file over the target. Until the normal close, WorkbookCloser
 * holds the workbook, so each early return closes it and deletes the partial file.
 */
#include "ui/logic/xlsx_export.h"

#include <xlsxwriter.h>

#include <string_view>
#include <system_error>

namespace zantiro::ui {
namespace {

// Characters a spreadsheet cell holds at most.
constexpr std::size_t kMaxCellCharacters = 32767;

// `text` cut after kMaxCellCharacters UTF-8 characters.
std::string_view fit_cell(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes belong to the character already counted, so a cut never splits a
    // multibyte character. With a limit of 2, "aéb" (bytes a, C3, A9, b) would be cut at byte 3,
    // giving "aé".
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    // This is reached at the lead byte of the first character past the limit; everything before it
    // is kept.
    if (characters == kMaxCellCharacters) return text.substr(0, i);
    ++characters;
  }
  return text;
}

// On an error path: frees a workbook that was not closed and removes what
// closing it wrote.
struct WorkbookCloser {
  lxw_workbook* workbook;
  std::filesystem::path file;
  ~WorkbookCloser() {
    if (workbook == nullptr) return;
    workbook_close(workbook);
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
};

std::string library_error(const char* what, lxw_error error) {
  return std::string(what) + ": " + lxw_strerror(error);
}

}  // namespace

XlsxExportResult write_item_list_xlsx(const std::filesystem::path& folder,
                                      const std::vector<model::ItemRow>& rows) {
  XlsxExportResult result;
  result.path = folder / kSpreadsheetFileName;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    result.error = "cannot create " + folder.string() + ": " + ec.message();
    return result;
  }
  std::filesystem::path partial = result.path;
  // The workbook is written beside the target under the target's name plus ".partial". The target
  // itself is touched only by the final rename.
  partial += ".partial";

  // The library keeps its own temporary files in the working folder too, so
  // a small /tmp does not limit the size of a list.
  const std::string tmpdir = folder.string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;  // rows go out in order; memory stays flat
  // The library takes a non-const pointer into tmpdir, which stays alive until the function
  // returns, after the close.
  options.tmpdir = const_cast<char*>(tmpdir.c_str());
  WorkbookCloser closer{workbook_new_opt(partial.c_str(), &options), partial};
  if (closer.workbook == nullptr) {
    result.error = "cannot start the workbook " + partial.string();
    return result;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(closer.workbook, nullptr);
  lxw_format* text_format = workbook_add_format(closer.workbook);
  if (sheet == nullptr || text_format == nullptr) {
    result.error = "cannot start the workbook " + partial.string();
    return result;
  }
  // "@" is the spreadsheet text format, so cells such as long digit strings are kept as written.
  format_set_num_format(text_format, "@");

  const auto write_row = [&](lxw_row_t row, std::string_view a, std::string_view b,
                             std::string_view c) -> lxw_error {
    const std::string_view cells[] = {a, b, c};
    for (lxw_col_t column = 0; column < 3; ++column) {
      const std::string cell(fit_cell(cells[column]));
      const lxw_error error = worksheet_write_string(sheet, row, column, cell.c_str(), text_format);
      if (error != LXW_NO_ERROR) return error;
    }
    return LXW_NO_ERROR;
  };

  lxw_error error = write_row(0, "宝贝名称", "宝贝价格", "宝贝地址");
  // Row 0 holds the header and item i goes to row i + 1. The loop stops at the first cell that
  // fails to write.
  for (std::size_t i = 0; i < rows.size() && error == LXW_NO_ERROR; ++i) {
    error = write_row(static_cast<lxw_row_t>(i + 1), rows[i].name, rows[i].price, rows[i].address);
  }
  if (error != LXW_NO_ERROR) {
    result.error = library_error("cannot write a cell", error);
    return result;
  }
  lxw_workbook* workbook = closer.workbook;
  // The workbook is released before the close so the destructor cannot close it a second time.
  // From here on, each failure path removes the partial file itself.
  closer.workbook = nullptr;
  error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) {
    std::filesystem::remove(partial, ec);
    result.error = library_error(("cannot write " + partial.string()).c_str(), error);
    return result;
  }
  // std::filesystem::rename replaces an existing file at the target.
  std::filesystem::rename(partial, result.path, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    result.error = "cannot replace " + result.path.string() + ": " + ec.message();
  }
  return result;
}

}  // namespace zantiro::ui
