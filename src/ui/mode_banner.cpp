/*
 * Draws the strip below the command bar. show_command picks a background drawing by command number
 * and sets the label's text, and paintEvent paints that drawing in two layers behind the label. A
 * drawing is reloaded and repainted only when the number changes; the text is set on every call.
 * The constructor calls show_command(1, ...) while picture_ is still 0, so the first drawing is
 * always loaded there.
 */
#include "ui/mode_banner.h"

#include <QFontMetrics>
#include <QPainter>

namespace zantiro::ui {

namespace {

// Numbers 2 to 6 each have their own drawing; 1 and any other number get the start drawing.
QString picture_of(int n) {
  switch (n) {
    case 2:
      return QStringLiteral(":/banner/single_item.svg");
    case 3:
      return QStringLiteral(":/banner/category_list.svg");
    case 4:
      return QStringLiteral(":/banner/shop.svg");
    case 5:
      return QStringLiteral(":/banner/settings.svg");
    case 6:
      return QStringLiteral(":/banner/help.svg");
    default:
      return QStringLiteral(":/banner/start.svg");
  }
}

}  // namespace

ModeBanner::ModeBanner(QWidget* parent) : QWidget(parent), layout_(this) {
  setObjectName(QStringLiteral("画板8"));
  label_.setParent(this);
  label_.setObjectName(QStringLiteral("透明标签14"));
  label_.setAttribute(Qt::WA_TranslucentBackground);
  label_.setTextFormat(Qt::PlainText);
  // The text starts past the picture's motif at the left.
  const QFontMetrics metrics(font());
  // The left margin is eight font heights and the right margin is one, so at a font height of 16
  // the text starts 128 pixels in.
  layout_.setContentsMargins(metrics.height() * 8, 0, metrics.height(), 0);
  layout_.addWidget(&label_, 1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  show_command(1, QString());
}

void ModeBanner::show_command(int n, const QString& text) {
  if (n != picture_) {
    picture_ = n;
    picture_drawing_.load(picture_of(n));
    update();
  }
  label_.setText(text);
}

QSize ModeBanner::sizeHint() const {
  const QFontMetrics metrics(font());
  // At a font height of 16 this asks for 640 by 40 pixels.
  return {metrics.height() * 40, metrics.height() * 2 + metrics.height() / 2};
}

void ModeBanner::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!picture_drawing_.isValid()) return;
  QPainter painter(this);
  // The strip stretches with the window; the picture keeps its proportions.
  picture_drawing_.render_layer(painter, QStringLiteral("strip"), QRectF(rect()));
  const QSizeF natural = picture_drawing_.defaultSize();
  // Example: a drawing 200 by 50 in a strip 40 high gives a scale of 0.8, so the glyph fills 160
  // by 40 from the top-left corner. A zero natural height keeps the scale at 1 instead of dividing
  // by zero.
  const double scale = natural.height() > 0 ? height() / natural.height() : 1.0;
  picture_drawing_.render_layer(painter, QStringLiteral("glyph"),
                                QRectF(QPointF(0, 0), natural * scale));
}

}  // namespace zantiro::ui
