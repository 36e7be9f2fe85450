#include <QSignalSpy>
#include <cstdio>

#include "graph/canvas_budget.h"
#include "graph_model_fixture.h"
#include "kx_address_space.h"
#include "kx_sanitizer.h"
#include "kx_test.h"
#include "program_runs.h"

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

}  // namespace

// A view of a tree too big for the memory at hand is refused with a message, never a crash: the
// nodes are counted against that memory before anything is built, and an allocation that fails
// all the same while building ends in the same refusal, with nothing of the half-built graph kept.
class CanvasBudgetTest : public QObject {
  Q_OBJECT
 private slots:
  void room() {
    QCOMPARE(canvasRoom(0), std::uint64_t(0));
    QCOMPARE(canvasRoom(kCanvasReserve), std::uint64_t(0));
    QCOMPARE(canvasRoom(kCanvasReserve + 10 * kCanvasBytesPerNode + 1), std::uint64_t(10));
    // This machine has room for a small tree and none for a tree of a trillion nodes.
    QVERIFY(memoryAtHand());
    QVERIFY(!canvasRefusal("Main", 100));
    const auto refusal = canvasRefusal(QString(100000, u'T'), 1'000'000'000'000);
    QVERIFY(refusal);
    QVERIFY2(refusal->contains(QLocale().toString(1'000'000'000'000LL)), qPrintable(*refusal));
    QVERIFY2(refusal->size() < 1000, "the tree's name is cut in the message");
  }

  // Loads the row's tree with the row's address space left and prints what became of it. Only run
  // as the child of loadWithLittleMemory: the limit stays with the process.
  void loadInChild() {
    if (!qEnvironmentVariableIsSet("KX_CANVAS_GROUPS")) QSKIP("only run as the child of loadWithLittleMemory");
    Graph g(groupedTree(qEnvironmentVariableIntValue("KX_CANVAS_GROUPS"), 100,
                        qEnvironmentVariableIntValue("KX_CANVAS_TEXT")));
    QSignalSpy refused(g.model.get(), &BehaviorTreeInstanceGraphModel::buildRefused);
    QVERIFY(kxtest::limitAddressSpace(std::uint64_t(qEnvironmentVariableIntValue("KX_CANVAS_HEADROOM_MB")) << 20));
    g.load();
    std::printf("nodes=%zu refusals=%lld\nrefusal=%s\n", g.model->allNodeIds().size(), qlonglong(refused.size()),
                qPrintable(g.model->loadRefusal()));
    std::fflush(stdout);
    // The program goes on: memory is there again.
    QByteArray more(8 << 20, 'm');
    QCOMPARE(more.size(), qsizetype(8 << 20));
  }

  // Whether a build under way would stop, with the row's address space left. Only run as the child
  // of memoryBelowTheFloor.
  void floorInChild() {
    if (!qEnvironmentVariableIsSet("KX_CANVAS_HEADROOM_MB")) QSKIP("only run as the child of memoryBelowTheFloor");
    QVERIFY(kxtest::limitAddressSpace(std::uint64_t(qEnvironmentVariableIntValue("KX_CANVAS_HEADROOM_MB")) << 20));
    std::printf("low=%d\n", int(canvasMemoryLow()));
    std::fflush(stdout);
  }

  // A build stops on its own once the memory at hand falls below the floor, before the toolkit's
  // unchecked allocations can fail.
  void memoryBelowTheFloor_data() {
    QTest::addColumn<int>("headroomMB");
    QTest::addColumn<bool>("low");
    QTest::newRow("below the floor") << int(kCanvasFloor >> 20) / 2 << true;
    QTest::newRow("above it") << int(kCanvasFloor >> 20) * 4 << false;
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
    // 2,000 nodes take some 30 MB, less than the reserve kept for the rest of the program.
    QTest::newRow("more nodes than the memory at hand holds")
        << 20 << 10 << 200 << "more than the memory at hand can show";
    // Within the count, but each node far heavier than foreseen: memory runs out while building.
    QTest::newRow("nodes heavier than foreseen") << 60 << 30000 << 480 << "the memory ran out";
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

KX_TEST(CanvasBudgetTest)

#include "tst_canvas_budget.moc"
