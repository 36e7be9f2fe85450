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
  // Held and compared as a plain QObject: the filter also sees the editor's events while it is
  // being destroyed, when it is no longer a PortEdit.
  QPointer<QObject> anchor_;
};
