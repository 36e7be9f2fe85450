/*
 * Shows the messages as a separate window placed at the editor's lower left corner and, through an
 * event filter on the whole application, schedules its own deletion on the events that end it.
 */
#include "views/PortEditErrorToolTip.h"

#include <QApplication>
#include <QEvent>

#include "views/PortEdit.h"

PortEditErrorToolTip::PortEditErrorToolTip(const QString& text, PortEdit* anchor, QWidget* parent)
    : QLabel(text, parent), anchor_(anchor) {
  setObjectName("embeddedPortEditErrorToolTip");
  setFocusPolicy(Qt::NoFocus);
  setWordWrap(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setMinimumWidth(200);
  setWindowFlags(Qt::ToolTip | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (anchor) move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  qApp->installEventFilter(this);
}

PortEditErrorToolTip::~PortEditErrorToolTip() {
  qApp->removeEventFilter(this);
}

bool PortEditErrorToolTip::eventFilter(QObject* watched, QEvent* event) {
  // Of the events delivered to the editor object itself, only Leave counts. Deletion is deferred
  // because the tip is still running its own filter at this point.
  if (anchor_ && watched == anchor_) {
    if (event->type() == QEvent::Leave) deleteLater();
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
      deleteLater();
      break;
    default:
      break;
  }
  return false;
}
