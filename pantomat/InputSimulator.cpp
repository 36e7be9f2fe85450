#include "pantomat/InputSimulator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QPointingDevice>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <utility>

#include "pantomat/widget_tree.h"

namespace pantomat {

namespace {

const QString kNullWidget = QStringLiteral("Target widget is null");

QPoint centreOf(const QWidget* widget) {
  return {widget->width() / 2, widget->height() / 2};
}

QPoint orCentre(QPoint pos, const QWidget* widget) {
  return pos.isNull() ? centreOf(widget) : pos;
}

// Qt Test turns keys into text and characters into keys with fixed tables, and it aborts the
// process (a forced assertion) on anything outside them: Key_unknown, the euro sign, a lower-case
// "é", a line feed. Whatever a client sends stays inside these tables on the way to Qt Test;
// the rest takes the same event path with a text of our own.
bool qtTestKnowsKey(int key) {
  static constexpr std::pair<int, int> known[] = {
      {0x20, 0x60},           {0x7b, 0x7e},           {0xa0, 0xdf},           {0xf7, 0xf7},
      {0xff, 0xff},           {0x1000000, 0x100000b}, {0x1000010, 0x1000017}, {0x1000020, 0x1000026},
      {0x1000030, 0x1000059}, {0x1000060, 0x1000064}, {0x1000070, 0x1000077}, {0x1000080, 0x1000084},
      {0x1000090, 0x1000094}, {0x10000a0, 0x10000b1}, {0x1010000, 0x1010002},
  };
  return std::ranges::any_of(known, [key](auto range) { return key >= range.first && key <= range.second; });
}

bool qtTestKnowsCharacter(char16_t c) {
  static constexpr char16_t controls[] = {8, 9, 11, 13, 19, 21, 27};
  static constexpr char16_t latin1[] = {229, 230, 247, 248, 255};
  return (c >= 32 && c <= 126) || (c >= 160 && c <= 223) || std::ranges::find(controls, c) != std::end(controls) ||
         std::ranges::find(latin1, c) != std::end(latin1);
}

// A key event as Qt Test sends it: modifier keys around it, a shortcut override first.
void sendKey(QTest::KeyAction action, QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  if (qtTestKnowsKey(key))
    QTest::keyEvent(action, widget, key, modifiers);
  else
    QTest::sendKeyEvent(action, widget, key, QString(), modifiers);
}

// One typed character as a keyboard with an input method delivers it: a key event carrying the
// character's text, both halves of a surrogate pair in one event. The Latin-1 that Qt Test knows
// goes with Qt Test's own key, a line break as the Return key; the rest of Latin-1 with the key of
// its capital letter, any other character with no key, its text alone saying what was typed.
void typeCharacter(QWidget* widget, QStringView character) {
  const char16_t code = character.front().unicode();
  if (character.size() == 1 && qtTestKnowsCharacter(code)) {
    QTest::keyClick(widget, char(code));
  } else if (character.size() == 1 && code == u'\n') {
    QTest::keyClick(widget, '\r');
  } else if (character.size() == 1 && code <= 0xff && QChar(code).isPrint()) {
    const char16_t upper = QChar(code).toUpper().unicode();
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(upper <= 0xff ? upper : 0), character.toString(), {});
  } else {
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(0), character.toString(), {});
  }
}

// The length of the character at `i`: 2 for a surrogate pair, else 1 (a lone surrogate included).
qsizetype characterLength(const QString& text, qsizetype i) {
  return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

// Runs an operation with the in-place pass: its outcome is there when it returns.
template <typename Start>
ActionResult inPlace(Start start) {
  ActionResult result;
  start(InputSimulator::Pass(&InputSimulator::processNow),
        [&result](const ActionResult& outcome) { result = outcome; });
  return result;
}

// A drag from its press to its release: ten moves along the line, events handled after each.
struct DragRun : std::enable_shared_from_this<DragRun> {
  static constexpr int kSteps = 10;
  QPoint start;
  QPoint end;
  QPointer<QWidget> target;
  QPoint targetPos;
  InputSimulator::Pass pass;
  InputSimulator::Done done;
  int step = 0;

  void next() {
    if (step == kSteps) return release();
    ++step;
    const double t = step / double(kSteps);
    const QPoint point(int(start.x() + (end.x() - start.x()) * t), int(start.y() + (end.y() - start.y()) * t));
    if (QWidget* under = QApplication::widgetAt(point)) QTest::mouseMove(under, under->mapFromGlobal(point));
    pass([self = shared_from_this()] { self->next(); });
  }

  void release() {
    if (!target) {
      // No release goes anywhere; Qt Test must not go on believing the button is held, or every
      // later move would be sent as a drag.
      QTestPrivate::qtestMouseButtons.setFlag(Qt::LeftButton, false);
      return done(ActionResult::failure(kNullWidget));
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, targetPos);
    done(ActionResult::ok());
  }
};

}  // namespace

void InputSimulator::processNow(const Then& then) {
  QCoreApplication::processEvents();
  then();
}

bool InputSimulator::validateWidget(QWidget* widget, QString& error) const {
  if (!widget) {
    error = kNullWidget;
    return false;
  }
  if (!widget->isVisible()) {
    error = QStringLiteral("Target widget is not visible");
    return false;
  }
  if (!widget->isEnabled()) {
    error = QStringLiteral("Target widget is not enabled");
    return false;
  }
  return true;
}

ActionResult InputSimulator::click(QWidget* widget, Qt::MouseButton button, QPoint pos,
                                   Qt::KeyboardModifiers modifiers) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  pos = orCentre(pos, widget);
  // Deferred so that the command answers before a click that may open a modal dialog.
  QTimer::singleShot(10, [target = QPointer<QWidget>(widget), button, pos, modifiers] {
    if (!target) return;
    auto* asButton = qobject_cast<QAbstractButton*>(target.data());
    if (asButton && button == Qt::LeftButton && pos == centreOf(target))
      asButton->click();
    else
      QTest::mouseClick(target, button, modifiers, pos);
  });
  return ActionResult::ok();
}

ActionResult InputSimulator::doubleClick(QWidget* widget, QPoint pos) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  pos = orCentre(pos, widget);
  const QPointer<QWidget> guarded(widget);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
  // Qt Test sends the double-click event alone. Without the release that ends a real double click,
  // Qt Test and the application would both go on believing the left button held: every later move
  // would be a drag, and a push button would stay down.
  if (guarded)
    QTest::mouseRelease(guarded, Qt::LeftButton, {}, pos);
  else
    QTestPrivate::qtestMouseButtons.setFlag(Qt::LeftButton, false);
  return ActionResult::ok();
}

ActionResult InputSimulator::rightClick(QWidget* widget, QPoint pos) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  QTest::mouseClick(widget, Qt::RightButton, {}, orCentre(pos, widget));
  return ActionResult::ok();
}

ActionResult InputSimulator::mousePress(QWidget* widget, Qt::MouseButton button, QPoint pos) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  QTest::mousePress(widget, button, {}, orCentre(pos, widget));
  return ActionResult::ok();
}

ActionResult InputSimulator::mouseRelease(QWidget* widget, Qt::MouseButton button, QPoint pos) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  QTest::mouseRelease(widget, button, {}, orCentre(pos, widget));
  return ActionResult::ok();
}

ActionResult InputSimulator::hover(QWidget* widget, QPoint pos) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  QTest::mouseMove(widget, orCentre(pos, widget));
  return ActionResult::ok();
}

void InputSimulator::hover(QWidget* widget, QPoint pos, const Pass& pass, Done done) const {
  QString error;
  if (!validateWidget(widget, error)) return done(ActionResult::failure(error));
  pos = orCentre(pos, widget);
  // With a button held Qt Test sends the move event alone; without one it moves the cursor and
  // processes events, which is the pass here.
  if (QTestPrivate::qtestMouseButtons != Qt::NoButton) {
    QTest::mouseMove(widget, pos);
    return done(ActionResult::ok());
  }
  QCursor::setPos(widget->mapToGlobal(pos));
  pass([done] { done(ActionResult::ok()); });
}

ActionResult InputSimulator::drag(QWidget* source, QPoint sourcePos, QWidget* target, QPoint targetPos) const {
  return inPlace(
      [&](const Pass& pass, Done done) { drag(source, sourcePos, target, targetPos, pass, std::move(done)); });
}

void InputSimulator::drag(QWidget* source, QPoint sourcePos, QWidget* target, QPoint targetPos, const Pass& pass,
                          Done done) const {
  QString error;
  if (!validateWidget(source, error) || !validateWidget(target, error)) return done(ActionResult::failure(error));
  sourcePos = orCentre(sourcePos, source);
  targetPos = orCentre(targetPos, target);
  auto run = std::make_shared<DragRun>();
  run->start = source->mapToGlobal(sourcePos);
  run->end = target->mapToGlobal(targetPos);
  run->target = target;
  run->targetPos = targetPos;
  run->pass = pass;
  run->done = std::move(done);
  QTest::mousePress(source, Qt::LeftButton, {}, sourcePos);
  run->next();
}

ActionResult InputSimulator::scroll(QWidget* widget, int dx, int dy, QPoint pos) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  pos = orCentre(pos, widget);
  const QPoint delta(dx, dy);
  QWheelEvent event(pos, widget->mapToGlobal(pos), delta, delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false,
                    Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
  QCoreApplication::sendEvent(widget, &event);
  return ActionResult::ok();
}

ActionResult InputSimulator::keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  sendKey(QTest::Click, widget, key, modifiers);
  return ActionResult::ok();
}

void InputSimulator::keyClickDeferred(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) const {
  QTimer::singleShot(10, [target = QPointer<QWidget>(widget), key, modifiers] {
    if (target) sendKey(QTest::Click, target, key, modifiers);
  });
}

ActionResult InputSimulator::keyPress(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  sendKey(QTest::Press, widget, key, modifiers);
  return ActionResult::ok();
}

ActionResult InputSimulator::keyRelease(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  sendKey(QTest::Release, widget, key, modifiers);
  return ActionResult::ok();
}

ActionResult InputSimulator::keySequence(QWidget* widget, const QKeySequence& sequence) const {
  QString error;
  if (!validateWidget(widget, error)) return ActionResult::failure(error);
  const QPointer<QWidget> guarded(widget);
  for (int i = 0; i < sequence.count(); ++i) {
    // A key can close the widget's window; the rest of the sequence then has nowhere to go.
    if (!guarded) return ActionResult::failure(kNullWidget);
    const QKeyCombination combination = sequence[i];
    sendKey(QTest::Click, guarded, combination.key(), combination.keyboardModifiers());
  }
  return ActionResult::ok();
}

ActionResult InputSimulator::typeText(QWidget* widget, const QString& text) const {
  return inPlace([&](const Pass& pass, Done done) { typeText(widget, text, pass, std::move(done)); });
}

void InputSimulator::typeText(QWidget* widget, const QString& text, const Pass& pass, Done done) const {
  QString error;
  if (!validateWidget(widget, error)) return done(ActionResult::failure(error));
  const QPointer<QWidget> guarded(widget);
  // Character by character as Qt Test's keyClicks() does, with the widget checked before each.
  const auto type = [guarded, text, done] {
    for (qsizetype i = 0; i < text.size();) {
      if (!guarded) return done(ActionResult::failure(kNullWidget));
      const qsizetype length = characterLength(text, i);
      typeCharacter(guarded, QStringView(text).mid(i, length));
      i += length;
    }
    done(guarded ? ActionResult::ok() : ActionResult::failure(kNullWidget));
  };
  if (widget->hasFocus()) return type();
  widget->setFocus(Qt::OtherFocusReason);
  // The events may run a pending deletion of the widget (a dialog closed with delete-on-close).
  pass(type);
}

ActionResult InputSimulator::setFocus(QWidget* widget) const {
  return inPlace([&](const Pass& pass, Done done) { setFocus(widget, pass, std::move(done)); });
}

void InputSimulator::setFocus(QWidget* widget, const Pass& pass, Done done) const {
  if (!widget) return done(ActionResult::failure(kNullWidget));
  if (!widget->isVisible()) return done(ActionResult::failure(QStringLiteral("Target widget is not visible")));
  const QPointer<QWidget> guarded(widget);
  const auto outcome = [guarded, done] {
    if (!guarded) return done(ActionResult::failure(kNullWidget));
    done(guarded->hasFocus() ? ActionResult::ok()
                             : ActionResult::failure(QStringLiteral("Failed to set focus on widget")));
  };
  widget->setFocus(Qt::OtherFocusReason);
  pass([guarded, pass, done, outcome] {
    if (!guarded) return done(ActionResult::failure(kNullWidget));
    if (guarded->hasFocus()) return done(ActionResult::ok());
    // Its window may not be the active one yet.
    windowOf(guarded)->activateWindow();
    pass([guarded, pass, done, outcome] {
      if (!guarded) return done(ActionResult::failure(kNullWidget));
      guarded->setFocus(Qt::OtherFocusReason);
      pass(outcome);
    });
  });
}

ActionResult InputSimulator::clearFocus() const {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QCoreApplication::processEvents();
  return ActionResult::ok();
}

}  // namespace pantomat
