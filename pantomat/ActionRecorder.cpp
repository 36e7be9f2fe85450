/*
 * Keeps a list of executed commands between start and stop and turns it into a JSON session.
 * recordAction filters and measures each command, appends it and announces it; exportSession reads
 * the list during a recording or after it. Once a limit on the number of actions or on the bytes
 * of their parameters is hit, the list stays closed until clear resets it.
 */
#include "pantomat/ActionRecorder.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "pantomat/limits.h"

namespace pantomat {

namespace {

// Queries that change nothing, so a replay needs none of them.
bool isReadOnly(const QString& command) {
  static const QSet<QString> names = {
      "get_tree",   "find",   "describe",   "get_property", "list_properties",      "get_actions",
      "screenshot", "exists", "is_visible", "list_objects", "list_custom_commands",
  };
  // A name outside the set counts as changing something, so a custom command is recorded.
  return names.contains(command);
}

}  // namespace

ActionRecorder::ActionRecorder(QObject* parent) : QObject(parent) {
  qRegisterMetaType<RecordedAction>("pantomat::RecordedAction");
}

void ActionRecorder::clear() {
  m_actions.clear();
  m_paramsBytes = 0;
  m_truncated = false;
  m_startTime = {};
  m_stopTime = {};
}

void ActionRecorder::start() {
  // A second start must not reach clear, which would drop the actions of the running recording.
  if (m_recording) return;
  clear();
  m_recording = true;
  m_startTime = QDateTime::currentDateTime();
  emit recordingStarted();
}

void ActionRecorder::stop() {
  if (!m_recording) return;
  m_recording = false;
  m_stopTime = QDateTime::currentDateTime();
  emit recordingStopped();
}

void ActionRecorder::recordAction(const CommandRequest& request, const CommandResponse& response) {
  if (!m_recording || m_truncated || isReadOnly(request.command)) return;
  // Empty parameters still count 2 bytes, for the braces.
  const qint64 size = QJsonDocument(request.params).toJson(QJsonDocument::Compact).size();
  // A total equal to the byte limit still fits; an action that would exceed it is refused whole.
  if (m_actions.size() >= kRecordedActionLimit || m_paramsBytes + size > kRecordedParamsLimitBytes) {
    // Nothing after a gap either: a script with holes would replay something else.
    m_truncated = true;
    qWarning() << "Pantomat: the recording is full (" << m_actions.size() << "actions," << m_paramsBytes
               << "bytes of parameters); it keeps no further actions";
    return;
  }
  m_paramsBytes += size;
  // A copy travels in the signal: a receiver may clear the list.
  const RecordedAction action{request.command, request.params, QDateTime::currentDateTime(), response.durationMs};
  // Appended before the signal, so that a receiver finds the action already in actionCount.
  m_actions.append(action);
  emit actionRecorded(action);
}

QJsonObject ActionRecorder::exportSession() const {
  QJsonArray steps;
  for (const RecordedAction& action : m_actions)
    steps.append(QJsonObject{{QStringLiteral("command"), action.command}, {QStringLiteral("params"), action.params}});
  const QJsonObject test{{QStringLiteral("name"), QStringLiteral("Recorded Test")},
                         {QStringLiteral("steps"), steps},
                         {QStringLiteral("assertions"), QJsonArray()}};
  QJsonObject session{
      {QStringLiteral("name"), QStringLiteral("Recorded Session")},
      {QStringLiteral("description"), QStringLiteral("Recorded on %1").arg(m_startTime.toString(Qt::ISODate))},
      {QStringLiteral("tests"), QJsonArray{test}},
      {QStringLiteral("setup"), QJsonArray()},
      {QStringLiteral("teardown"), QJsonArray()}};
  if (m_truncated) session.insert(QStringLiteral("truncated"), true);
  return session;
}

}  // namespace pantomat
