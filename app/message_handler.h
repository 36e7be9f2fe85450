#pragma once
#include <QString>
#include <QtGlobal>

// The process-wide Qt message handler, installed before the application object exists.
// Info and above are stamped with the local time, appended to "kestrix2.log" in the
// application's local data folder and echoed to standard error; debug messages go to standard
// error only, unformatted; a fatal message aborts after both writes. One lock keeps the lines
// of different threads whole.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The line written for a message of the given type (no line end).
QString FormatLogLine(QtMsgType type, const QString& message);
