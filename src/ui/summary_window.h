#pragma once
// SummaryWindow: the small "复制完成！" window the end of a collection run
// opens at the lower right corner of the available screen, with the run's
// totals. Not modal: the main window stays usable while it is open. One
// window is reused from run to run; show_summary() refreshes its texts and
// its place. When items failed it also names the failure list written
// beside the package and offers "查看失败" (the FailureListWindow with each
// item's reason) and "重试失败" (retryRequested; whoever starts runs starts
// the retry). Without failures neither button is shown. "打开文件夹" opens
// the package's folder in the desktop's file manager. A dialog to screen
// readers, as it is to the seller.
//
// Errors: a folder no program opens is told in a message box. Threads: the
// window thread only.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "model/run_summary.h"
#include "ui/failure_list_window.h"

namespace zantiro::ui {

class SummaryWindow : public QDialog {
  Q_OBJECT

 public:
  struct Seams {
    // The desktop's handler for a folder; false when none took it.
    std::function<bool(const QUrl& url)> open_url;
    // A warning box with an OK button.
    std::function<void(const QString& caption, const QString& text)> show_message;
  };

  explicit SummaryWindow(QWidget* parent = nullptr);

  Seams& seams() { return seams_; }
  // "打开文件夹": the folder of the package of the summary shown last.
  void open_folder();

  // Sets the totals, shows the window (without taking it from another
  // window's user) and moves it to the lower right corner.
  void show_summary(const model::RunSummary& summary);

  // "查看失败": the failed items of the summary shown last.
  void show_failures();
  FailureListWindow& failure_window() { return failure_window_; }

 signals:
  // "重试失败" for the package of the summary shown last.
  void retryRequested(const QString& packagePath);

 private:
  void place_at_corner();

  // Declared before the labels so that it outlives them.
  QVBoxLayout layout_;
  QLabel heading_;    // 透明标签1
  QLabel total_;      // 透明标签4
  QLabel succeeded_;  // 透明标签2
  QLabel failed_;     // 透明标签3
  // Shown only when the package was not written: the totals alone would
  // read as a finished package.
  QLabel package_problem_;
  // Shown only when items failed.
  QLabel failed_list_;
  QHBoxLayout failure_buttons_;
  QPushButton view_button_;
  QPushButton retry_button_;
  QPushButton folder_button_;

  model::RunSummary summary_;
  Seams seams_;
  // A window of its own, not a child: it outlives a hidden summary.
  FailureListWindow failure_window_;
};

}  // namespace zantiro::ui
