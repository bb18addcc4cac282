/*
 * Fills a read-only table of failed items and a label with the path of the failure list. Each
 * show_failures call replaces all of the table's content, so one window serves every run.
 * selected_text and copy_selection work on whichever rows are selected at that moment, reached
 * through Ctrl+C or the right-click action.
 */
#include "ui/failure_list_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QStringList>
#include <QTableWidgetItem>

#include <algorithm>
#include <memory>

#include "ui/message_texts.h"

namespace zantiro::ui {

namespace {

// Each cell can be selected but not edited; the raw pointer goes to setItem, which takes ownership
// of it.
QTableWidgetItem* cell(const std::string& text) {
  auto item = std::make_unique<QTableWidgetItem>(QString::fromStdString(text));
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  // The table owns its items.
  return item.release();
}

}  // namespace

FailureListWindow::FailureListWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("失败列表"));
  setWindowTitle(QString::fromUtf8(kFailureListCaption));

  path_.setObjectName(QStringLiteral("失败列表文件"));
  path_.setWordWrap(true);
  path_.setTextInteractionFlags(Qt::TextSelectableByMouse);

  table_.setObjectName(QStringLiteral("失败宝贝"));
  table_.setColumnCount(kColumnCount);
  table_.setHorizontalHeaderLabels({QString::fromUtf8(kFailureIdHeader),
                                    QString::fromUtf8(kFailureNameHeader),
                                    QString::fromUtf8(kFailureReasonHeader)});
  table_.setSelectionBehavior(QAbstractItemView::SelectRows);
  table_.setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_.setWordWrap(false);
  table_.verticalHeader()->hide();
  table_.horizontalHeader()->setStretchLastSection(true);
  // Column widths follow the font: with a 16-pixel line the id column is 128 pixels and the name
  // column 256; the reason column takes the rest.
  const int line = fontMetrics().height();
  table_.horizontalHeader()->resizeSection(kIdColumn, line * 8);
  table_.horizontalHeader()->resizeSection(kNameColumn, line * 16);

  copy_action_.setText(QString::fromUtf8(kCopySelectedRowsCaption));
  copy_action_.setShortcut(QKeySequence::Copy);
  // The shortcut works only while the focus is in the table or its children, so Ctrl+C elsewhere
  // is left alone.
  copy_action_.setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(&copy_action_, &QAction::triggered, this, &FailureListWindow::copy_selection);
  table_.addAction(&copy_action_);
  // The right-click menu lists the table's actions, and the copy action is the only one.
  table_.setContextMenuPolicy(Qt::ActionsContextMenu);

  layout_.addWidget(&table_, 1);
  layout_.addWidget(&path_);
  setLayout(&layout_);
  resize(line * 64, line * 24);
}

void FailureListWindow::show_failures(const std::vector<model::FailedItem>& failures,
                                      const std::string& list_path) {
  // Removes the old items but keeps the headers; the row count is then set to the new list's size,
  // so an empty list leaves no rows.
  table_.clearContents();
  table_.setRowCount(static_cast<int>(failures.size()));
  for (int row = 0; row < static_cast<int>(failures.size()); ++row) {
    const model::FailedItem& failure = failures[static_cast<std::size_t>(row)];
    table_.setItem(row, kIdColumn, cell(failure.row.id));
    table_.setItem(row, kNameColumn, cell(failure.row.name));
    QTableWidgetItem* reason = cell(failure.reason);
    // A long platform message is cut at the column's edge; the tip keeps it whole.
    reason->setToolTip(reason->text());
    table_.setItem(row, kReasonColumn, reason);
  }
  path_.setText(list_path.empty() ? QString::fromUtf8(kFailureListNotWritten)
                                  : QString::fromUtf8(kFailureListPathPrefix) +
                                        QString::fromStdString(list_path));
  show();
  raise();
  activateWindow();
}

QString FailureListWindow::selected_text() const {
  const QItemSelectionModel* selection = table_.selectionModel();
  if (selection == nullptr) return {};
  // selectedRows gives only rows with every column selected, in the order they were selected; the
  // sort puts them in table order.
  QList<QModelIndex> rows = selection->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& index : rows) {
    QStringList fields;
    for (int column = 0; column < kColumnCount; ++column) {
      const QTableWidgetItem* item = table_.item(index.row(), column);
      // A missing cell becomes an empty field, so each line still has three fields.
      fields << (item != nullptr ? item->text() : QString());
    }
    lines << fields.join(QLatin1Char('\t'));
  }
  // Two selected rows give "id1\tname1\treason1\nid2\tname2\treason2\n", with a final newline; no
  // selection gives "".
  return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void FailureListWindow::copy_selection() {
  const QString text = selected_text();
  // With nothing selected, the clipboard keeps its current contents.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

}  // namespace zantiro::ui
