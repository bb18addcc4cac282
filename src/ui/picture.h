#pragma once
// The window's drawings, named by their SVG under ":/" ("":/banner/start.svg").
// Where Qt has its SVG module they are drawn from the SVG itself; the Windows
// build has none, and carries PNGs rendered from the same SVG at build time
// instead (1x and @2x, and each top-level layer "<g id=...>" on its own,
// where it lies). picture_svg.cpp and picture_png.cpp are the two sides.
// Errors: a drawing that cannot be loaded is invalid and draws nothing.
// Threads: window thread only.

#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

namespace zantiro::ui {

// An icon of the drawing, sharp at every size and pixel ratio Qt asks for.
QIcon picture_icon(const QString& svg_path);

class Picture {
 public:
  Picture();
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // False when it cannot be loaded (the picture is then invalid).
  bool load(const QString& svg_path);
  bool isValid() const;
  // The drawing's own size in pixels at 1x.
  QSizeF defaultSize() const;
  // The whole drawing, fitted into `target`.
  void render(QPainter& painter, const QRectF& target) const;
  // Layer `id` alone, where it lies in the drawing when the whole drawing
  // is fitted into `canvas`.
  void render_layer(QPainter& painter, const QString& id, const QRectF& canvas) const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

}  // namespace zantiro::ui
