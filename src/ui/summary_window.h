#pragma once
// SummaryWindow: the small "复制完成！" window the end of a collection run
// opens at the lower right corner of the available screen, with the run's
// totals. Not modal: the main window stays usable while it is open. One
// window is reused from run to run; show_summary() refreshes its texts and
// its place.
//
// Errors: none. Threads: the window thread only.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "model/run_summary.h"

namespace zantiro::ui {

class SummaryWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SummaryWindow(QWidget* parent = nullptr);

  // Sets the totals, shows the window (without taking it from another
  // window's user) and moves it to the lower right corner.
  void show_summary(const model::RunSummary& summary);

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
};

}  // namespace zantiro::ui
