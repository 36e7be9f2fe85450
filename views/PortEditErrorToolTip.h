#pragma once
#include <QLabel>
#include <QPointer>

class PortEdit;

// Red tool-tip window below a port editor that lists its error messages. It never takes the focus
// and closes itself when the mouse leaves the editor or on any click, key or wheel elsewhere.
class PortEditErrorToolTip : public QLabel {
  Q_OBJECT
 public:
  PortEditErrorToolTip(const QString& text, PortEdit* anchor, QWidget* parent);
  ~PortEditErrorToolTip() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<PortEdit> anchor_;
};
