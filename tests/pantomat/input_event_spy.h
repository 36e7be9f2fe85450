#pragma once
// Input events that reach a widget, for the tests of simulated input and the input commands.
#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QWheelEvent>

namespace kxtest {

// Records the input events (mouse, key, wheel) that reach `watched`, or any object when null.
class EventSpy : public QObject {
 public:
  explicit EventSpy(QObject* watched = nullptr) : m_watched(watched) {
    if (watched)
      watched->installEventFilter(this);
    else
      qApp->installEventFilter(this);
  }
  ~EventSpy() override {
    if (!m_watched) qApp->removeEventFilter(this);
  }

  int count(QEvent::Type type) const { return int(types.count(type)); }
  int total() const { return int(types.size()); }

  QList<QEvent::Type> types;
  QStringList keyTexts;  // of the key presses
  QList<Qt::Key> keys;   // of the key presses, modifier keys included
  QList<Qt::KeyboardModifiers> keyModifiers;
  QPoint wheelPixel, wheelAngle;
  QPoint lastMousePos;
  QList<Qt::MouseButton> buttons;  // of the mouse events, Qt::NoButton for a move

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (m_watched && object != m_watched) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        lastMousePos = static_cast<QMouseEvent*>(event)->position().toPoint();
        buttons << static_cast<QMouseEvent*>(event)->button();
        types << event->type();
        break;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        keyTexts << key->text();
        keys << Qt::Key(key->key());
        keyModifiers << key->modifiers();
        types << event->type();
        break;
      }
      case QEvent::KeyRelease:
        types << event->type();
        break;
      case QEvent::Wheel:
        wheelPixel = static_cast<QWheelEvent*>(event)->pixelDelta();
        wheelAngle = static_cast<QWheelEvent*>(event)->angleDelta();
        types << event->type();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QObject* m_watched;
};

}  // namespace kxtest
