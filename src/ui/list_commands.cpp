/*
 * ListCommands puts the Del and Ctrl+Z actions and a context menu on a list view. It turns view
 * indexes into list positions by unwrapping proxy models, and every command works on
 * session_.items(). Dialogs, message boxes and URL opening go through seams_, which the
 * constructor fills with real Qt calls. File import and export run on list_file_thread_, guarded
 * by list_file_busy_; the spreadsheet runs on spreadsheet_thread_, guarded by spreadsheet_busy_.
 * Each thread posts its result back with a queued call, which clears the busy flag and reports the
 * outcome. The next start joins the earlier thread before replacing it.
 */
#include "ui/list_commands.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>

#include <algorithm>
#include <memory>
#include <string>

#include "session/session.h"
#include "text/text_helpers.h"
#include "ui/logic/xlsx_export.h"
#include "ui/message_texts.h"

namespace zantiro::ui {
namespace {

constexpr const char* kListFileFilter = "宝贝列表文件(*.txt)";

// A view index as an index of the model that reads the list.
QModelIndex to_source(QModelIndex index) {
  // Unwraps proxies of any depth and stops at the first model that is not a proxy, whose row is
  // the list position.
  while (index.isValid()) {
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
    if (proxy == nullptr) break;
    index = proxy->mapToSource(index);
  }
  return index;
}

// Returns an empty string on cancel. With a folder set, the dialog opens in its start folder and
// the chosen file is reported back to it.
QString list_file_dialog(QWidget* parent, QFileDialog::AcceptMode mode, DialogFolder* folder) {
  QFileDialog dialog(parent);
  if (folder != nullptr)
    dialog.setDirectory(QString::fromStdString(folder->start_folder().string()));
  dialog.setObjectName(QStringLiteral("通用对话框2"));
  dialog.setNameFilter(QString::fromUtf8(kListFileFilter));
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setAcceptMode(mode);
  // Opening requires an existing file; saving accepts a new name, and "txt" is appended when the
  // typed name has no suffix.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().constFirst();
  if (folder != nullptr) folder->chosen(std::filesystem::path(chosen.toStdString()));
  return chosen;
}

std::filesystem::path to_path(const QString& file) {
  return std::filesystem::path(file.toStdString());
}

}  // namespace

ListCommands::ListCommands(session::Session& session, QAbstractItemView& view,
                           QWidget* dialog_parent)
    : session_(session), view_(view), dialog_parent_(dialog_parent) {
  // The lambdas read dialog_folder_ when called, so a folder set later with set_dialog_folder
  // still applies.
  seams_.choose_export_file = [this] {
    return list_file_dialog(dialog_parent_, QFileDialog::AcceptSave, dialog_folder_);
  };
  seams_.choose_import_file = [this] {
    return list_file_dialog(dialog_parent_, QFileDialog::AcceptOpen, dialog_folder_);
  };
  seams_.show_message = [this](const QString& caption, const QString& text, bool warning) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, caption, text,
                    QMessageBox::Ok, dialog_parent_);
    box.exec();
  };
  seams_.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  delete_action_.setText(QStringLiteral("删除选中宝贝"));
  delete_action_.setShortcut(QKeySequence::Delete);
  // Del acts only while focus is in the view or one of its children.
  delete_action_.setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(&delete_action_, &QAction::triggered, this, &ListCommands::delete_selected);
  view_.addAction(&delete_action_);
  undo_action_.setText(QStringLiteral("撤销"));
  undo_action_.setShortcut(QKeySequence::Undo);
  // The whole window, not only the list: the list lost its focus to the
  // button that cleared it. A text box still takes Ctrl+Z for its own text.
  undo_action_.setShortcutContext(Qt::WindowShortcut);
  connect(&undo_action_, &QAction::triggered, this, &ListCommands::undo);
  view_.addAction(&undo_action_);
  build_menu();
  // The view then emits customContextMenuRequested with a position in viewport coordinates, which
  // show_menu_at maps to global coordinates.
  view_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&view_, &QWidget::customContextMenuRequested, this, &ListCommands::show_menu_at);
}

ListCommands::~ListCommands() = default;

void ListCommands::build_menu() {
  // The menu has no parent widget; menu_ owns it.
  menu_ = std::make_unique<QMenu>(QStringLiteral("列表菜单"));
  menu_->setObjectName(QStringLiteral("列表菜单"));
  menu_->addAction(QStringLiteral("导出宝贝列表"), this, &ListCommands::export_list);
  menu_->addAction(QStringLiteral("用IE打开宝贝链接"), this, &ListCommands::open_item_page);
  menu_->addAction(QStringLiteral("用EXCEL打开宝贝列表"), this, &ListCommands::spreadsheet_export);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("复制宝贝地址"), this, &ListCommands::copy_address);
  menu_->addAction(QStringLiteral("复制宝贝名称"), this, &ListCommands::copy_name);
  menu_->addAction(&delete_action_);
  menu_->addAction(QStringLiteral("去除重复宝贝"), this, &ListCommands::remove_duplicates);
  menu_->addAction(&undo_action_);
  menu_->addSeparator();
  // Greyed out in the menu when there is nothing to take back; the key
  // stays live, where it does nothing then.
  connect(menu_.get(), &QMenu::aboutToShow, this,
          [this] { undo_action_.setEnabled(session_.items().can_undo()); });
  connect(menu_.get(), &QMenu::aboutToHide, this, [this] { undo_action_.setEnabled(true); });
}

void ListCommands::show_menu_at(const QPoint& position) {
  menu_->popup(view_.viewport()->mapToGlobal(position));
}

std::vector<std::size_t> ListCommands::selected_rows() const {
  std::vector<std::size_t> rows;
  const QItemSelectionModel* selection = view_.selectionModel();
  if (selection == nullptr) return rows;
  // selectedRows gives one column-0 index per fully selected row. A view sorted by price may yield
  // list rows 7, 2 and 5, which the sort makes {2, 5, 7}.
  for (const QModelIndex& index : selection->selectedRows()) {
    const QModelIndex source = to_source(index);
    if (source.isValid()) rows.push_back(static_cast<std::size_t>(source.row()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

model::ItemRow ListCommands::current_row() const {
  // This uses the current index (the focused row), not the selection.
  const QModelIndex source = to_source(view_.currentIndex());
  if (!source.isValid()) return {};
  return session_.items().row(static_cast<std::size_t>(source.row()));
}

void ListCommands::delete_selected() {
  // By position, so a row that shares its name with another row above it
  // is the one that goes.
  std::vector<std::size_t> rows = selected_rows();
  // With nothing selected, remove is not called.
  if (rows.empty()) return;
  session_.items().remove(std::move(rows));
}

int ListCommands::remove_duplicates() {
  // The log line is the date-time text, the prefix, the count, the suffix and CRLF; logged() tells
  // listeners that the log grew.
  const int removed = session_.items().remove_duplicate_ids();
  session_.log().append(text::date_time_text() + kDuplicatesRemovedPrefix +
                        std::to_string(removed) + kDuplicatesRemovedSuffix + "\r\n");
  emit logged();
  return removed;
}

void ListCommands::clear_list() { session_.items().clear(); }

bool ListCommands::undo() { return session_.items().undo(); }

void ListCommands::report(const std::string& error, const char* failed_message,
                          const char* done_caption, const char* done_message) {
  // A non-empty error wins: the failure text plus its reason in a warning box. A null done_message
  // means silence on success.
  if (!error.empty()) {
    seams_.show_message(QString::fromUtf8(kNoticeCaption),
                        QString::fromUtf8(failed_message) + QString::fromStdString(error), true);
    return;
  }
  if (done_message != nullptr) {
    seams_.show_message(QString::fromUtf8(done_caption), QString::fromUtf8(done_message), false);
  }
}

void ListCommands::import_list() {
  // A second import while one runs returns before any dialog opens.
  if (list_file_busy_) return;
  const QString file = seams_.choose_import_file();
  if (file.isEmpty()) return;
  start_list_file_work([this, path = to_path(file)] {
    // Only the file reading happens on the thread; the rows are held by shared_ptr so the posted
    // lambda copies a pointer, not the rows.
    auto read = std::make_shared<store::ItemListImport>(session::Session::read_list_file(path));
    // Dropped if the commands are gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, read] {
          // The busy flag is cleared and signalled before report, so a modal message box does not
          // keep the commands marked busy.
          list_file_done();
          report(session_.import_read_list(std::move(*read)).error, kListImportFailedMessage,
                 kFriendlyNoticeCaption, kListImportedMessage);
        },
        Qt::QueuedConnection);
  });
}

void ListCommands::export_list() {
  // An empty list returns without a dialog.
  if (list_file_busy_ || session_.items().size() == 0) return;
  const QString file = seams_.choose_export_file();
  if (file.isEmpty()) return;
  // The list is thread-safe: the thread takes its own snapshot.
  start_list_file_work([this, path = to_path(file)] {
    // This is empty on success, which makes report show the success message.
    const std::string error = session_.items().export_file(path).error;
    QMetaObject::invokeMethod(
        this,
        [this, error] {
          list_file_done();
          report(error, kListExportFailedMessage, kInformationCaption, kListExportedMessage);
        },
        Qt::QueuedConnection);
  });
}

bool ListCommands::start_list_file_work(std::function<void()> work) {
  if (list_file_busy_) return false;
  list_file_busy_ = true;
  emit listFileBusyChanged(true);
  // The previous thread has posted its end and returned or is about to, so this join is short; it
  // runs before the member is replaced.
  if (list_file_thread_.joinable()) list_file_thread_.join();  // long done: it posted its end
  list_file_thread_ = std::jthread(std::move(work));
  return true;
}

void ListCommands::list_file_done() {
  list_file_busy_ = false;
  emit listFileBusyChanged(false);
}

void ListCommands::spreadsheet_export() {
  if (spreadsheet_busy_) return;
  spreadsheet_busy_ = true;
  if (spreadsheet_thread_.joinable()) spreadsheet_thread_.join();  // long done: it posted its end
  spreadsheet_thread_ = std::jthread(
      [this, folder = session_.folders().cache_dir, rows = session_.items().snapshot()] {
        const XlsxExportResult result = write_item_list_xlsx(folder, rows);
        // Dropped if the commands are gone by then.
        QMetaObject::invokeMethod(
            this, [this, result] { spreadsheet_written(result); }, Qt::QueuedConnection);
      });
}

void ListCommands::spreadsheet_written(const XlsxExportResult& result) {
  // Cleared first, so a new request is accepted even after a failure.
  spreadsheet_busy_ = false;
  if (!result.ok()) {
    report(result.error, kSpreadsheetFailedMessage, nullptr, nullptr);
    return;
  }
  const QString file = QString::fromStdString(result.path.string());
  // The file exists but no handler took it: a warning names its path.
  if (!seams_.open_url(QUrl::fromLocalFile(file))) {
    seams_.show_message(QString::fromUtf8(kNoticeCaption),
                        QString::fromUtf8(kSpreadsheetNotOpenedMessage) + file, true);
  }
}

void ListCommands::open_item_page() {
  // Trimming makes a whitespace-only address count as empty.
  const QString address = QString::fromStdString(current_row().address).trimmed();
  // With no current row there is nothing to open: an empty address would
  // only make the desktop complain.
  if (address.isEmpty()) return;
  // fromUserInput guesses a scheme for an address typed without one, for example a host-and-path
  // text becomes an http URL.
  if (!seams_.open_url(QUrl::fromUserInput(address))) {
    seams_.show_message(QString::fromUtf8(kNoticeCaption),
                        QString::fromUtf8(kItemPageNotOpenedMessage) + address, true);
  }
}

void ListCommands::copy_address() {
  // With no current row this copies an empty text.
  QGuiApplication::clipboard()->setText(QString::fromStdString(current_row().address));
}

void ListCommands::copy_name() {
  QGuiApplication::clipboard()->setText(QString::fromStdString(current_row().name));
}

}  // namespace zantiro::ui
