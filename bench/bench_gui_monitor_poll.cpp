// The monitor client polling a running tree of 5,000 nodes: the fake monitor server (a process of
// its own) serves a generated tree, and the real client connects and polls it for 20 s, every
// status reply decoded and delivered to a receiver on the main thread. Its CPU time per poll (all
// of this process's threads, the messaging library's included) is set against a bare decode of
// the same 15,000-byte status frame into a BT::NodeStatusMap. Also prints the client's share of
// one core and the peak memory; for context, the CPU of a bare libzmq request loop doing the same
// polls, and the client against a busy peer. Fails (exit code 1) when a poll costs more than 4x
// the bare decode.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "monitor/ZMQCommunicationManager.h"
#include "ratio_reporter.h"

namespace {

constexpr int kNodes = 5000;
constexpr int kPollSeconds = 20;

// A Sequence over Fallbacks of four actions each, with "_uid" 1 to kNodes in document order.
QByteArray generatedTree() {
  QByteArray xml =
      "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"4\" main_tree_to_execute=\"Big\">\n"
      "<BehaviorTree ID=\"Big\">\n<Sequence _uid=\"1\">\n";
  int uid = 1;
  while (uid < kNodes) {
    xml += "<Fallback _uid=\"" + QByteArray::number(++uid) + "\">";
    for (int leaf = 0; leaf < 4 && uid < kNodes; ++leaf)
      xml += "<Act" + QByteArray::number(leaf) + " _uid=\"" + QByteArray::number(++uid) + "\"/>";
    xml += "</Fallback>\n";
  }
  xml += "</Sequence>\n</BehaviorTree>\n<TreeNodesModel>";
  for (int leaf = 0; leaf < 4; ++leaf) xml += "<Action ID=\"Act" + QByteArray::number(leaf) + "\"/>";
  return xml + "</TreeNodesModel>\n</root>\n";
}

// The status frame the server sends for that tree: uid (16 bits) and status (one byte) per node.
std::string statusFrame() {
  std::string frame;
  for (int uid = 1; uid <= kNodes; ++uid) frame += std::string{char(uid & 0xff), char(uid >> 8), '\0'};
  return frame;
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The floor of the job: read the records of one frame into a fresh map, and free it.
void BM_BareStatusDecode(benchmark::State& state) {
  const std::string frame = statusFrame();
  for (auto _ : state) {
    BT::NodeStatusMap map;
    map.reserve(frame.size() / 3);
    for (std::size_t at = 0; at + 3 <= frame.size(); at += 3) {
      const auto uid = static_cast<std::uint16_t>(static_cast<unsigned char>(frame[at]) |
                                                  static_cast<unsigned char>(frame[at + 1]) << 8);
      map[uid] = static_cast<BT::NodeStatus>(static_cast<unsigned char>(frame[at + 2]));
    }
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_BareStatusDecode)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Starts the fake monitor server on a generated tree; its request port, or 0.
int startServer(QProcess& server, const QTemporaryDir& dir, const QStringList& extra) {
  const QString treePath = dir.filePath("big.xml");
  QFile file(treePath);
  if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write(generatedTree()) < 0)) return 0;
  file.close();
  server.start(QCoreApplication::applicationDirPath() + "/fake_monitor_server",
               QStringList{"--port", "0", "--tree", treePath, "--log", "/dev/null"} + extra);
  QElapsedTimer wait;
  wait.start();
  while (!server.canReadLine() && wait.elapsed() < 10000) server.waitForReadyRead(100);
  const auto match = QRegularExpression(R"(127\.0\.0\.1:(\d+))").match(QString::fromUtf8(server.readLine()));
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool connectClient(ZMQCommunicationManager& client, int port) {
  QEventLoop loop;
  QObject::connect(&client, &ZMQCommunicationManager::connected, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  client.connect("127.0.0.1", port);
  loop.exec();
  return client.state() == ConnectionState::Connected;
}

void runFor(int seconds) {
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One iteration: connect to the fake server and poll for kPollSeconds; the time reported is the
// process's CPU time per status reply.
void BM_ClientPoll(benchmark::State& state) {
  QTemporaryDir dir;
  QProcess server;
  const int port = startServer(server, dir, {});
  if (!port) {
    state.SkipWithError("the fake monitor server did not start (is it built next to this program?)");
    return;
  }
  for (auto _ : state) {
    ZMQCommunicationManager client;
    int polls = 0;
    bool wrongSize = false;
    QObject receiver;
    QObject::connect(&client, &ZMQCommunicationManager::statusReady, &receiver, [&](const BT::NodeStatusMap& statuses) {
      ++polls;
      wrongSize |= statuses.size() != std::size_t(kNodes);
    });
    if (!connectClient(client, port)) {
      state.SkipWithError("the client did not connect");
      break;
    }
    polls = 0;
    const double cpuStart = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(kPollSeconds);
    const double cpu = processCpuSeconds() - cpuStart;
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;
    client.disconnect();
    if (polls == 0 || wrongSize) {
      state.SkipWithError("no status map of the whole tree arrived");
      break;
    }
    state.SetIterationTime(cpu / polls);
    state.counters["polls"] = polls;
    state.counters["core_share_percent"] = 100.0 * cpu / seconds;
    std::printf("client: %d polls in %.1f s, %.1f us CPU per poll, %.2f%% of one core, peak RSS %ld KiB\n", polls,
                seconds, 1e6 * cpu / polls, 100.0 * cpu / seconds, peakResidentKiB());
  }
  server.terminate();
  server.waitForFinished(5000);
}
BENCHMARK(BM_ClientPoll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The transport's floor, for context: a bare libzmq REQ loop on this thread (no Qt, no second
// task, no signal) that asks the same server for its statuses every 100 ms and decodes them.
void BM_BareZmqPoll(benchmark::State& state) {
  QTemporaryDir dir;
  QProcess server;
  const int port = startServer(server, dir, {});
  if (!port) {
    state.SkipWithError("the fake monitor server did not start");
    return;
  }
  for (auto _ : state) {
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::req);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::rcvtimeo, 2000);
    socket.connect("tcp://127.0.0.1:" + std::to_string(port));
    std::uint32_t id = 0;
    const auto ask = [&](char type) {
      ++id;
      const std::string header{char(2), type, char(id), char(id >> 8), char(id >> 16), char(id >> 24)};
      std::vector<zmq::message_t> reply;
      socket.send(zmq::buffer(header));
      return zmq::recv_multipart(socket, std::back_inserter(reply)) && reply.size() == 2 ? std::move(reply[1])
                                                                                         : zmq::message_t();
    };
    ask('T');
    const int polls = kPollSeconds * 10 / 2;
    std::size_t entries = 0;
    const double cpuStart = processCpuSeconds();
    for (int i = 0; i < polls; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const zmq::message_t frame = ask('S');
      const auto* bytes = frame.data<unsigned char>();
      BT::NodeStatusMap map;
      map.reserve(frame.size() / 3);
      for (std::size_t at = 0; at + 3 <= frame.size(); at += 3)
        map[static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8)] = static_cast<BT::NodeStatus>(bytes[at + 2]);
      entries += map.size();
    }
    const double cpu = processCpuSeconds() - cpuStart;
    if (entries != std::size_t(polls) * kNodes) {
      state.SkipWithError("the server did not answer every poll");
      break;
    }
    state.SetIterationTime(cpu / polls);
    std::printf("bare libzmq request loop: %.1f us CPU per poll\n", 1e6 * cpu / polls);
  }
  server.terminate();
  server.waitForFinished(5000);
}
BENCHMARK(BM_BareZmqPoll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A busy peer: the server runs the tree a step every millisecond while recording, so every poll
// also fetches about a hundred transitions. Figures only, no limit.
void BM_ClientPollBusyPeer(benchmark::State& state) {
  QTemporaryDir dir;
  QProcess server;
  const int port = startServer(server, dir, {"--animate", "1"});
  if (!port) {
    state.SkipWithError("the fake monitor server did not start");
    return;
  }
  for (auto _ : state) {
    ZMQCommunicationManager client;
    int polls = 0;
    long transitions = 0;
    QObject receiver;
    QObject::connect(&client, &ZMQCommunicationManager::statusReady, &receiver, [&] { ++polls; });
    QObject::connect(&client, &ZMQCommunicationManager::transitionRecorded, &receiver, [&] { ++transitions; });
    if (!connectClient(client, port) || !client.startFileRecording()) {
      state.SkipWithError("the client did not connect or record");
      break;
    }
    const double cpuStart = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(kPollSeconds / 2);
    const double cpu = processCpuSeconds() - cpuStart;
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;
    (void)client.stopFileRecording();
    client.disconnect();
    state.SetIterationTime(polls ? cpu / polls : 0.0);
    std::printf(
        "busy peer: %d polls and %ld transitions in %.1f s, %.1f us CPU per poll, %.2f%% of one core, "
        "peak RSS %ld KiB\n",
        polls, transitions, seconds, polls ? 1e6 * cpu / polls : 0.0, 100.0 * cpu / seconds, peakResidentKiB());
  }
  server.terminate();
  server.waitForFinished(5000);
}
BENCHMARK(BM_ClientPollBusyPeer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

double timeOf(const RatioReporter& reporter, const std::string& prefix) {
  for (const auto& [name, time] : reporter.times)
    if (name.rfind(prefix + "/", 0) == 0) return time;
  return -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);  // the client reads its settings; keep them away from the user's
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("VelmoraRobotics");
  QCoreApplication::setApplicationName("Kestrix2Bench");
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;

  const double poll = timeOf(reporter, "BM_ClientPoll");
  const double decode = timeOf(reporter, "BM_BareStatusDecode");
  if (poll < 0 || decode <= 0) return 0;  // filtered run
  if (const double transport = timeOf(reporter, "BM_BareZmqPoll"); transport > 0)
    std::printf("client CPU per poll / bare libzmq request loop: %.2fx (for context, no limit)\n", poll / transport);
  return reportTarget("client CPU per poll / bare decode of the status frame", poll / decode, 4.0) ? 0 : 1;
}
