#pragma once
// ModeBanner: the strip below the command bar. Its background picture follows
// the last command, and its label (透明标签14) carries the line that explains
// the mode or page.
// Errors: a picture that cannot be loaded leaves a plain strip. Threads:
// window thread only.

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/picture.h"

namespace zantiro::ui {

class ModeBanner : public QWidget {
  Q_OBJECT

 public:
  explicit ModeBanner(QWidget* parent = nullptr);

  // Shows the picture of command n (1 to 6) and the explanation text.
  void show_command(int n, const QString& text);
  QString text() const { return label_.text(); }
  // The command whose picture is shown (1 at start).
  int picture() const { return picture_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout layout_;
  QLabel label_;
  Picture picture_drawing_;
  int picture_ = 0;
};

}  // namespace zantiro::ui
