/*
 * Sends messages to the running program and compares each reply with the expected one, then checks
 * which of two outputs the server's trace lines reach. The first test is data-driven: Qt Test
 * calls answers once for each row that answers_data adds.
 */
#include <QJsonDocument>

#include "kx_dispatch_cases.h"
#include "kx_test.h"
#include "program_test.h"

using kxtest::comparable;

// The program answers what it cannot dispatch as the protocol says, and its trace stays out of
// the log file.
class ProtocolTest : public kxtest::ProgramTest {
  Q_OBJECT
 private slots:
  void answers_data() { kxtest::addDispatchRows(); }
  void answers() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, reply);
    // The result is optional, so it is checked before it is dereferenced below.
    const std::optional<QJsonObject> got = kxtest::sendDispatchCase(program.client(), message, reply, 10000);
    QVERIFY(got);
    QCOMPARE(comparable(*got), comparable(reply));
  }

  void traceGoesToStandardErrorOnly() {
    const QString port = QString::number(program.port());
    const QString log = QString::fromUtf8(program.log());
    QVERIFY2(log.contains("Info: ") && log.contains(" - Pantomat server started on port " + port + "\n"),
             qPrintable(log));
    // The log's own start line lacks the word "WebSocket", so this search cannot match it by
    // accident.
    QVERIFY2(!log.contains("Pantomat WebSocket server started on port"), qPrintable(log));
    QVERIFY2(!log.contains("Client connected:"), qPrintable(log));
    // Standard error arrives from another process and may lag behind, hence the retrying check
    // instead of a single look.
    QTRY_VERIFY(program.standardError().contains("Pantomat WebSocket server started on port " + port.toUtf8()));
    QVERIFY(program.standardError().contains("Client connected: \""));
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

KX_TEST(ProtocolTest)

#include "tst_protocol.moc"
