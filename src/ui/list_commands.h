#pragma once
// ListCommands: the commands of the item list (the buttons beside it, the
// Del key and the right-click ListMenu "列表菜单"): delete exactly the
// selected rows, clear, import and export the item-list file, the
// spreadsheet export, open the current row's page, copy its address or name,
// "去除重复宝贝" (rows whose item id an earlier row has go; the log says
// how many), and "撤销" (Ctrl+Z anywhere in the window), which takes back the
// last 删除, 清空 or 导入列表 once.
// Dialogs, message boxes and the desktop handler go through Seams, so tests
// replace them and never block on a modal window.
//
// The spreadsheet export writes its file on a thread of its own (20,000 rows
// take about a second) from a snapshot of the list, and opens it back on the
// window thread; a second request while one is being written is ignored.
// Import and export of the item-list file read and write on a thread too;
// an import's rows replace the list back on the window thread. One such
// file at a time: another import or export meanwhile is ignored.
//
// Errors: a file that cannot be read or written is reported in a message box
// instead of the success message; the list stays as it was then. Threads:
// window thread only; the destructor waits for a spreadsheet being written.

#include <QAction>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/item_row.h"
#include "ui/logic/dialog_folder.h"
#include "ui/logic/xlsx_export.h"

class QAbstractItemView;
class QMenu;
class QWidget;

namespace zantiro::session {
class Session;
}

namespace zantiro::ui {

// Failure texts shown instead of the success messages, followed by the reason.
inline constexpr const char* kListExportFailedMessage = "宝贝列表导出失败：";
inline constexpr const char* kListImportFailedMessage = "宝贝列表导入失败：";
inline constexpr const char* kSpreadsheetFailedMessage = "表格导出失败：";
inline constexpr const char* kSpreadsheetNotOpenedMessage = "表格已写好，但没有程序能打开它：";
inline constexpr const char* kItemPageNotOpenedMessage = "没有程序能打开宝贝链接：";

class ListCommands : public QObject {
  Q_OBJECT

 public:
  struct Seams {
    // A file to write / read, "" when the user cancels.
    std::function<QString()> choose_export_file;
    std::function<QString()> choose_import_file;
    // A message box with an OK button; `warning` for failures.
    std::function<void(const QString& caption, const QString& text, bool warning)> show_message;
    // The desktop's default handler for an address or a file; false when none took it.
    std::function<bool(const QUrl& url)> open_url;
  };

  // `view` shows the list (through any chain of proxy models over an
  // ItemListModel); `dialog_parent` parents the dialogs.
  ListCommands(session::Session& session, QAbstractItemView& view, QWidget* dialog_parent);
  ~ListCommands() override;

  Seams& seams() { return seams_; }
  // Where the list file dialogs open, and what they tell of the file chosen.
  void set_dialog_folder(DialogFolder& folder) { dialog_folder_ = &folder; }
  QMenu& list_menu() { return *menu_; }

  void delete_selected();
  void clear_list();
  void import_list();
  void export_list();
  void spreadsheet_export();
  // Whether a spreadsheet export is being written.
  bool spreadsheet_running() const { return spreadsheet_busy_; }
  // Whether an item-list file is being read or written.
  bool list_file_running() const { return list_file_busy_; }
  void open_item_page();
  void copy_address();
  void copy_name();
  // Returns how many rows went (also logged).
  int remove_duplicates();
  // "撤销": false when there was nothing to take back.
  bool undo();
  QAction& undo_action() { return undo_action_; }

 signals:
  // A line was added to the session's log.
  void logged();
  // An item-list file began or ended being read or written.
  void listFileBusyChanged(bool busy);

 public:
  // List indexes of the selected rows, ascending.
  std::vector<std::size_t> selected_rows() const;
  // The current row, or an empty row when there is none.
  model::ItemRow current_row() const;

 private:
  void build_menu();
  // The failure and its reason when `error` is set, else the success message
  // (none when done_message is null).
  void report(const std::string& error, const char* failed_message, const char* done_caption,
              const char* done_message);
  void show_menu_at(const QPoint& position);
  void spreadsheet_written(const XlsxExportResult& result);
  // Runs `work` on the list file thread unless one is running.
  bool start_list_file_work(std::function<void()> work);
  void list_file_done();

  session::Session& session_;
  QAbstractItemView& view_;
  QWidget* dialog_parent_;
  Seams seams_;
  std::unique_ptr<QMenu> menu_;
  QAction delete_action_;  // Del on the list and "删除选中宝贝" in the menu
  QAction undo_action_;    // Ctrl+Z in the window and "撤销" in the menu
  bool spreadsheet_busy_ = false;
  bool list_file_busy_ = false;
  DialogFolder* dialog_folder_ = nullptr;
  // Last members: joined before anything their result calls could touch goes.
  std::jthread spreadsheet_thread_;
  std::jthread list_file_thread_;
};

}  // namespace zantiro::ui
