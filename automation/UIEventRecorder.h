#pragma once
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

// Records what the user does with mouse and keyboard as steps of an automation test script
// ("click", "double_click", "type", "key_sequence"), through an event filter on the application,
// and writes them as one JSON file when it is destroyed (nothing when no step was recorded).
//
// One user action is one step: Qt hands a press that a widget ignores on to each parent in turn,
// and the filter sees each hand-over; only the first arrival is recorded. The second press of a
// double click reaches widgets as a double-click event, which counts as that press. Text that an
// input method commits (a dead key and its letter, a candidate picked) is typed text like that of
// a key. Keys that only change what other keys type (Shift, AltGr, Caps Lock) are no steps of their
// own, so that a run typed with them stays one; neither is a key Qt has no name for. Typing into a
// password field is written as "********", whatever was typed. Input from the automation server is
// recorded like any other.
//
// Targets are "#name" for a named widget, else a path of up to six levels ("#name" or ".Class")
// from the widget upward, stopping at "mainWindow", joined outermost first with "/".
class UIEventRecorder : public QObject {
  Q_OBJECT
 public:
  // Milliseconds since recording began; tests give their own.
  using Clock = std::function<qint64()>;

  explicit UIEventRecorder(const QString& outputFile, QObject* parent = nullptr, Clock clock = {});
  // Writes the recording.
  ~UIEventRecorder() override;

  // Watches every event that reaches the target (the application: every window).
  void start(QObject* target);
  // The target of a step for that widget; "" for null.
  QString selectorFor(QObject* object) const;

  qsizetype stepCount() const { return steps.size(); }
  qint64 elapsedMs() const;

 protected:
  // Never consumes or changes an event.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onMousePress(QWidget* widget, const QMouseEvent& event);
  void onKeyPress(QWidget* widget, const QKeyEvent& event);
  void onInputMethod(QWidget* widget, const QInputMethodEvent& event);
  // Adds typed text to the run of the widget, or starts a new run there.
  void addTyped(QWidget* widget, const QString& selector, const QString& text);
  // True for a press Qt hands on to a parent after a child ignored it; otherwise remembers it.
  bool isHandedOn(QWidget* widget, QEvent::Type type, int code, quint64 timestamp, QPointF globalPos);
  void addStep(const QString& command, const QJsonObject& params);
  void addStepAt(const QString& command, const QJsonObject& params, qint64 timeMs);
  QJsonObject typingParams() const;
  // Writes the typing run as a "type" step, stamped now.
  void flushTyping();
  void save();

  QString outputFile;
  QJsonArray steps;
  QElapsedTimer clock;
  Clock clockSource;
  QDateTime startedAt;
  QPointer<QObject> lastClickTarget;  // only compared
  qint64 lastClickMs = 0;
  QPoint lastClickPos;
  qsizetype lastClickStep = -1;     // index of that click's step
  QPointer<QObject> focusedWidget;  // only compared
  QString pendingText;
  QString pendingTarget;
  qint64 pendingStartMs = 0;
  bool pendingSecret = false;  // a key of the run went to a password field

  // The last press that arrived first, to tell its hand-overs to parents apart.
  struct Press {
    QEvent::Type type = QEvent::None;
    int code = 0;  // mouse button or key
    quint64 timestamp = 0;
    QPointF globalPos;
    QPointer<QWidget> widget;
  } lastPress;
};
