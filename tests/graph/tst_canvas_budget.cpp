#include <sys/resource.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <cstdio>

#include "editor/project_budget.h"
#include "graph/canvas_budget.h"
#include "graph_model_fixture.h"
#include "kx_kestrix_process.h"
#include "kx_memory_at_hand.h"
#include "kx_sanitizer.h"
#include "kx_test.h"
#include "model/memory_budget.h"
#include "model/system_memory.h"
#include "program_runs.h"
#include "replay/replay_budget.h"

using graphtest::Graph;
using graphtest::tree;

namespace {

// A tree "Main" of groups Sequences of `perGroup` Say nodes each, every one saying a text of
// `textBytes` bytes: its size and weight chosen by the row.
QByteArray groupedTree(int groups, int perGroup, int textBytes) {
  const QByteArray text(textBytes, 't');
  QByteArray body = "<Sequence name=\"top\">";
  for (int g = 0; g < groups; ++g) {
    body += "<Sequence name=\"g" + QByteArray::number(g) + "\">";
    for (int i = 0; i < perGroup; ++i)
      body += "<Say name=\"s" + QByteArray::number(g) + "_" + QByteArray::number(i) + "\" text=\"" + text + "\"/>";
    body += "</Sequence>";
  }
  return tree("Main", body + "</Sequence>");
}

// The files of a system laid out under a folder of its own: pairs of a path below it and the
// file's content.
using SystemFiles = QList<std::pair<QString, QByteArray>>;

QString layOut(const SystemFiles& files) {
  const QString root = kxtest::freshDir(QStringLiteral("system"));
  for (const auto& [path, content] : files) {
    const QString file = root + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) return {};
  }
  return root;
}

constexpr qint64 kMB = qint64(1) << 20;

QByteArray mb(qint64 megabytes) {
  return QByteArray::number(megabytes * kMB) + "\n";
}

}  // namespace

// A view of a tree too big for the memory at hand is refused with a message, never a crash: the
// nodes are counted against that memory before anything is built, and an allocation that fails
// all the same while building ends in the same refusal, with nothing of the half-built graph kept.
// The memory at hand is read as the system reckons it, and logs and projects are judged alike.
class CanvasBudgetTest : public QObject {
  Q_OBJECT
 private slots:
  void room() {
    QCOMPARE(canvasRoom(0), std::uint64_t(0));
    QCOMPARE(canvasRoom(kestrix::kMemoryMargin), std::uint64_t(0));
    QCOMPARE(canvasRoom(kestrix::kMemoryMargin + 10 * kCanvasBytesPerNode + 1), std::uint64_t(10));
    // This machine has room for a small tree and none for a tree of a trillion nodes.
    QVERIFY(kestrix::memoryAtHand());
    QVERIFY(!canvasRefusal("Main", 100));
    const auto refusal = canvasRefusal(QString(100000, u'T'), 1'000'000'000'000);
    QVERIFY(refusal);
    QVERIFY2(refusal->contains(QLocale().toString(1'000'000'000'000LL)), qPrintable(*refusal));
    QVERIFY2(refusal->size() < 1000, "the tree's name is cut in the message");
  }

  // The memory at hand as the system reckons it, read from a system laid out in files: every level
  // of the process's control groups counts, "max" or a missing file bounds nothing, and file cache
  // the kernel reclaims first is no use.
  void memoryReading_data() {
    QTest::addColumn<SystemFiles>("files");
    QTest::addColumn<qint64>("groupMB");   // -1: no group bounds the memory
    QTest::addColumn<qint64>("systemMB");  // -1: unreadable
    const QByteArray meminfo = "MemTotal:        1024000 kB\nMemFree:           10240 kB\n"
                               "MemAvailable:     204800 kB\nSwapTotal:             0 kB\nSwapFree:              0 kB\n";
    QTest::newRow("version 2, a group full of page cache")
        << SystemFiles{{"proc/self/cgroup", "0::/app\n"},
                       {"sys/fs/cgroup/app/memory.max", mb(400)},
                       {"sys/fs/cgroup/app/memory.current", mb(399)},
                       {"sys/fs/cgroup/app/memory.stat", "anon 20971520\nfile 397410304\nactive_file 1048576\n"
                                                          "inactive_file " + mb(379) + "inactive_anon 0\n"},
                       {"proc/meminfo", meminfo}}
        << qint64(380) << qint64(200);
    QTest::newRow("version 2, the limit on a parent only, max at the leaf")
        << SystemFiles{{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
                       {"sys/fs/cgroup/user.slice/memory.max", mb(1024)},
                       {"sys/fs/cgroup/user.slice/memory.current", mb(700)},
                       {"sys/fs/cgroup/user.slice/memory.stat", "inactive_file " + mb(100)},
                       {"sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
                       {"sys/fs/cgroup/user.slice/app.scope/memory.current", mb(600)},
                       {"sys/fs/cgroup/user.slice/app.scope/memory.stat", "inactive_file 0\n"}}
        << qint64(424) << qint64(-1);
    QTest::newRow("version 2, the leaf's limit the tighter one")
        << SystemFiles{{"proc/self/cgroup", "0::/a/b\n"},
                       {"sys/fs/cgroup/a/memory.max", mb(2048)},
                       {"sys/fs/cgroup/a/memory.current", mb(1000)},
                       {"sys/fs/cgroup/a/b/memory.max", mb(300)},
                       {"sys/fs/cgroup/a/b/memory.current", mb(100)}}
        << qint64(200) << qint64(-1);
    QTest::newRow("version 2, no limit at any level")
        << SystemFiles{{"proc/self/cgroup", "0::/a/b\n"},
                       {"sys/fs/cgroup/a/memory.max", "max\n"},
                       {"sys/fs/cgroup/a/memory.current", mb(1000)},
                       {"sys/fs/cgroup/a/b/memory.max", "max\n"},
                       {"sys/fs/cgroup/a/b/memory.current", mb(100)},
                       {"proc/meminfo", "MemAvailable: 204800 kB\nSwapFree: 1048576 kB\n"}}
        << qint64(-1) << qint64(1224);
    QTest::newRow("a container: its group at the root, named as on the host")
        << SystemFiles{{"proc/self/cgroup", "0::/system.slice/docker-1f2e.scope\n"},
                       {"sys/fs/cgroup/memory.max", mb(256)},
                       {"sys/fs/cgroup/memory.current", mb(100)},
                       {"sys/fs/cgroup/memory.stat", "inactive_file " + mb(20)}}
        << qint64(176) << qint64(-1);
    QTest::newRow("version 1, a parent's limit with its cache")
        << SystemFiles{{"proc/self/cgroup", "9:name=systemd:/\n4:memory:/jobs/run\n1:cpu:/\n0::/\n"},
                       {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
                       {"sys/fs/cgroup/memory/memory.usage_in_bytes", mb(20000)},
                       {"sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", mb(512)},
                       {"sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", mb(500)},
                       {"sys/fs/cgroup/memory/jobs/memory.stat", "cache 1\ninactive_file " + mb(1) +
                                                                   "total_inactive_file " + mb(300)},
                       {"sys/fs/cgroup/memory/jobs/run/memory.limit_in_bytes", "9223372036854771712\n"},
                       {"sys/fs/cgroup/memory/jobs/run/memory.usage_in_bytes", mb(450)},
                       {"sys/fs/cgroup/memory/jobs/run/memory.stat", "total_inactive_file " + mb(300)}}
        << qint64(312) << qint64(-1);
    QTest::newRow("a group outside the process's namespace")
        << SystemFiles{{"proc/self/cgroup", "0::/../sibling\n"},
                       {"sys/fs/cgroup/memory.max", mb(300)},
                       {"sys/fs/cgroup/memory.current", mb(100)}}
        << qint64(200) << qint64(-1);
    QTest::newRow("nothing to read") << SystemFiles{} << qint64(-1) << qint64(-1);
  }
  void memoryReading() {
    QFETCH(SystemFiles, files);
    QFETCH(qint64, groupMB);
    QFETCH(qint64, systemMB);
    const QString root = layOut(files);
    QVERIFY(!root.isEmpty());
    const auto inMB = [](std::optional<std::uint64_t> bytes) { return bytes ? qint64(*bytes / kMB) : qint64(-1); };
    QCOMPARE(inMB(kestrix::controlGroupRoom(root)), groupMB);
    QCOMPARE(inMB(kestrix::systemMemoryRoom(root)), systemMB);
  }

  // Each big job against the memory at hand: refused only where its estimate does not fit after
  // the margin the program keeps, with a text that names the cause.
  void rule_data() {
    QTest::addColumn<QString>("job");  // "tree", "log" or "project"
    QTest::addColumn<qint64>("atHandMB");
    QTest::addColumn<qint64>("size");  // nodes, transitions or the files' bytes
    QTest::addColumn<int>("parts");    // a log's main tree's nodes (of as many logged nodes); a project's files
    QTest::addColumn<QString>("refusal");  // the start of the text; empty: opens
    const QString tree = QStringLiteral("The tree [MainTree] has %L1 nodes, more than the memory at hand can show");
    QTest::newRow("the tutorials with 200 MB at hand") << "tree" << qint64(200) << qint64(4) << 0 << "";
    QTest::newRow("2,000 nodes with 200 MB at hand") << "tree" << qint64(200) << qint64(2000) << 0 << "";
    QTest::newRow("2,000 nodes with 280 MB at hand") << "tree" << qint64(280) << qint64(2000) << 0 << "";
    QTest::newRow("20 nodes in a fresh group of 260 MB") << "tree" << qint64(241) << qint64(20) << 0 << "";
    QTest::newRow("20,000 nodes with 450 MB at hand") << "tree" << qint64(450) << qint64(20000) << 0 << "";
    QTest::newRow("100,000 nodes under a parent's 1 GB")
        << "tree" << qint64(960) << qint64(100000) << 0 << tree.arg(100000);
    QTest::newRow("a small tree with less than the margin at hand")
        << "tree" << qint64(40) << qint64(20) << 0 << tree.arg(20);
    QTest::newRow("1M transitions in a group of 256 MB") << "log" << qint64(150) << qint64(1'000'000) << 200 << "";
    QTest::newRow("10M transitions in a group of 512 MB")
        << "log" << qint64(380) << qint64(10'000'000) << 200
        << QStringLiteral("The log [run.btlog] cannot be replayed: its %L1 transitions need some").arg(10'000'000);
    QTest::newRow("a log whose tree is the cause")
        << "log" << qint64(960) << qint64(1000) << 100000 << tree.arg(100000);
    QTest::newRow("the tutorials' project") << "project" << qint64(200) << qint64(20'000) << 8 << "";
    QTest::newRow("200 files of 20,000 nodes in a group of 512 MB")
        << "project" << qint64(400) << qint64(360'000'000) << 200
        << QStringLiteral("The project [big.btproj] cannot be opened: its 200 files need some");
  }
  void rule() {
    QFETCH(QString, job);
    QFETCH(qint64, atHandMB);
    QFETCH(qint64, size);
    QFETCH(int, parts);
    QFETCH(QString, refusal);
    const std::uint64_t atHand = std::uint64_t(atHandMB * kMB);
    std::optional<QString> verdict;
    if (job == "tree") {
      verdict = canvasRefusal(atHand, "MainTree", std::size_t(size));
    } else if (job == "log") {
      const ReplaySize log{std::size_t(size), 0, std::size_t(parts), std::size_t(parts)};
      verdict = replayRefusal(atHand, "run.btlog", "MainTree", log, 200);
    } else {
      verdict = projectRefusal(atHand, "big.btproj", parts, std::uint64_t(size));
    }
    if (refusal.isEmpty()) {
      QVERIFY2(!verdict, qPrintable(verdict.value_or(QString())));
      return;
    }
    QVERIFY(verdict);
    QVERIFY2(verdict->startsWith(refusal), qPrintable(*verdict));
  }

  // Loads the row's tree with the row's memory at hand and prints what became of it. Only run as
  // the child of loadWithLittleMemory: the limit stays with the process.
  void loadInChild() {
    if (!qEnvironmentVariableIsSet("KX_CANVAS_GROUPS")) QSKIP("only run as the child of loadWithLittleMemory");
    Graph g(groupedTree(qEnvironmentVariableIntValue("KX_CANVAS_GROUPS"), 100,
                        qEnvironmentVariableIntValue("KX_CANVAS_TEXT")));
    QSignalSpy refused(g.model.get(), &BehaviorTreeInstanceGraphModel::buildRefused);
    QVERIFY(kxtest::leaveMemoryAtHand(std::uint64_t(qEnvironmentVariableIntValue("KX_CANVAS_HEADROOM_MB")) << 20));
    g.load();
    std::printf("nodes=%zu refusals=%lld\nrefusal=%s\n", g.model->allNodeIds().size(), qlonglong(refused.size()),
                qPrintable(g.model->loadRefusal()));
    std::fflush(stdout);
    // The program goes on: memory is there again.
    QByteArray more(8 << 20, 'm');
    QCOMPARE(more.size(), qsizetype(8 << 20));
  }

  // Whether a build under way would stop, with the row's memory at hand. Only run as the child of
  // memoryBelowTheFloor.
  void floorInChild() {
    if (!qEnvironmentVariableIsSet("KX_CANVAS_HEADROOM_MB")) QSKIP("only run as the child of memoryBelowTheFloor");
    QVERIFY(kxtest::leaveMemoryAtHand(std::uint64_t(qEnvironmentVariableIntValue("KX_CANVAS_HEADROOM_MB")) << 20));
    std::printf("low=%d\n", int(kestrix::memoryLow()));
    std::fflush(stdout);
  }

  // A build stops on its own once the memory at hand falls below the floor, before the toolkit's
  // unchecked allocations can fail.
  void memoryBelowTheFloor_data() {
    QTest::addColumn<int>("headroomMB");
    QTest::addColumn<bool>("low");
    QTest::newRow("below the floor") << int(kestrix::kMemoryFloor >> 20) / 2 << true;
    QTest::newRow("above it") << int(kestrix::kMemoryFloor >> 20) * 4 << false;
  }
  void memoryBelowTheFloor() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    QFETCH(int, headroomMB);
    QFETCH(bool, low);
    const kxtest::Run child =
        kxtest::runTestInChild("CanvasBudgetTest", "floorInChild", {{"KX_CANVAS_HEADROOM_MB", QString::number(headroomMB)}});
    QVERIFY2(child.finished && child.status == QProcess::NormalExit && child.exitCode == 0, child.out + child.err);
    QVERIFY2(child.out.contains(low ? "low=1" : "low=0"), child.out);
  }

  void loadWithLittleMemory_data() {
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<int>("headroomMB");
    QTest::addColumn<QString>("refusal");  // part of the text; empty: built
    // 2,021 nodes are counted at some 32 MB, more than is left beside the margin.
    QTest::newRow("more nodes than the memory at hand holds")
        << 20 << 10 << 112 << "more than the memory at hand can show";
    // Within the count, but each node far heavier than foreseen: memory runs out while building.
    QTest::newRow("nodes heavier than foreseen") << 60 << 30000 << 240 << "the memory ran out";
    QTest::newRow("room enough") << 20 << 10 << 2000 << "";
  }
  void loadWithLittleMemory() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    QFETCH(int, groups);
    QFETCH(int, textBytes);
    QFETCH(int, headroomMB);
    QFETCH(QString, refusal);
    const kxtest::Run child = kxtest::runTestInChild("CanvasBudgetTest", "loadInChild",
                                                     {{"KX_CANVAS_GROUPS", QString::number(groups)},
                                                      {"KX_CANVAS_TEXT", QString::number(textBytes)},
                                                      {"KX_CANVAS_HEADROOM_MB", QString::number(headroomMB)}});
    const QByteArray& output = child.out;
    QVERIFY2(child.finished && child.status == QProcess::NormalExit && child.exitCode == 0, output + child.err);
    if (refusal.isEmpty()) {
      QVERIFY2(output.contains(QString("nodes=%1 refusals=0").arg(groups * 101 + 2).toUtf8()), output);
      return;
    }
    // Nothing of the tree is kept, and the view learns why once.
    QVERIFY2(output.contains("refusals=1"), output);
    QVERIFY2(output.contains("nodes=0 ") || output.contains("nodes=1 "), output);
    QVERIFY2(output.contains(refusal.toUtf8()), output);
  }
};

// The real program under a limit of its address space (ulimit -v), given a tree near what the
// limit holds: the tree is refused with its message or shown, and either way the program lives on
// and answers, a picture of its window too. On a display the toolkit paints with threads of its
// own, which the limit must hold as well as the tree.
class CanvasBudgetProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void treeNearTheLimit_data() {
    QTest::addColumn<int>("nodes");
    for (const int nodes : {2000, 8000, 14000, 20000, 40000}) QTest::addRow("%d nodes", nodes) << nodes;
  }
  void treeNearTheLimit() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    QFETCH(int, nodes);
    kxtest::KestrixProcess program({"--file", "$T/tree.xml"});
    program.setPlatform(QGuiApplication::platformName());
    program.home().variables = {{"KESTRIX2_INTEGRATION_TESTS", "1"}};  // boxes go to the log
    program.limitAddressSpace(std::uint64_t(800) << 20);
    const QString file = program.home().path() + "/tree.xml";
    const kxtest::Run made =
        kxtest::run(program.home(), kxtest::binDir() + "/kx_xmltool", {"generate", QString::number(nodes), file});
    QVERIFY2(made.finished && made.exitCode == 0, made.err);
    QVERIFY2(program.start(), qPrintable(program.failure()));
    kxtest::AutomationClient& client = program.client();

    // The file is opened before the window is shown.
    const QDeadlineTimer deadline(kxtest::kStateWaitMs);
    while (true) {
      const auto visible = client.getProperty("mainWindow", "visible");
      QVERIFY2(visible, qPrintable(visible ? QString() : visible.error().message + program.standardError().right(2000)));
      if (visible.value().toBool()) break;
      QVERIFY2(!deadline.hasExpired(), "the window was not shown");
      QTest::qWait(50);
    }
    const auto picture = client.screenshot("mainWindow");
    QVERIFY2(picture, qPrintable(picture ? QString() : picture.error().message + program.standardError().right(2000)));
    const auto structure = client.request("get_graph_structure", {});
    QVERIFY2(structure, qPrintable(client.lastError() + program.standardError().right(2000)));
    // Refused before the build or, where the nodes turned out heavier, during it.
    const bool refused = program.log().contains("[headless] \"Error\" : \"The tree [BigTree] ");
    qInfo() << nodes << "nodes:" << (refused ? "refused" : "shown");
    if (refused) {
      QVERIFY2(!structure->value("success").toBool(), qPrintable(QJsonDocument(*structure).toJson()));
    } else {
      const QJsonArray shown = structure->value("result").toObject().value("nodes").toArray();
      QVERIFY2(shown.size() > nodes, qPrintable(QString::number(shown.size()) + program.log().right(2000)));
    }
    QVERIFY2(program.quit(), qPrintable(program.failure() + program.standardError().right(2000)));
  }

  // A limit too small for the window, the threads that paint it and a small tree is said at once,
  // in one line, before the window is shown. 450 MB holds the toolkit's start on a display (some
  // 300 MB), not the rest.
  void limitTooSmallIsSaid() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    kxtest::Home home;
    if (QGuiApplication::platformName() != "offscreen") home.platform = QGuiApplication::platformName();
    auto process = kxtest::start(home, kxtest::kestrix2(), {"--nosplash"}, [] {
      const rlimit limit{rlim_t(450) << 20, RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
    });
    const kxtest::Run run = kxtest::finish(*process);
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Kestrix2: The address-space limit (ulimit -v) of 450 MB leaves too little for the "
                              "window and a tree: some "),
             run.err.right(2000));
    QVERIFY2(!home.log().contains("Window shown"), home.log().right(2000));
  }
};

KX_TEST(CanvasBudgetTest)
KX_TEST(CanvasBudgetProgramTest)

#include "tst_canvas_budget.moc"
