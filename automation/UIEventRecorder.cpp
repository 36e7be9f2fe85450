#include "automation/UIEventRecorder.h"

#include <QDebug>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <utility>

#include "model/atomic_write.h"

namespace {

constexpr qint64 kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 10;
constexpr int kSelectorLevels = 6;
const QString kTarget = QStringLiteral("target");
const QString kMaskedText = QStringLiteral("********");

// Typed text there is never written.
bool isPasswordField(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget); edit && edit->echoMode() != QLineEdit::Normal)
    return true;
  return widget->inputMethodHints() & (Qt::ImhHiddenText | Qt::ImhSensitiveData);
}

// The names a recorded key sequence uses for these keys.
constexpr std::pair<int, const char*> kKeyNames[] = {
    {Qt::Key_Escape, "Escape"}, {Qt::Key_Tab, "Tab"},           {Qt::Key_Backspace, "Backspace"},
    {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Return"},      {Qt::Key_Delete, "Delete"},
    {Qt::Key_Home, "Home"},     {Qt::Key_End, "End"},           {Qt::Key_Left, "Left"},
    {Qt::Key_Up, "Up"},         {Qt::Key_Right, "Right"},       {Qt::Key_Down, "Down"},
    {Qt::Key_PageUp, "PageUp"}, {Qt::Key_PageDown, "PageDown"},
};

// Keys that only change what the keys pressed with them type or do: the modifiers, AltGr and the
// other shifts of a level or group, and the locks of a level. What they change is in the text or
// the sequence of those keys; a step of their own would cut a typing run in two.
constexpr int kModifierKeys[] = {
    Qt::Key_Shift,   Qt::Key_Control, Qt::Key_Meta,    Qt::Key_Alt,     Qt::Key_AltGr,    Qt::Key_Mode_switch,
    Qt::Key_Super_L, Qt::Key_Super_R, Qt::Key_Hyper_L, Qt::Key_Hyper_R, Qt::Key_CapsLock, Qt::Key_NumLock,
};

bool isModifierKey(int key) {
  return std::ranges::find(kModifierKeys, key) != std::end(kModifierKeys);
}

// The text without halves of surrogate pairs: half a character is no text a file or a replay can
// hold.
QString wholeCharacters(const QString& text) {
  if (text.isValidUtf16()) return text;
  QString whole;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      whole.append(QStringView(text).sliced(i, 2));
      ++i;
    } else if (!text[i].isSurrogate()) {
      whole.append(text[i]);
    }
  }
  return whole;
}

// Empty for a key without a name. For a key it cannot name (a dead key, a key of the platform's
// own such as AltGr) Qt cuts the key's code into two halves of a surrogate pair, which name
// nothing; the X server gives keys that Qt has no code for (the level 5 shift, the latches and
// locks of a level) as the key 0.
QString keyName(int key) {
  for (const auto& [code, name] : kKeyNames)
    if (code == key) return QString::fromLatin1(name);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(key));
  const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
  return name.isValidUtf16() ? name : QString();
}

// Whether the text's first character is printable. A character beyond the Basic Multilingual Plane
// (an emoji, a rare CJK ideograph) is one character of two UTF-16 units, and neither unit alone is
// printable.
bool startsPrintable(const QString& text) {
  if (text.isEmpty()) return false;
  if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
    return QChar::isPrint(QChar::surrogateToUcs4(text[0], text[1]));
  return text[0].isPrint();
}

// Empty for a key without a name.
QString sequenceOf(const QKeyEvent& event) {
  const QString name = keyName(event.key());
  if (name.isEmpty()) return {};
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  QString sequence;
  if (modifiers & Qt::ControlModifier) sequence += QStringLiteral("Ctrl+");
  if (modifiers & Qt::AltModifier) sequence += QStringLiteral("Alt+");
  if (modifiers & Qt::ShiftModifier) sequence += QStringLiteral("Shift+");
  if (modifiers & Qt::MetaModifier) sequence += QStringLiteral("Meta+");
  return sequence + name;
}

}  // namespace

UIEventRecorder::UIEventRecorder(const QString& outputFile, QObject* parent, Clock clock)
    : QObject(parent), outputFile(outputFile), clockSource(std::move(clock)), startedAt(QDateTime::currentDateTime()) {
  this->clock.start();
}

UIEventRecorder::~UIEventRecorder() {
  save();
}

void UIEventRecorder::start(QObject* target) {
  target->installEventFilter(this);
  qInfo() << "[UIEventRecorder] Recording UI events to:" << outputFile;
}

qint64 UIEventRecorder::elapsedMs() const {
  return clockSource ? clockSource() : clock.elapsed();
}

QString UIEventRecorder::selectorFor(QObject* object) const {
  if (!object) return {};
  if (!object->objectName().isEmpty()) return wholeCharacters(QLatin1Char('#') + object->objectName());
  QStringList levels;
  for (QObject* level = object; level;) {
    const QString name = level->objectName();
    levels.prepend(name.isEmpty() ? QLatin1Char('.') + QLatin1String(level->metaObject()->className())
                                  : QLatin1Char('#') + name);
    if (name == QLatin1String("mainWindow") || levels.size() >= kSelectorLevels) break;
    auto* widget = qobject_cast<QWidget*>(level);
    level = widget ? widget->parentWidget() : level->parent();
  }
  return wholeCharacters(levels.join(QLatin1Char('/')));
}

bool UIEventRecorder::eventFilter(QObject* watched, QEvent* event) {
  // Every event of the program passes here: anything but these few costs one comparison.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (watched->isWidgetType()) onMousePress(static_cast<QWidget*>(watched), *static_cast<QMouseEvent*>(event));
      break;
    case QEvent::KeyPress:
      if (watched->isWidgetType()) onKeyPress(static_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event));
      break;
    case QEvent::InputMethod:
      if (watched->isWidgetType())
        onInputMethod(static_cast<QWidget*>(watched), *static_cast<QInputMethodEvent*>(event));
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
      // The press is over: a press that comes next is a new one.
      lastPress.type = QEvent::None;
      break;
    case QEvent::FocusIn:
      if (watched->isWidgetType()) focusedWidget = watched;
      break;
    case QEvent::FocusOut:
      if (watched->isWidgetType() && !pendingText.isEmpty() && watched == focusedWidget) flushTyping();
      break;
    default:
      break;
  }
  return false;
}

bool UIEventRecorder::isHandedOn(QWidget* widget, QEvent::Type type, int code, quint64 timestamp, QPointF globalPos) {
  const Press& last = lastPress;
  // Qt hands the same event on to the parent, with the same time and screen position.
  if (last.type == type && last.code == code && last.timestamp == timestamp && last.globalPos == globalPos &&
      last.widget && widget != last.widget && widget->isAncestorOf(last.widget))
    return true;
  lastPress = Press{type, code, timestamp, globalPos, widget};
  return false;
}

void UIEventRecorder::onMousePress(QWidget* widget, const QMouseEvent& event) {
  if (isHandedOn(widget, event.type(), int(event.button()), event.timestamp(), event.globalPosition())) return;

  switch (event.button()) {
    case Qt::LeftButton: {
      flushTyping();
      const QString selector = selectorFor(widget);
      if (selector.isEmpty()) return;
      // Widgets get the second press of a double click as a double-click event: Qt has already
      // applied the desktop's own rule. The click of the first press becomes the double click.
      if (event.type() == QEvent::MouseButtonDblClick) {
        if (widget == lastClickTarget && lastClickStep == steps.size() - 1) steps.removeLast();
        addStep(QStringLiteral("double_click"), {{kTarget, selector}});
        lastClickTarget = nullptr;
        lastClickStep = -1;
        return;
      }
      const qint64 now = elapsedMs();
      const QPoint pos = event.position().toPoint();
      // A second press only when nothing was recorded after the first: otherwise the step taken
      // back would be another one (typing flushed just now, a key, another button's click).
      const bool quick = widget == lastClickTarget && now - lastClickMs < kDoubleClickMs &&
                         (pos - lastClickPos).manhattanLength() < kDoubleClickDistance;
      if (quick && lastClickStep == steps.size() - 1) {
        steps.removeLast();
        addStep(QStringLiteral("double_click"), {{kTarget, selector}});
        lastClickTarget = nullptr;
        lastClickStep = -1;
        return;
      }
      addStep(QStringLiteral("click"), {{kTarget, selector}});
      lastClickTarget = widget;
      lastClickMs = now;
      lastClickPos = pos;
      lastClickStep = steps.size() - 1;
      return;
    }
    case Qt::RightButton:
    case Qt::MiddleButton: {
      // Neither ends the typing run nor counts towards a double click.
      const QString selector = selectorFor(widget);
      if (selector.isEmpty()) return;
      addStep(QStringLiteral("click"),
              {{kTarget, selector},
               {QStringLiteral("button"),
                event.button() == Qt::RightButton ? QStringLiteral("right") : QStringLiteral("middle")}});
      return;
    }
    default:
      return;
  }
}

void UIEventRecorder::onKeyPress(QWidget* widget, const QKeyEvent& event) {
  if (isHandedOn(widget, event.type(), event.key(), event.timestamp(), {})) return;
  if (event.isAutoRepeat() || isModifierKey(event.key())) return;
  const QString selector = selectorFor(widget);
  if (selector.isEmpty()) return;

  const QString text = event.text();
  if (startsPrintable(text) && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return addTyped(widget, selector, text);
  // A key without a name can be neither written nor replayed, and it typed nothing.
  const QString sequence = sequenceOf(event);
  if (sequence.isEmpty()) return;
  flushTyping();
  addStep(QStringLiteral("key_sequence"), {{kTarget, selector}, {QStringLiteral("sequence"), sequence}});
}

void UIEventRecorder::onInputMethod(QWidget* widget, const QInputMethodEvent& event) {
  // Text an input method commits: a dead key with its letter, a character picked from a list of
  // candidates. The keys that made it never reach the widget.
  const QString text = event.commitString();
  if (!startsPrintable(text)) return;
  const QString selector = selectorFor(widget);
  if (!selector.isEmpty()) addTyped(widget, selector, text);
}

void UIEventRecorder::addTyped(QWidget* widget, const QString& selector, const QString& text) {
  if (pendingText.isEmpty() || selector != pendingTarget) {
    // A new run, stamped with its own first key.
    flushTyping();
    pendingTarget = selector;
    pendingStartMs = elapsedMs();
    pendingSecret = false;
  }
  pendingText += wholeCharacters(text);
  pendingSecret = pendingSecret || isPasswordField(widget);
}

void UIEventRecorder::addStep(const QString& command, const QJsonObject& params) {
  addStepAt(command, params, elapsedMs());
}

void UIEventRecorder::addStepAt(const QString& command, const QJsonObject& params, qint64 timeMs) {
  steps.append(QJsonObject{{QStringLiteral("command"), command},
                           {QStringLiteral("params"), params},
                           {QStringLiteral("timestamp_ms"), timeMs}});
}

QJsonObject UIEventRecorder::typingParams() const {
  return {{kTarget, pendingTarget},
          {QStringLiteral("text"), pendingSecret ? kMaskedText : pendingText},
          {QStringLiteral("clear_first"), false}};
}

void UIEventRecorder::flushTyping() {
  if (pendingText.isEmpty()) return;
  addStep(QStringLiteral("type"), typingParams());
  pendingText.clear();
}

void UIEventRecorder::save() {
  // The last run is stamped with its first key: nothing else happened after it.
  if (!pendingText.isEmpty()) {
    addStepAt(QStringLiteral("type"), typingParams(), pendingStartMs);
    pendingText.clear();
  }
  if (steps.isEmpty()) {
    qInfo() << "[UIEventRecorder] No actions recorded, skipping save";
    return;
  }
  const QString recordedAt = startedAt.toString(Qt::ISODate);
  const QJsonObject document{
      {QStringLiteral("name"), QStringLiteral("Recorded Session - %1").arg(recordedAt)},
      {QStringLiteral("description"), QStringLiteral("UI recording for debugging. Replay with Pantomat.")},
      {QStringLiteral("recorded_at"), recordedAt},
      {QStringLiteral("action_count"), steps.size()},
      {QStringLiteral("tests"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Recorded Actions")},
                                                       {QStringLiteral("steps"), steps}}}}};
  // Whole or not at all: an earlier recording at the path stays until the new one is complete.
  if (const auto written =
          kestrix::writeFileAtomically(outputFile, QJsonDocument(document).toJson(QJsonDocument::Indented));
      !written) {
    qWarning() << "[UIEventRecorder] Failed to write recording to:" << outputFile;
    qWarning() << "[UIEventRecorder] Write error:" << QString::fromStdString(written.error());
    return;
  }
  qInfo() << "[UIEventRecorder] Saved" << steps.size() << "actions to:" << outputFile;
}
