#pragma once
#include <QColor>
#include <QPushButton>

// A colour cell: a flat button painting a swatch of its colour (a checkerboard behind a colour that
// is not opaque). A click opens a colour dialog that applies every colour pointed at at once, so
// the views preview it; Cancel puts the previous colour back.
class ColorSelectorWidget : public QPushButton {
  Q_OBJECT
 public:
  explicit ColorSelectorWidget(QWidget* parent = nullptr);

  QColor color() const { return colour; }
  // Announces the colour every time, also when it is unchanged.
  void setColor(const QColor& color);

 signals:
  void colorChanged();

 public slots:
  void onPushed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour{Qt::transparent};
};
