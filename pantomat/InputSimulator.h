#pragma once
#include <QKeySequence>
#include <QPoint>
#include <QString>
#include <Qt>
#include <functional>

#include "pantomat/ActionResult.h"

class QWidget;

namespace pantomat {

// Synthesizes mouse, keyboard, wheel and focus input on widgets with Qt Test's event functions.
// Every operation checks its widget first (null, then not visible, then not enabled) and sends
// nothing when the check fails. Positions are in the widget's own coordinates; the null position
// stands for the widget's centre (width / 2, height / 2).
//
// Operations that process events before or between their events (typing that first moves the
// focus, the focus request, the drag, a move without a held button) hold their widgets through
// guarded pointers: a widget that is destroyed meanwhile ends the operation with "Target widget is
// null" and gets no further event. They come in two forms: the plain one processes the events in
// place; the other lets a Pass decide how, so that a caller that must not nest the event loop can
// go on from it instead. GUI thread only; no state.
class InputSimulator {
 public:
  using Then = std::function<void()>;
  // Lets the events pending now be handled, then runs `then`.
  using Pass = std::function<void(const Then& then)>;
  using Done = std::function<void(const ActionResult&)>;
  // The pass of the plain forms: QCoreApplication::processEvents(), then `then`, before it returns.
  static void processNow(const Then& then);

  // Schedules the click 10 ms later and reports only that it was scheduled. A left click at the
  // centre of a button then is the button's programmatic click(); anything else a mouse click. A
  // widget destroyed in between gets nothing.
  ActionResult click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPoint pos = {},
                     Qt::KeyboardModifiers modifiers = {}) const;
  ActionResult doubleClick(QWidget* widget, QPoint pos = {}) const;
  ActionResult rightClick(QWidget* widget, QPoint pos = {}) const;
  ActionResult mousePress(QWidget* widget, Qt::MouseButton button, QPoint pos = {}) const;
  ActionResult mouseRelease(QWidget* widget, Qt::MouseButton button, QPoint pos = {}) const;
  // A mouse move; without a held button this moves the cursor and processes events.
  ActionResult hover(QWidget* widget, QPoint pos = {}) const;
  // Left press on the source, ten moves along the line in screen coordinates to whatever widget
  // lies under each point (events processed after each), release on the target.
  ActionResult drag(QWidget* source, QPoint sourcePos, QWidget* target, QPoint targetPos) const;
  // One wheel event whose pixel and angle deltas are both (dx, dy), sent to the widget itself.
  ActionResult scroll(QWidget* widget, int dx, int dy, QPoint pos = {}) const;

  ActionResult keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const;
  // Schedules the key click 10 ms later without any check: the widget gets it then whatever its
  // state, unless it was destroyed in between.
  void keyClickDeferred(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const;
  ActionResult keyPress(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const;
  ActionResult keyRelease(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const;
  // One key click per combination of the sequence; an empty sequence sends nothing.
  ActionResult keySequence(QWidget* widget, const QKeySequence& sequence) const;
  // Gives the widget focus when it has none, then one key click per character, each carrying the
  // character's text (a surrogate pair is one character): Latin-1 with its key, a line break as
  // the Return key, any other character with no key.
  ActionResult typeText(QWidget* widget, const QString& text) const;

  // Checks null and visibility only: focusing a disabled widget is tried and fails when Qt refuses.
  ActionResult setFocus(QWidget* widget) const;
  ActionResult clearFocus() const;

  // The same four with the pass to take between their steps; `done` gets the outcome once. A
  // move without a held button moves the cursor, as Qt Test does, and then passes.
  void hover(QWidget* widget, QPoint pos, const Pass& pass, Done done) const;
  void drag(QWidget* source, QPoint sourcePos, QWidget* target, QPoint targetPos, const Pass& pass, Done done) const;
  void typeText(QWidget* widget, const QString& text, const Pass& pass, Done done) const;
  void setFocus(QWidget* widget, const Pass& pass, Done done) const;

  // The check every operation starts with; false with `error` set.
  bool validateWidget(QWidget* widget, QString& error) const;
};

}  // namespace pantomat
