#pragma once
// Pictures of the items of a canvas scene, drawn in memory and written with
// kestrix::writeFileAtomically: a failed write leaves any earlier file of that name as it was.
// Each gives why nothing was written: nothing to draw, no writer for the format, the write error.
#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include "model/result.h"

class QGraphicsScene;
class QImage;

// Longest side of the raster render; the saved picture is half of it.
inline constexpr int kMaxRasterRenderSide = 16384;

// The size at which a raster picture is rendered before it is halved: six pixels per scene unit,
// scaled down with its aspect ratio kept when its longer side would pass kMaxRasterRenderSide.
QSize rasterRenderSize(const QSize& itemsSize);

// SVG of the items' bounding rectangle: that size and view box, no background.
kestrix::Result<void> saveSvgPicture(QGraphicsScene& scene, const QString& path);

// A raster picture of the items at three pixels per scene unit (within the bound above) on the
// background colour, written by the image writer of format (e.g. "png", "jpg").
kestrix::Result<void> saveRasterPicture(QGraphicsScene& scene, const QString& path, const QByteArray& format,
                                        const QColor& background);

// SVG text drawn by Qt's generator, written whole or not at all, without the characters that XML
// cannot hold (the generator writes texts as they are); when it left some out, the program's log
// gets one warning naming the file.
kestrix::Result<void> writeSvgFile(const QString& path, const QByteArray& svg);

// The image encoded by the image writer of format, written whole or not at all.
kestrix::Result<void> writeImageFile(const QImage& image, const QString& path, const QByteArray& format);
