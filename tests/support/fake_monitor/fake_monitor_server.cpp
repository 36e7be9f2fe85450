// fake_monitor_server: a monitor server for trying the program by hand and for tests that run a
// separate process. Serves a tree file on 127.0.0.1 and logs every request as one JSON line:
//
//   fake_monitor_server --port 0 --tree tree.xml --animate 500
//   fake_monitor_server --port 0 --tree tree.xml --first-tree-delay 1000   (the client must ask twice)
//
// prints "fake_monitor_server listening on tcp://127.0.0.1:<P> (notifications on <P+1>)" first,
// then {"ms":<since start>,"type":"<c>","id":<n>,"body":"<text>"} per request ("body_hex" when the
// body is not UTF-8). Runs until it receives SIGINT or SIGTERM.
#include <pthread.h>

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QUtf8StringView>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "FakeMonitorServer.h"

namespace {

// Returns the exit code 2, so main can report a problem and leave in one statement. The message
// goes to stderr, because stdout carries the listening line and, by default, the log.
int fail(const QString& message) {
  std::fprintf(stderr, "fake_monitor_server: %s\n", qPrintable(message));
  return 2;
}

}  // namespace

// Checks the options in full before start() binds a port, so a bad argument ends the program
// before a client can connect.
int main(int argc, char* argv[]) {
  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so this has to come before Qt or the
  // server starts one. A thread left unblocked could take the signal, whose default action would
  // end the process without reaching stop().
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("A monitor server for a behavior tree, for tests and demonstrations.");
  parser.addHelpOption();
  const QCommandLineOption portOption("port", "Request port P (notifications on P + 1); 0 picks a free pair.", "P");
  const QCommandLineOption treeOption("tree", "The tree XML file to serve.", "FILE");
  const QCommandLineOption versionOption("version", "Protocol version sent in replies (default 2).", "N", "2");
  const QCommandLineOption treeIdOption("tree-id", "The 16-byte tree id as 32 hex digits (default: random).", "HEX32");
  const QCommandLineOption blackboardOption("blackboard", "Blackboards by name, a JSON object.", "FILE.json");
  const QCommandLineOption animateOption("animate", "Run the main tree, one step every MS milliseconds.", "MS");
  const QCommandLineOption delayOption("reply-delay", "Answer every request MS milliseconds late.", "MS");
  const QCommandLineOption firstTreeOption(
      "first-tree-delay",
      "Answer the first tree request MS milliseconds late, and not before the client has asked again: a "
      "peer that answers only after the client gave up waiting.",
      "MS");
  const QCommandLineOption logOption("log", "Write the request log to this file instead of standard output.", "FILE");
  parser.addOptions({portOption, treeOption, versionOption, treeIdOption, blackboardOption, animateOption, delayOption,
                     firstTreeOption, logOption});
  // Ends the program by itself on --help or an unknown option.
  parser.process(app);

  if (!parser.isSet(portOption) || !parser.isSet(treeOption)) return fail("--port and --tree are required");
  bool ok = false;
  const int port = parser.value(portOption).toInt(&ok);
  // The limit is 65534 because P + 1 must be a port too. toInt() gives 0 on bad text, which would
  // pass as "pick a free pair" without the test of ok.
  if (!ok || port < 0 || port > 65534) return fail("invalid port: " + parser.value(portOption));

  QFile treeFile(parser.value(treeOption));
  if (!treeFile.open(QIODevice::ReadOnly)) return fail("cannot read " + treeFile.fileName());
  kxtest::FakeMonitorServer server(treeFile.readAll());

  const int version = parser.value(versionOption).toInt(&ok);
  if (!ok || version < 0 || version > 255) return fail("invalid version: " + parser.value(versionOption));
  server.setVersion(version);

  if (parser.isSet(treeIdOption)) {
    const QByteArray hex = parser.value(treeIdOption).toLatin1();
    const QByteArray id = QByteArray::fromHex(hex);
    // fromHex() skips characters that are not hex digits, so the sizes alone prove little: 31
    // digits and a "g" still give 16 bytes. Turning the id back into text and comparing catches
    // that.
    if (hex.size() != 32 || id.size() != 16 || id.toHex() != hex.toLower())
      return fail("--tree-id needs 32 hex digits");
    server.setTreeId(id);
  }
  if (parser.isSet(blackboardOption)) {
    QFile file(parser.value(blackboardOption));
    if (!file.open(QIODevice::ReadOnly)) return fail("cannot read " + file.fileName());
    // With exceptions switched off, a syntax error gives a discarded value, tested next.
    const nlohmann::json blackboard = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (blackboard.is_discarded()) return fail(file.fileName() + " is not JSON");
    server.setBlackboard(blackboard);
  }

  int animateStep = 0;
  if (parser.isSet(animateOption)) {
    animateStep = parser.value(animateOption).toInt(&ok);
    if (!ok || animateStep <= 0) return fail("invalid --animate: " + parser.value(animateOption));
  }

  // Before the delay of every reply, which would take every tree request.
  if (parser.isSet(firstTreeOption)) {
    const int delay = parser.value(firstTreeOption).toInt(&ok);
    if (!ok || delay < 0) return fail("invalid --first-tree-delay: " + parser.value(firstTreeOption));
    // Covers one request only; later tree requests fall through to the --reply-delay script below,
    // if there is one, or get the normal answer.
    server.script('T', kxtest::FakeMonitorServer::Script::answer().after(delay).untilAskedAgain().times(1));
  }
  if (parser.isSet(delayOption)) {
    const int delay = parser.value(delayOption).toInt(&ok);
    if (!ok || delay < 0) return fail("invalid --reply-delay: " + parser.value(delayOption));
    // One script for each request type. Their count stays 0, so they are not used up.
    for (const char type : QByteArray("TSBtIRAXUDr"))
      server.script(type, kxtest::FakeMonitorServer::Script::answer().after(delay));
  }

  std::FILE* log = stdout;
  if (parser.isSet(logOption)) {
    log = std::fopen(parser.value(logOption).toLocal8Bit().constData(), "w");
    if (!log) return fail("cannot write " + parser.value(logOption));
  }
  // Set before start(), so that the first request is logged too. It runs on the server's thread
  // and writes to log, which must stay open until the server has stopped.
  server.setRequestObserver([log](const kxtest::FakeMonitorServer::Request& request) {
    nlohmann::ordered_json line;
    line["ms"] = request.ms;
    line["type"] = std::string(1, request.type);
    line["id"] = request.id;
    // JSON text must be UTF-8, so other bodies are written as hex.
    if (QUtf8StringView(request.body).isValidUtf8())
      line["body"] = request.body.toStdString();
    else
      line["body_hex"] = request.body.toHex().toStdString();
    // The type may be a byte that is not UTF-8 either; the replace handler substitutes it where
    // dump() would otherwise throw.
    std::fprintf(log, "%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    // Output to a pipe or file is buffered, so without the flush a waiting process would see lines
    // late.
    std::fflush(log);
  });

  if (!server.start(port)) return fail("cannot listen: " + server.error());
  std::printf("fake_monitor_server listening on tcp://127.0.0.1:%d (notifications on %d)\n", server.port(),
              server.port() + 1);
  std::fflush(stdout);

  if (animateStep > 0) server.animate(animateStep);

  int signal = 0;
  // A signal that came during start-up is still pending, and sigwait() returns at once for it.
  sigwait(&stopSignals, &signal);
  server.stop();
  if (log != stdout) std::fclose(log);
  return 0;
}
