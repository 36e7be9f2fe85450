#pragma once
// Pictures that GUI tests take of what they show: kept for a person to look at, and told apart
// from a blank surface.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QTest>
#include <QWidget>

namespace kxtest {

// Saved under $KX_GRAB_DIR when that is set, so a person can look at it; returns the picture.
inline QImage keepPicture(const QImage& image, const QString& fileName) {
  if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty()) image.save(QDir(dir).filePath(fileName));
  return image;
}

// The widget's picture, taken only when $KX_GRAB_DIR asks for it.
inline void keepPicture(QWidget& widget, const QString& fileName) {
  if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty())
    widget.grab().save(QDir(dir).filePath(fileName));
}

// The widget shown and grabbed once its window is exposed; null when it never is.
inline QImage grabShown(QWidget& widget) {
  widget.show();
  if (!QTest::qWaitForWindowExposed(&widget)) return {};
  QCoreApplication::processEvents();
  return widget.grab().toImage();
}

// The colours of every step-th pixel of every step-th row: a drawn widget shows more than its
// background colour.
inline int colourCount(const QImage& image, int step = 2) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += step)
    for (int x = 0; x < image.width(); x += step) colours.insert(image.pixel(x, y));
  return colours.size();
}

}  // namespace kxtest
