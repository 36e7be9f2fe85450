/*
 * Holds one colour, paints it and lets a dialog change it. While the dialog runs, its colour
 * changes go through setColor(), which stores the value, schedules a repaint and emits
 * colorChanged(). Rejecting the dialog restores the earlier colour and announces it too.
 */
#include "app/ColorSelectorWidget.h"

#include <QColorDialog>
#include <QPainter>

#include "app/Questions.h"

namespace {
const QString kBorder = QStringLiteral("border: 1px solid #333333;");
}  // namespace

ColorSelectorWidget::ColorSelectorWidget(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, &ColorSelectorWidget::onPushed);
  setFlat(true);
}

void ColorSelectorWidget::setColor(const QColor& color) {
  colour = color;
  setStyleSheet(kBorder);
  update();
  emit colorChanged();
}

void ColorSelectorWidget::onPushed() {
  QColorDialog dialog;
  dialog.setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
  dialog.setCurrentColor(colour);
  const QColor previous = colour;
  // Connected after setCurrentColor(), so loading the starting colour announces nothing.
  connect(&dialog, &QColorDialog::currentColorChanged, this, &ColorSelectorWidget::setColor);
  if (Questions::current().execDialog(dialog) == QDialog::Accepted) return;
  colour = previous;
  setStyleSheet(kBorder);
  update();
  emit colorChanged();
}

void ColorSelectorWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRect r = rect().adjusted(1, 1, -1, -1);
  if (colour.alpha() < 255) {
    // Whole 4 x 4 squares from the swatch's corner; the outline covers what passes its edge.
    for (int y = r.top(); y < r.bottom(); y += 4)
      for (int x = r.left(); x < r.right(); x += 4)
        painter.fillRect(x, y, 4, 4, (y / 4 + x / 4) % 2 == 0 ? QColor(255, 255, 255) : QColor(192, 192, 192));
  }
  // Blends over the squares, so they show through a translucent colour.
  painter.fillRect(r, colour);
  painter.setPen(QPen(QColor(51, 51, 51), 1));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen covers one pixel more than the given size: at width 20, the 19 passed here
  // paints columns 0 to 19.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}
