// Round trips to the automation server of the real program, against a bare WebSocket echo.
//  Measured: one QWebSocket client sends a request and waits for its reply, one at a time:
//  2,000 "is_dialog_open" commands and 200 "get_tree" commands with default parameters, to
//  kestrix2 started offscreen with "--nosplash --pantomat-port P" (temporary HOME).
//  Baseline: the same client and reply handling against a QWebSocketServer on 127.0.0.1 that sends
//  every text message back (this program started with --echo, a child process of its own): 2,000
//  echoes of the "is_dialog_open" request and 200 echoes of the get_tree reply's text (same bytes).
//  Both sides parse each reply as JSON. Printed: median and 95th percentile per kind, the
//  get_tree reply's size and the number of widgets it describes.
//  The three processes share one CPU: a ping-pong across cores is timed mostly by where the
//  scheduler puts each process (it tends to keep the small echo beside its client and not the
//  program), which says nothing about the work either server does per request.
// Exit code 1 when a target is missed (medians): the trivial command <= 3x its echo; the tree
// dump <= 25x the echo of the same bytes.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

namespace {

constexpr int kTrivialRuns = 2000;
constexpr int kDumpRuns = 200;

struct Stats {
  double median = 0, p95 = 0;  // microseconds
};

std::map<std::string, Stats> g_stats;
qsizetype g_dumpBytes = 0;
int g_widgetCount = 0;

Stats statsOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return {};
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 95 / 100)]};
}

// One client: sends a text and waits for the next text message.
class Client {
 public:
  bool open(quint16 port, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      QEventLoop loop;
      QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
      QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
      socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
      QTimer::singleShot(1000, &loop, &QEventLoop::quit);
      loop.exec();
      if (socket.state() == QAbstractSocket::ConnectedState) return true;
      socket.abort();
      QThread::msleep(100);
    }
    return false;
  }

  // The reply parsed; nothing when none came within 30 s.
  std::optional<QJsonObject> roundTrip(const QString& text) {
    reply.clear();
    QEventLoop loop;
    const auto received = QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString& t) {
      reply = t;
      loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    socket.sendTextMessage(text);
    loop.exec();
    QObject::disconnect(received);
    if (reply.isEmpty()) return std::nullopt;
    return QJsonDocument::fromJson(reply.toUtf8()).object();
  }

  QWebSocket socket;
  QString reply;
};

quint16 freePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

int countWidgets(const QJsonValue& value) {
  int count = 0;
  if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) count += countWidgets(item);
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    if (object.contains(QLatin1String("class"))) ++count;
    for (auto it = object.begin(); it != object.end(); ++it)
      if (it.value().isArray() || it.value().isObject()) count += countWidgets(it.value());
  }
  return count;
}

QString command(int id, const char* name) {
  return QStringLiteral(R"({"type":"command","id":"%1","command":"%2","params":{}})").arg(id).arg(QLatin1String(name));
}

Client* g_program = nullptr;
Client* g_echo = nullptr;
QString g_dumpText;

// Each benchmark runs its whole workload once and keeps its own percentiles.
void run(benchmark::State& state, const std::string& name, int runs, Client* client,
         const std::function<QString(int)>& message) {
  for (auto _ : state) {
    std::vector<double> samples;
    samples.reserve(runs);
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < runs; ++i) {
      const QString text = message(i);
      QElapsedTimer clock;
      clock.start();
      const auto reply = client->roundTrip(text);
      samples.push_back(clock.nsecsElapsed() / 1000.0);
      if (!reply) {
        state.SkipWithError("no reply");
        return;
      }
    }
    state.SetIterationTime(total.nsecsElapsed() / 1e9);
    g_stats[name] = statsOf(samples);
    state.counters["median_us"] = g_stats[name].median;
    state.counters["p95_us"] = g_stats[name].p95;
  }
}

void BM_TrivialCommand(benchmark::State& state) {
  run(state, "trivial", kTrivialRuns, g_program, [](int i) { return command(i, "is_dialog_open"); });
}
void BM_TrivialEcho(benchmark::State& state) {
  run(state, "trivial echo", kTrivialRuns, g_echo, [](int i) { return command(i, "is_dialog_open"); });
}
void BM_TreeDump(benchmark::State& state) {
  run(state, "dump", kDumpRuns, g_program, [](int i) { return command(i, "get_tree"); });
}
void BM_TreeDumpEcho(benchmark::State& state) {
  run(state, "dump echo", kDumpRuns, g_echo, [](int) { return g_dumpText; });
}
BENCHMARK(BM_TrivialCommand)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrivialEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeDump)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeDumpEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baseline peer: every text message back as it came.
int runEchoServer() {
  QWebSocketServer server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
  if (!server.listen(QHostAddress::LocalHost, 0)) return 1;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&server] {
    while (QWebSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                       [socket](const QString& text) { socket->sendTextMessage(text); });
      QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QWebSocket::disconnected, qApp, &QCoreApplication::quit);
    }
  });
  std::printf("%u\n", unsigned(server.serverPort()));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--echo") return runEchoServer();

  // Inherited by both children.
  if (const int cpu = sched_getcpu(); cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof(one), &one) == 0) std::printf("client, program and echo on CPU %d\n", cpu);
  }

  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "KESTRIX2_INTEGRATION_TESTS"})
    env.remove(QString::fromLatin1(var));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

  const quint16 port = freePort();
  QProcess program;
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(home.path());
  // The server's trace goes to standard error, as a test runner would keep it.
  program.setStandardErrorFile(home.filePath(QStringLiteral("stderr.txt")));
  program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kestrix2"),
                {QStringLiteral("--nosplash"), QStringLiteral("--pantomat-port"), QString::number(port)});

  QProcess echo;
  echo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--echo")});
  if (!echo.waitForReadyRead(10000)) {
    std::fprintf(stderr, "the echo server did not start\n");
    return 1;
  }
  const quint16 echoPort = quint16(echo.readLine().trimmed().toUInt());

  Client programClient, echoClient;
  if (!programClient.open(port, 30000) || !echoClient.open(echoPort, 10000)) {
    std::fprintf(stderr, "no connection to the program or the echo server\n");
    return 1;
  }
  g_program = &programClient;
  g_echo = &echoClient;
  // The dump's text and size, for its echo.
  if (const auto reply = programClient.roundTrip(command(0, "get_tree"))) {
    g_dumpText = programClient.reply;
    g_dumpBytes = g_dumpText.toUtf8().size();
    g_widgetCount = countWidgets(reply->value(QLatin1String("result")));
  }

  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);

  programClient.roundTrip(command(1, "quit"));
  program.waitForFinished(10000);
  echoClient.socket.close();
  echo.waitForFinished(5000);
  if (!ran) return 1;

  std::printf("\nround trips (microseconds)        median      p95\n");
  for (const auto& [name, stats] : g_stats) std::printf("  %-28s %9.1f %9.1f\n", name.c_str(), stats.median, stats.p95);
  std::printf("get_tree reply: %lld bytes, %d widgets\n", static_cast<long long>(g_dumpBytes), g_widgetCount);

  bool ok = true;
  const auto check = [&](const char* what, const std::string& measured, const std::string& floor, double limit) {
    if (!g_stats.count(measured) || !g_stats.count(floor)) return;
    ok = reportTarget(what, g_stats[measured].median / g_stats[floor].median, limit) && ok;
  };
  check("trivial command / its echo", "trivial", "trivial echo", 3);
  check("tree dump / echo of the same bytes", "dump", "dump echo", 25);
  return ok ? 0 : 1;
}
