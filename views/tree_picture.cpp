#include "views/tree_picture.h"

#include <QGraphicsScene>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

QSize rasterRenderSize(const QSize& itemsSize) {
  if (itemsSize.isEmpty()) return QSize();
  const double width = 6.0 * itemsSize.width();
  const double height = 6.0 * itemsSize.height();
  const double factor = std::min(1.0, kMaxRasterRenderSide / std::max(width, height));
  // std::round rounds half away from zero; a very flat graph keeps at least one pixel.
  return QSize(std::max(1, int(std::round(width * factor))), std::max(1, int(std::round(height * factor))));
}

bool saveSvgPicture(QGraphicsScene& scene, const QString& path) {
  const QRectF items = scene.itemsBoundingRect();
  const QRect bounds = items.toRect();
  const QRect box(0, 0, bounds.width(), bounds.height());
  if (box.isEmpty()) return false;

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QSvgGenerator generator;
  generator.setOutputDevice(&file);
  generator.setSize(box.size());
  generator.setViewBox(box);
  QPainter painter;
  if (!painter.begin(&generator)) return false;
  // The items' own rectangle: the scene rectangle may be larger than the items by now (it only
  // grows), which would shrink and shift the graph inside the view box.
  scene.render(&painter, QRectF(), items, Qt::KeepAspectRatio);
  painter.end();
  return file.commit();
}

bool saveRasterPicture(QGraphicsScene& scene, const QString& path, const QByteArray& format, const QColor& background) {
  const QRectF items = scene.itemsBoundingRect();
  const QSize size = rasterRenderSize(items.toRect().size());
  if (size.isEmpty()) return false;
  QImage render(size, QImage::Format_ARGB32_Premultiplied);
  if (render.isNull()) return false;  // too big for this machine's memory
  render.fill(background);
  {
    QPainter painter(&render);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(0, 0, size.width(), size.height()), items, Qt::KeepAspectRatio);
  }
  const QImage picture = render.scaledToWidth(std::max(1, size.width() / 2), Qt::SmoothTransformation);
  if (picture.isNull()) return false;

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, format);
  if (!writer.write(picture)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
