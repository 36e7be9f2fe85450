#pragma once
// The real program in a child process, driven through its automation server: started with
// "--nosplash --pantomat-port P" and the test's own arguments, in a home folder of its own
// (program_runs.h), offscreen, with a connected AutomationClient.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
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

  // Starts the program and connects, retrying for up to 30 s; a port someone took meanwhile
  // (the log says "Failed to start server on port") is replaced, at most three times. False,
  // with failure() saying why, when no connection came.
  bool start();
  // Sends "quit"; true when the program then ends with exit code 0 within 5 s. Otherwise the
  // program is killed and failure() says why.
  bool quit();

  AutomationClient& client() { return *m_client; }
  quint16 port() const { return m_port; }
  const Home& home() const { return m_home; }
  QProcess* process() const { return m_process.get(); }
  QString failure() const { return m_failure; }
  // What the program wrote so far (the server's trace goes to standard error).
  QByteArray standardError();
  QByteArray log() const { return m_home.log(); }

  // A port that was free a moment ago on 127.0.0.1 (bound to 0 and released).
  static quint16 freePort();

 private:
  bool launch();
  void kill();

  QStringList m_extraArgs;
  Home m_home;
  std::unique_ptr<QProcess> m_process;
  std::unique_ptr<AutomationClient> m_client;
  quint16 m_port = 0;
  QString m_failure;
  QByteArray m_stderr;
};

}  // namespace kxtest
