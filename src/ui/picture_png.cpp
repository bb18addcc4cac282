#include "ui/picture.h"

#include <QHash>
#include <QImage>

namespace zantiro::ui {

namespace {

// ":/banner/start.svg" -> ":/banner/start" + suffix
QString rendered(const QString& svg_path, const QString& suffix) {
  QString base = svg_path;
  if (base.endsWith(QLatin1String(".svg"))) base.chop(4);
  return base + suffix;
}

}  // namespace

struct Picture::Data {
  QString path;
  QImage whole;  // at 2x, drawn smoothly to any size
  QSizeF natural;
  mutable QHash<QString, QImage> layers;  // read on first use
};

// QIcon finds "name@2x.png" beside "name.png" by itself.
QIcon picture_icon(const QString& svg_path) {
  return QIcon(rendered(svg_path, QStringLiteral(".png")));
}

Picture::Picture() : data_(std::make_unique<Data>()) {}

Picture::~Picture() = default;

bool Picture::load(const QString& svg_path) {
  data_->path = svg_path;
  data_->layers.clear();
  data_->whole = QImage(rendered(svg_path, QStringLiteral("@2x.png")));
  data_->natural = QSizeF(data_->whole.size()) / 2.0;
  return isValid();
}

bool Picture::isValid() const { return !data_->whole.isNull(); }

QSizeF Picture::defaultSize() const { return data_->natural; }

void Picture::render(QPainter& painter, const QRectF& target) const {
  if (!isValid()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, data_->whole);
  painter.restore();
}

// A layer's PNG has the whole drawing's size, with the layer where it lies.
void Picture::render_layer(QPainter& painter, const QString& id, const QRectF& canvas) const {
  if (!isValid()) return;
  auto at = data_->layers.find(id);
  if (at == data_->layers.end()) {
    at = data_->layers.insert(
        id, QImage(rendered(data_->path, QLatin1Char('.') + id + QStringLiteral("@2x.png"))));
  }
  const QImage& layer = at.value();
  if (layer.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(canvas, layer);
  painter.restore();
}

}  // namespace zantiro::ui
