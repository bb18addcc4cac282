#pragma once
// FailureListWindow: the items a run could not collect, one row each with
// its item id, name and why it failed, above the path of the failure list
// file written beside the package. Not modal; one window is reused from run
// to run. Rows can be selected; Ctrl+C (or "复制选中行" in its right-click
// menu) copies them as tab-separated lines, so a seller can paste them into
// a message or a spreadsheet. A dialog to screen readers, as it is to the
// seller.
//
// Errors: none. Threads: the window thread only.

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <string>
#include <vector>

#include "model/run_summary.h"

namespace zantiro::ui {

class FailureListWindow : public QDialog {
  Q_OBJECT

 public:
  // The table's columns.
  enum Column { kIdColumn = 0, kNameColumn = 1, kReasonColumn = 2, kColumnCount = 3 };

  explicit FailureListWindow(QWidget* parent = nullptr);

  // Fills the table and the path line (`list_path` "" when no file was
  // written) and shows the window in front.
  void show_failures(const std::vector<model::FailedItem>& failures, const std::string& list_path);

  // The selected rows, in table order, one line each: id, name and reason
  // separated by tabs; "" when nothing is selected.
  QString selected_text() const;
  void copy_selection();

  QTableWidget& table() { return table_; }
  QString path_text() const { return path_.text(); }

 private:
  // Declared before the widgets it arranges so that it outlives them.
  QVBoxLayout layout_;
  QLabel path_;
  QTableWidget table_;
  QAction copy_action_;
};

}  // namespace zantiro::ui
