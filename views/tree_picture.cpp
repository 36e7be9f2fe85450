#include "views/tree_picture.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QGraphicsScene>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

#include "model/atomic_write.h"
#include "model/xml_printer.h"

QSize rasterRenderSize(const QSize& itemsSize) {
  if (itemsSize.isEmpty()) return QSize();
  const double width = 6.0 * itemsSize.width();
  const double height = 6.0 * itemsSize.height();
  const double factor = std::min(1.0, kMaxRasterRenderSide / std::max(width, height));
  // std::round rounds half away from zero; a very flat graph keeps at least one pixel.
  return QSize(std::max(1, int(std::round(width * factor))), std::max(1, int(std::round(height * factor))));
}

kestrix::Result<void> saveSvgPicture(QGraphicsScene& scene, const QString& path) {
  const QRectF items = scene.itemsBoundingRect();
  const QRect bounds = items.toRect();
  const QRect box(0, 0, bounds.width(), bounds.height());
  if (box.isEmpty()) return kestrix::Error("There is nothing to draw.");

  // Drawn into memory first, so the file is written in one checked step.
  QBuffer svg;
  svg.open(QIODevice::WriteOnly);
  {
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize(box.size());
    generator.setViewBox(box);
    QPainter painter;
    if (!painter.begin(&generator)) return kestrix::Error("The picture could not be drawn.");
    // The items' own rectangle: the scene rectangle may be larger than the items by now (it only
    // grows), which would shrink and shift the graph inside the view box.
    scene.render(&painter, QRectF(), items, Qt::KeepAspectRatio);
    painter.end();
  }
  return writeSvgFile(path, svg.data());
}

kestrix::Result<void> writeSvgFile(const QString& path, const QByteArray& svg) {
  // The generator writes texts as they are, also characters that no XML file can hold.
  std::string text = svg.toStdString();
  const std::size_t leftOut = kestrix::LeaveOutNonXmlCharacters(text);
  auto written = kestrix::writeFileAtomically(path, QByteArray::fromStdString(text));
  if (written && leftOut > 0)
    qWarning().noquote() << QString::fromStdString(
        kestrix::LeftOutMessage(QDir::toNativeSeparators(path).toStdString(), leftOut));
  return written;
}

kestrix::Result<void> saveRasterPicture(QGraphicsScene& scene, const QString& path, const QByteArray& format,
                                        const QColor& background) {
  const QRectF items = scene.itemsBoundingRect();
  const QSize size = rasterRenderSize(items.toRect().size());
  if (size.isEmpty()) return kestrix::Error("There is nothing to draw.");
  QImage render(size, QImage::Format_ARGB32_Premultiplied);
  if (render.isNull()) return kestrix::Error("The picture is too large for the memory at hand.");
  render.fill(background);
  {
    QPainter painter(&render);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(0, 0, size.width(), size.height()), items, Qt::KeepAspectRatio);
  }
  const QImage picture = render.scaledToWidth(std::max(1, size.width() / 2), Qt::SmoothTransformation);
  if (picture.isNull()) return kestrix::Error("The picture is too large for the memory at hand.");

  return writeImageFile(picture, path, format);
}

kestrix::Result<void> writeImageFile(const QImage& image, const QString& path, const QByteArray& format) {
  // Encoded in memory first, so the file is written in one checked step.
  QBuffer encoded;
  encoded.open(QIODevice::WriteOnly);
  QImageWriter writer(&encoded, format);
  if (!writer.write(image)) return kestrix::Error(writer.errorString().toStdString());
  return kestrix::writeFileAtomically(path, encoded.data());
}
