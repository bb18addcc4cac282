/*
 * Builds the start-up splash from fixed geometry: a picture drawn from the SVG resource on white,
 * a status line, and a 0-to-100 progress bar without text. set_status and set_progress update
 * their control and then emit the new value, so observers see each change the start-up reports.
 */
#include "ui/splash_window.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "ui/picture.h"

namespace zantiro::ui {

namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 334;
constexpr int kPictureHeight = 280;

// The bitmap has scale times the logical size and is told that ratio. At scale 2, for example, it
// is 920 x 560 device pixels drawn as 460 x 280, so it stays sharp. The SVG is rendered in logical
// coordinates.
QPixmap splash_picture(qreal scale) {
  QPixmap picture(QSize(kWidth, kPictureHeight) * scale);
  picture.setDevicePixelRatio(scale);
  picture.fill(Qt::white);
  Picture drawing;
  drawing.load(QStringLiteral(":/splash/splash.svg"));
  QPainter painter(&picture);
  drawing.render(painter, QRectF(0, 0, kWidth, kPictureHeight));
  return picture;
}

}  // namespace

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashWindow"));
  setWindowTitle(QStringLiteral("Zantiro"));
  setFixedSize(kWidth, kHeight);

  picture_.setParent(this);
  picture_.setGeometry(0, 0, kWidth, kPictureHeight);
  picture_.setPixmap(splash_picture(devicePixelRatioF()));

  // The line is 16 pixels in the classic layout; a larger font gets the room
  // it needs from the gap above the bar rather than being cut.
  const int line = std::max(16, fontMetrics().height());
  status_.setParent(this);
  status_.setObjectName(QStringLiteral("SplashStatus"));
  // The status line's bottom never goes below 304, where the bar starts. A 16-pixel line sits at
  // 285. A 22-pixel line moves up to 282 instead of overlapping the bar.
  status_.setGeometry(70, std::min(285, 304 - line), 320, line);

  progress_.setParent(this);
  progress_.setObjectName(QStringLiteral("SplashProgress"));
  progress_.setGeometry(16, 304, 427, 24);
  progress_.setRange(0, 100);
  progress_.setValue(0);
  progress_.setTextVisible(false);
}

void SplashWindow::set_status(const QString& text) {
  status_.setText(text);
  emit statusChanged(text);
}

void SplashWindow::set_progress(int value) {
  progress_.setValue(value);
  emit progressChanged(value);
}

}  // namespace zantiro::ui
