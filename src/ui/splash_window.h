#pragma once
// SplashWindow: the frameless 460 x 334 window that stands while the program
// starts: a picture, a status line and a progress bar (0 to 100). It only
// shows what the start-up tells it; it is not modal and holds no state of its
// own beyond its controls.
// Errors: none. Threads: window thread only.

#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QWidget>

namespace zantiro::ui {

class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SplashWindow(QWidget* parent = nullptr);

  void set_status(const QString& text);
  void set_progress(int value);
  QString status() const { return status_.text(); }
  int progress() const { return progress_.value(); }

 signals:
  void statusChanged(const QString& text);
  void progressChanged(int value);

 private:
  QLabel picture_;
  QLabel status_;
  QProgressBar progress_;
};

}  // namespace zantiro::ui
