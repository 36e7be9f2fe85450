#pragma once
// The real program in a child process, driven through its automation server: started with
// "--nosplash --pantomat-port P" and the test's own arguments, in a home folder of its own
// (program_runs.h), offscreen unless told otherwise, with a connected AutomationClient.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "kx_automation_client.h"
#include "program_runs.h"

namespace kxtest {

class KestrixProcess {
 public:
  // "$T" in an argument stands for the home folder, which is also the working folder.
  explicit KestrixProcess(QStringList extraArgs = {});
  ~KestrixProcess();
  KestrixProcess(const KestrixProcess&) = delete;
  KestrixProcess& operator=(const KestrixProcess&) = delete;

  // Starts the program and connects once it says that it listens, within 30 s. The program is
  // on a port free on every loopback address; when something took the port on one of them
  // meanwhile (it says "Failed to start server on port", or that it listens on IPv4 only on a
  // machine that has ::1), it is started again on another port, at most five times in all.
  // False, with failure() saying why, when no connection came.
  bool start();
  // Sends "quit"; true when the program then ends with exit code 0 within 5 s. Otherwise the
  // program is killed and failure() says why.
  bool quit();

  AutomationClient& client() { return *m_client; }
  quint16 port() const { return m_port; }
  const Home& home() const { return m_home; }
  Home& home() { return m_home; }
  QProcess* process() const { return m_process.get(); }
  QString failure() const { return m_failure; }
  // What the program wrote so far (the server's trace goes to standard error).
  QByteArray standardError();
  QByteArray log() const { return m_home.log(); }

  // The platform the program runs on (before start): "xcb" puts it on this test's X display.
  void setPlatform(const QString& platform) { m_home.platform = platform; }
  // A limit of the program's address space (ulimit -v), in bytes (before start).
  void limitAddressSpace(std::uint64_t bytes) { m_addressSpace = bytes; }
  // The port of the first start, in place of a free one: for a test that holds it.
  void preferPort(quint16 port) { m_preferredPort = port; }
  // The ports the program was started on, in order; the last one is port().
  QList<quint16> portsTried() const { return m_portsTried; }

 private:
  bool launch();
  void kill();
  enum class Server { OnEveryLoopback, OnIpv4Only, PortTaken, ProgramEnded, Silent };
  Server serverOfThisStart(const QDeadlineTimer& deadline);

  QStringList m_extraArgs;
  Home m_home;
  std::unique_ptr<QProcess> m_process;
  std::unique_ptr<AutomationClient> m_client;
  quint16 m_port = 0;
  quint16 m_preferredPort = 0;
  std::uint64_t m_addressSpace = 0;  // 0: no limit
  QList<quint16> m_portsTried;
  qsizetype m_stderrOfThisStart = 0;
  QString m_failure;
  QByteArray m_stderr;
};

}  // namespace kxtest
