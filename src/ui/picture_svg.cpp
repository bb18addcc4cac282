/*
 * Implements Picture on QSvgRenderer, which draws straight from the SVG. Every method forwards to
 * the renderer except render_layer, which scales a layer's bounds from the drawing's own size to
 * the canvas, each axis on its own.
 */
#include "ui/picture.h"

#include <QSvgRenderer>

namespace zantiro::ui {

struct Picture::Data {
  QSvgRenderer renderer;
};

QIcon picture_icon(const QString& svg_path) { return QIcon(svg_path); }

Picture::Picture() : data_(std::make_unique<Data>()) {}

Picture::~Picture() = default;

bool Picture::load(const QString& svg_path) { return data_->renderer.load(svg_path); }

bool Picture::isValid() const { return data_->renderer.isValid(); }

QSizeF Picture::defaultSize() const { return data_->renderer.defaultSize(); }

void Picture::render(QPainter& painter, const QRectF& target) const {
  data_->renderer.render(&painter, target);
}

void Picture::render_layer(QPainter& painter, const QString& id, const QRectF& canvas) const {
  const QSizeF natural = defaultSize();
  // An empty natural size draws nothing, which also keeps both divisions below off zero.
  if (natural.isEmpty()) return;
  // Example: a drawing 100 by 20 onto a canvas 400 by 40 gives sx 4 and sy 2. Bounds (10, 5, 20,
  // 10) then land at the canvas origin plus (40, 10), sized 80 by 20.
  const double sx = canvas.width() / natural.width();
  const double sy = canvas.height() / natural.height();
  const QRectF bounds = data_->renderer.boundsOnElement(id);
  data_->renderer.render(&painter, id,
                         QRectF(canvas.x() + bounds.x() * sx, canvas.y() + bounds.y() * sy,
                                bounds.width() * sx, bounds.height() * sy));
}

}  // namespace zantiro::ui
