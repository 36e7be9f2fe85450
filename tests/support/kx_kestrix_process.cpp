/*
 * Starts the program on a loopback port, reads its standard error to learn how its server fared,
 * and connects a client only after that. A start tries several ports: each try replaces the child
 * process, and the trace of that try alone decides whether to connect, try again or give up.
 * Standard error piles up over all tries in one buffer, which the failure texts quote. Quitting
 * goes through the connected client, so it needs a start that succeeded.
 */
#include "kx_kestrix_process.h"

#include <sys/resource.h>

#include <QTest>
#include <utility>

#include "kx_listening_sockets.h"

namespace kxtest {

namespace {
constexpr int kConnectLimitMs = 30000;
constexpr int kPortAttempts = 5;
constexpr int kQuitLimitMs = 5000;
}  // namespace

KestrixProcess::KestrixProcess(QStringList extraArgs) : m_extraArgs(std::move(extraArgs)) {}

KestrixProcess::~KestrixProcess() {
  // The client goes first, while the program it is connected to may still be running.
  m_client.reset();
  kill();
}

QByteArray KestrixProcess::standardError() {
  // Reading takes the bytes out of the process, so they are kept here; the result covers every
  // start so far, not just the last.
  if (m_process) m_stderr += m_process->readAllStandardError();
  return m_stderr;
}

void KestrixProcess::kill() {
  if (!m_process) return;
  if (m_process->state() != QProcess::NotRunning) {
    m_process->kill();
    m_process->waitForFinished(5000);
  }
  // Collects what the program wrote up to its end, before launch() replaces the process object and
  // its unread output is lost.
  standardError();
}

bool KestrixProcess::launch() {
  kill();
  // The preferred port serves one launch only, as the exchange sets it back to 0. If a test holds
  // 5000 and prefers it, the first try runs on 5000 and the second on a free port.
  m_port = m_preferredPort != 0 ? std::exchange(m_preferredPort, quint16(0)) : freeLoopbackPort();
  if (m_port == 0) {
    m_failure = QStringLiteral("no port free on every loopback address");
    return false;
  }
  m_portsTried << m_port;
  // Marks where this start's trace begins. With 800 bytes left from earlier tries, the search
  // starts at byte 800, so an old line cannot be taken for news of this start.
  m_stderrOfThisStart = standardError().size();
  QStringList extra = m_extraArgs;
  extra.replaceInStrings(QStringLiteral("$T"), m_home.path());
  const QStringList args =
      QStringList{QStringLiteral("--nosplash"), QStringLiteral("--pantomat-port"), QString::number(m_port)} + extra;
  std::function<void()> limit;
  if (m_addressSpace != 0)
    limit = [bytes = m_addressSpace] {
      const rlimit addressSpace{rlim_t(bytes), RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &addressSpace);
    };
  m_process = kxtest::start(m_home, kestrix2(), args, limit);
  return true;
}

KestrixProcess::Server KestrixProcess::serverOfThisStart(const QDeadlineTimer& deadline) {
  // The server's trace says it listens only once it does: no connection is tried before, as one
  // could reach another process that took the port while the program was starting.
  const QByteArray port = QByteArray::number(m_port);
  const QByteArray started = "Pantomat WebSocket server started on port " + port;
  const QByteArray failed = "Failed to start server on port " + port + ":";
  while (true) {
    const QByteArray trace = standardError().mid(m_stderrOfThisStart);
    if (trace.contains(started))
      return trace.contains("IPv6 loopback not available") ? Server::OnIpv4Only : Server::OnEveryLoopback;
    // Looked for before the process state: a program that reports the taken port and then exits
    // counts as PortTaken, which is tried again, and not as ProgramEnded, which is final.
    if (trace.contains(failed)) return Server::PortTaken;
    if (m_process->state() == QProcess::NotRunning) return Server::ProgramEnded;
    if (deadline.hasExpired()) return Server::Silent;
    // Runs the event loop while waiting, which lets QProcess take in new output and notice the
    // program's end.
    QTest::qWait(20);
  }
}

bool KestrixProcess::start() {
  // One deadline for all tries together: if the first uses 12 s, the others share the remaining 18
  // s.
  const QDeadlineTimer deadline(kConnectLimitMs);
  const bool ipv6 = hasIpv6Loopback();
  for (int attempt = 1; attempt <= kPortAttempts; ++attempt) {
    if (!launch()) return false;
    switch (serverOfThisStart(deadline)) {
      case Server::OnIpv4Only:
        // Something holds ::1 at this port: start again on another one.
        if (ipv6) continue;
        [[fallthrough]];
      case Server::OnEveryLoopback:
        m_client = std::make_unique<AutomationClient>();
        while (!m_client->open(QStringLiteral("127.0.0.1"), m_port, 1000)) {
          if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning) {
            m_failure = QStringLiteral("the program listens on port %1, but no connection came within %2 ms (%3):\n%4")
                            .arg(m_port)
                            .arg(kConnectLimitMs)
                            .arg(m_client->lastError())
                            .arg(QString::fromLocal8Bit(standardError()));
            kill();
            return false;
          }
          QTest::qWait(20);
        }
        return true;
      case Server::PortTaken:
        // Goes on with the for loop, not the switch; the next launch() kills this program if it
        // still runs.
        continue;
      case Server::ProgramEnded:
        m_failure = QStringLiteral("the program ended with exit code %1 before it listened:\n%2")
                        .arg(m_process->exitCode())
                        .arg(QString::fromLocal8Bit(standardError()));
        return false;
      case Server::Silent:
        m_failure = QStringLiteral("the program did not say within %1 ms that it listens on port %2:\n%3")
                        .arg(kConnectLimitMs)
                        .arg(m_port)
                        .arg(QString::fromLocal8Bit(standardError()));
        kill();
        return false;
    }
  }
  m_failure = QStringLiteral("the port was taken on a loopback address at each of %1 starts:\n%2")
                  .arg(kPortAttempts)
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
  // Output that finish() collected is added by hand, so that standardError() and the failure text
  // below include it.
  m_stderr += run.err;
  if (!run.finished) {
    m_failure = QStringLiteral("the program did not end within %1 ms of quit").arg(kQuitLimitMs);
    return false;
  }
  // Both are checked because the exit code means nothing after a crash.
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
