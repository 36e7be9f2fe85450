#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include "pantomat/CommandRequest.h"
#include "pantomat/CommandResponse.h"
#include "pantomat/RecordedAction.h"

namespace pantomat {

// Records the commands that clients make the application perform and gives them back as a test
// script. Read-only queries ("get_tree", "find", ...) are left out; everything else is kept,
// failed commands included. Transactions are not recorded. A recording keeps at most
// kRecordedActionLimit actions and kRecordedParamsLimitBytes of their parameters: the first action
// past either is refused with a warning, so are all after it, and the session says "truncated".
// GUI thread only.
class ActionRecorder : public QObject {
  Q_OBJECT

 public:
  explicit ActionRecorder(QObject* parent = nullptr);

  // Empties the actions and forgets both times; a running recording goes on.
  void clear();
  // Begins a new recording, dropping the previous one; nothing while one runs.
  void start();
  // Ends the recording and keeps its actions until the next start; nothing when none runs.
  void stop();
  bool isRecording() const { return m_recording; }
  int actionCount() const { return int(m_actions.size()); }
  // Whether the recording refused an action for want of room.
  bool isTruncated() const { return m_truncated; }
  QDateTime startTime() const { return m_startTime; }

  // Keeps the executed request with the response's duration while a recording runs.
  void recordAction(const CommandRequest& request, const CommandResponse& response);
  // {"name", "description", "tests": [{"name", "steps", "assertions"}], "setup", "teardown"}, and
  // "truncated": true when actions were refused; the steps have the form of a transaction's steps.
  // Changes nothing.
  QJsonObject exportSession() const;

 signals:
  void recordingStarted();
  void recordingStopped();
  void actionRecorded(const pantomat::RecordedAction& action);

 private:
  bool m_recording = false;
  QDateTime m_startTime;
  QDateTime m_stopTime;
  QList<RecordedAction> m_actions;
  qint64 m_paramsBytes = 0;  // of the actions kept, as compact JSON
  bool m_truncated = false;
};

}  // namespace pantomat
