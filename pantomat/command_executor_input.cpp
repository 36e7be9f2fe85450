// CommandExecutor's input commands: clicks, hovering, dragging, scrolling, focus, typing and keys.

#include <QKeySequence>
#include <QTimer>

#include "pantomat/CommandExecutor.h"
#include "pantomat/command_executor_support.h"
#include "pantomat/json_values.h"

namespace pantomat {

using detail::errorJson;
using detail::kTarget;

namespace {

// The answer of a command whose simulated input went through; INVOCATION_FAILED with the input's
// own error otherwise.
QJsonObject answerOf(const ActionResult& done, const QJsonObject& answer) {
  return done.success ? answer : errorJson(error_code::kInvocationFailed, done.error);
}

// A point parameter; absent, not an object or (0, 0) all mean the widget's centre.
QPoint pointOf(const QJsonValue& value) {
  const QJsonObject point = value.toObject();
  return {point.value(QStringLiteral("x")).toInt(0), point.value(QStringLiteral("y")).toInt(0)};
}

// A one-character name is that character's key (upper-cased, so "e" is Key_E); the few names of
// the table are case-sensitive, and anything else is Key_unknown.
Qt::Key keyFromName(const QString& name) {
  if (name.size() == 1) return Qt::Key(name.at(0).toUpper().unicode());
  static const QHash<QString, Qt::Key> names = {
      {QStringLiteral("Enter"), Qt::Key_Return},  {QStringLiteral("Return"), Qt::Key_Return},
      {QStringLiteral("Escape"), Qt::Key_Escape}, {QStringLiteral("Esc"), Qt::Key_Escape},
      {QStringLiteral("Tab"), Qt::Key_Tab},       {QStringLiteral("Backspace"), Qt::Key_Backspace},
      {QStringLiteral("Delete"), Qt::Key_Delete}, {QStringLiteral("Space"), Qt::Key_Space},
  };
  return names.value(name, Qt::Key_unknown);
}

Qt::KeyboardModifiers modifiersFromNames(const QJsonArray& names) {
  Qt::KeyboardModifiers modifiers;
  for (const QJsonValue& entry : names) {
    const QString name = entry.toString().toLower();
    if (name == QLatin1String("ctrl") || name == QLatin1String("control"))
      modifiers |= Qt::ControlModifier;
    else if (name == QLatin1String("shift"))
      modifiers |= Qt::ShiftModifier;
    else if (name == QLatin1String("alt"))
      modifiers |= Qt::AltModifier;
    else if (name == QLatin1String("meta"))
      modifiers |= Qt::MetaModifier;
  }
  return modifiers;
}

}  // namespace

QJsonObject CommandExecutor::cmdClick(QWidget* widget, const QJsonObject& params) {
  // Only the exact lower-case words pick another button; "RIGHT" is a left click.
  const QString name = params.value(QStringLiteral("button")).toString(QStringLiteral("left"));
  const Qt::MouseButton button = name == QLatin1String("right")    ? Qt::RightButton
                                 : name == QLatin1String("middle") ? Qt::MiddleButton
                                                                   : Qt::LeftButton;
  const QRect geometry = widget->geometry();
  return answerOf(
      m_input.click(widget, button, pointOf(params.value(QStringLiteral("pos")))),
      QJsonObject{{QStringLiteral("clicked"), true}, {QStringLiteral("target_geometry"), rectJson(geometry)}});
}

QJsonObject CommandExecutor::cmdDoubleClick(QWidget* widget, const QJsonObject& params) {
  return answerOf(m_input.doubleClick(widget, pointOf(params.value(QStringLiteral("pos")))),
                  QJsonObject{{QStringLiteral("double_clicked"), true}});
}

QJsonObject CommandExecutor::cmdRightClick(QWidget* widget, const QJsonObject& params) {
  return answerOf(m_input.rightClick(widget, pointOf(params.value(QStringLiteral("pos")))),
                  QJsonObject{{QStringLiteral("right_clicked"), true}});
}

InputSimulator::Pass CommandExecutor::passFor(Waiting waiting) {
  if (waiting == Waiting::Block) return &InputSimulator::processNow;
  // After the events pending now; with the executor, so that nothing goes on once it is gone.
  return [this](const InputSimulator::Then& then) { QTimer::singleShot(0, this, then); };
}

namespace {

// The reply of an input command whose input went through, or its INVOCATION_FAILED error.
InputSimulator::Done answering(const std::function<void(const QJsonObject&)>& reply, const QJsonObject& answer) {
  return [reply, answer](const ActionResult& done) { reply(answerOf(done, answer)); };
}

}  // namespace

void CommandExecutor::cmdHover(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply) {
  const QPoint pos = pointOf(params.value(QStringLiteral("pos")));
  const QJsonObject answer{{QStringLiteral("hovered"), true}};
  // Blocking, Qt Test moves the cursor itself.
  if (waiting == Waiting::Block) return reply(answerOf(m_input.hover(widget, pos), answer));
  m_input.hover(widget, pos, passFor(waiting), answering(reply, answer));
}

void CommandExecutor::cmdDrag(const QJsonObject& params, Waiting waiting, const Reply& reply) {
  QString error;
  QWidget* from = resolveTarget({{kTarget, params.value(QStringLiteral("from"))}}, error);
  if (!from) return reply(errorObject(error_code::kElementNotFound, QStringLiteral("From: %1").arg(error)));
  QWidget* to = resolveTarget({{kTarget, params.value(QStringLiteral("to"))}}, error);
  if (!to) return reply(errorObject(error_code::kElementNotFound, QStringLiteral("To: %1").arg(error)));
  m_input.drag(from, pointOf(params.value(QStringLiteral("from_pos"))), to,
               pointOf(params.value(QStringLiteral("to_pos"))), passFor(waiting),
               answering(reply, {{QStringLiteral("dragged"), true}}));
}

QJsonObject CommandExecutor::cmdScroll(QWidget* widget, const QJsonObject& params) {
  return answerOf(m_input.scroll(widget, params.value(QStringLiteral("delta_x")).toInt(0),
                                 params.value(QStringLiteral("delta_y")).toInt(0)),
                  QJsonObject{{QStringLiteral("scrolled"), true}});
}

void CommandExecutor::cmdFocus(QWidget* widget, const QJsonObject&, Waiting waiting, const Reply& reply) {
  m_input.setFocus(widget, passFor(waiting), answering(reply, {{QStringLiteral("focused"), true}}));
}

void CommandExecutor::cmdType(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply) {
  const QString text = params.value(QStringLiteral("text")).toString();
  if (text.isEmpty()) return reply(errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'text' parameter")));
  // A key may close the widget's window; what follows then goes nowhere.
  const QPointer<QWidget> guarded(widget);
  if (params.value(QStringLiteral("clear_first")).toBool(false)) {
    // Select all and delete; a refusal here shows again in the typing below.
    m_input.keyClick(guarded, Qt::Key_A, Qt::ControlModifier);
    m_input.keyClick(guarded, Qt::Key_Delete);
  }
  m_input.typeText(guarded, text, passFor(waiting),
                   answering(reply, {{QStringLiteral("typed"), true}, {QStringLiteral("text"), text}}));
}

QJsonObject CommandExecutor::cmdKey(QWidget* widget, const QJsonObject& params) {
  const QString name = params.value(QStringLiteral("key")).toString();
  if (name.isEmpty()) return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'key' parameter"));
  const bool blocking = params.value(QStringLiteral("blocking")).toBool(true);
  const Qt::Key key = keyFromName(name);
  const Qt::KeyboardModifiers modifiers = modifiersFromNames(params.value(QStringLiteral("modifiers")).toArray());
  if (!blocking) {
    // Sent 10 ms later to whatever state the widget is in then; the answer only says "scheduled".
    m_input.keyClickDeferred(widget, key, modifiers);
    return {{QStringLiteral("key_pressed"), true}, {QStringLiteral("async"), true}};
  }
  return answerOf(m_input.keyClick(widget, key, modifiers), QJsonObject{{QStringLiteral("key_pressed"), true}});
}

QJsonObject CommandExecutor::cmdKeySequence(QWidget* widget, const QJsonObject& params) {
  const QString sequence = params.value(QStringLiteral("sequence")).toString();
  if (sequence.isEmpty())
    return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'sequence' parameter"));
  return answerOf(m_input.keySequence(widget, QKeySequence(sequence, QKeySequence::NativeText)),
                  QJsonObject{{QStringLiteral("key_sequence_sent"), true}, {QStringLiteral("sequence"), sequence}});
}

}  // namespace pantomat
