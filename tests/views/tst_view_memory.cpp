#include <cstdio>

#include "kx_memory_at_hand.h"
#include "kx_log_capture.h"
#include "kx_sanitizer.h"
#include "kx_test.h"
#include "program_runs.h"
#include "split_view_fixture.h"

using namespace viewstest;

namespace {

// A tree "Big" of groups Sequences of 100 Say nodes each, every one saying a text of `textBytes`.
QByteArray groupedTree(int groups, int textBytes) {
  const QByteArray text(textBytes, 't');
  QByteArray body = "<Sequence name=\"top\">";
  for (int g = 0; g < groups; ++g) {
    body += "<Sequence>";
    for (int i = 0; i < 100; ++i) body += "<Say text=\"" + text + "\"/>";
    body += "</Sequence>";
  }
  return tree("Big", body + "</Sequence>");
}

}  // namespace

// A tree too big for the memory at hand gets no view: the user is told why, and the program goes
// on. Counted before anything is built; a build that runs out of memory all the same ends the same
// way, without a tab.
class ViewMemoryTest : public QObject {
  Q_OBJECT
 private slots:
  // Shows the row's tree with the row's memory at hand and prints what became of it. Only run as the
  // child of showWithLittleMemory: the limit stays with the process.
  void showInChild() {
    if (!qEnvironmentVariableIsSet("KX_VIEW_GROUPS")) QSKIP("only run as the child of showWithLittleMemory");
    Views v;
    const TreeID big(kFileB, "Big");
    QVERIFY(graphtest::addTrees(
        v.dc, kFileB,
        groupedTree(qEnvironmentVariableIntValue("KX_VIEW_GROUPS"), qEnvironmentVariableIntValue("KX_VIEW_TEXT"))));
    v.open(kMainA);
    kxtest::LogCapture log;
    QVERIFY(kxtest::leaveMemoryAtHand(std::uint64_t(qEnvironmentVariableIntValue("KX_VIEW_HEADROOM_MB")) << 20));
    v.open(big);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("tabs=%d views=%lld\n", v.pane(0)->count(), qlonglong(v.split()->graphicsWidgetsOfTree(big).size()));
    for (const QString& line : log.texts())
      if (line.startsWith("[headless]")) std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
  }

  void showWithLittleMemory_data() {
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<int>("headroomMB");
    QTest::addColumn<QString>("refusal");  // part of the message; empty: shown
    QTest::newRow("more nodes than the memory at hand holds")
        << 20 << 10 << 112 << "has 2,021 nodes, more than the memory at hand can show";
    QTest::newRow("nodes heavier than foreseen") << 60 << 30000 << 240 << "the memory ran out";
    QTest::newRow("room enough") << 20 << 10 << 2000 << "";
  }
  void showWithLittleMemory() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    QFETCH(int, groups);
    QFETCH(int, textBytes);
    QFETCH(int, headroomMB);
    QFETCH(QString, refusal);
    const kxtest::Run child = kxtest::runTestInChild("ViewMemoryTest", "showInChild",
                                                     {{"KX_VIEW_GROUPS", QString::number(groups)},
                                                      {"KX_VIEW_TEXT", QString::number(textBytes)},
                                                      {"KX_VIEW_HEADROOM_MB", QString::number(headroomMB)},
                                                      {"LANG", "en_US.UTF-8"},
                                                      {"LC_ALL", "en_US.UTF-8"}});
    const QByteArray& output = child.out;
    QVERIFY2(child.finished && child.status == QProcess::NormalExit && child.exitCode == 0, output + child.err);
    if (refusal.isEmpty()) {
      QVERIFY2(output.contains("tabs=2 views=1"), output);
      QVERIFY2(!output.contains("[headless]"), output);
      return;
    }
    QVERIFY2(output.contains("tabs=1 views=0"), output);
    QVERIFY2(output.contains("[headless] \"Error\" : \"The tree [Big]"), output);
    QVERIFY2(output.contains(refusal.toUtf8()), output);
  }
};

KX_TEST(ViewMemoryTest)

#include "tst_view_memory.moc"
