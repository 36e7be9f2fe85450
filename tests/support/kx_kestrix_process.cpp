#include "kx_kestrix_process.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

namespace kxtest {

namespace {
constexpr int kConnectLimitMs = 30000;
constexpr int kPortAttempts = 3;
constexpr int kQuitLimitMs = 5000;
}  // namespace

KestrixProcess::KestrixProcess(QStringList extraArgs) : m_extraArgs(std::move(extraArgs)) {}

KestrixProcess::~KestrixProcess() {
  m_client.reset();
  kill();
}

quint16 KestrixProcess::freePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

QByteArray KestrixProcess::standardError() {
  if (m_process) m_stderr += m_process->readAllStandardError();
  return m_stderr;
}

void KestrixProcess::kill() {
  if (!m_process) return;
  if (m_process->state() != QProcess::NotRunning) {
    m_process->kill();
    m_process->waitForFinished(5000);
  }
  standardError();
}

bool KestrixProcess::launch() {
  kill();
  m_port = freePort();
  if (m_port == 0) {
    m_failure = QStringLiteral("no free port on 127.0.0.1");
    return false;
  }
  QStringList extra = m_extraArgs;
  extra.replaceInStrings(QStringLiteral("$T"), m_home.path());
  const QStringList args =
      QStringList{QStringLiteral("--nosplash"), QStringLiteral("--pantomat-port"), QString::number(m_port)} + extra;
  m_process = kxtest::start(m_home, kestrix2(), args);
  return true;
}

bool KestrixProcess::start() {
  const QDeadlineTimer deadline(kConnectLimitMs);
  for (int attempt = 1; attempt <= kPortAttempts; ++attempt) {
    if (!launch()) return false;
    m_client = std::make_unique<AutomationClient>();
    bool portTaken = false;
    while (!deadline.hasExpired()) {
      if (m_client->open(QStringLiteral("127.0.0.1"), m_port, 1000)) return true;
      const QString log = QString::fromUtf8(m_home.log());
      if (log.contains(QStringLiteral("Failed to start server on port %1").arg(m_port))) {
        portTaken = true;
        break;
      }
      if (m_process->state() == QProcess::NotRunning) {
        m_failure = QStringLiteral("the program ended with exit code %1 before it answered:\n%2")
                        .arg(m_process->exitCode())
                        .arg(QString::fromLocal8Bit(standardError()));
        return false;
      }
      QTest::qWait(100);
    }
    if (!portTaken) break;
  }
  m_failure = QStringLiteral("no connection to port %1 within %2 ms (last error: %3)\n%4")
                  .arg(m_port)
                  .arg(kConnectLimitMs)
                  .arg(m_client ? m_client->lastError() : QString())
                  .arg(QString::fromLocal8Bit(standardError()));
  kill();
  return false;
}

bool KestrixProcess::quit() {
  if (!m_process || m_process->state() == QProcess::NotRunning) {
    m_failure = QStringLiteral("the program is not running");
    return false;
  }
  if (const auto result = m_client->quit(); !result) {
    m_failure = QStringLiteral("quit failed: ") + result.error().message;
    kill();
    return false;
  }
  const Run run = finish(*m_process, kQuitLimitMs);
  m_stderr += run.err;
  if (!run.finished) {
    m_failure = QStringLiteral("the program did not end within %1 ms of quit").arg(kQuitLimitMs);
    return false;
  }
  if (run.status != QProcess::NormalExit || run.exitCode != 0) {
    m_failure = QStringLiteral("the program ended with exit code %1 (%2):\n%3")
                    .arg(run.exitCode)
                    .arg(run.status == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"))
                    .arg(QString::fromLocal8Bit(m_stderr));
    return false;
  }
  return true;
}

}  // namespace kxtest
