#pragma once
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "pantomat/WaitResult.h"

namespace pantomat {

// One wait that runs on the event loop instead of holding it: a check polled on a timer, or one
// emission of a signal. It reports once, through `done`, and then goes. It is a child of the
// context it is given, so a wait whose owner goes ends with it, silently.
class PendingWait : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(const WaitResult&)>;
  // The outcome at the time the clock shows, or nothing while the wait goes on.
  using Check = std::function<std::optional<WaitResult>(const QElapsedTimer& clock)>;

  // Runs the check at once and then every intervalMs (at least every 0 ms, at most until
  // deadlineMs, so that a time-out is seen on time) until it gives an outcome. An outcome known
  // at once is reported before this returns.
  static void poll(QObject* context, int intervalMs, int deadlineMs, Check check, Done done);
  // Gets whether the signal came and how long the wait took.
  using SignalDone = std::function<void(bool received, int elapsedMs)>;
  // Waits for one emission of `signal` of `object`, written as SIGNAL() writes it ("2clicked()"),
  // for up to timeoutMs; a time of 0 or less is reported before this returns, and an emission once
  // that time has passed counts as none. False, with nothing started and nothing reported, when
  // the signal does not connect.
  static bool listen(QObject* context, QObject* object, const char* signal, int timeoutMs, SignalDone done);

 private slots:
  void onSignal();

 private:
  explicit PendingWait(QObject* context);
  void onTimer();
  void arm();
  // Ends the wait: stops listening, goes, and then reports.
  void finish(const std::function<void()>& report);

  Done m_done;              // polls
  Check m_check;            // polls
  SignalDone m_signalDone;  // signal waits
  int m_intervalMs = 0;
  int m_deadlineMs = 0;     // polls and signal waits
  QElapsedTimer m_clock;
  QTimer m_timer;
  QMetaObject::Connection m_connection;  // signal waits
};

}  // namespace pantomat
