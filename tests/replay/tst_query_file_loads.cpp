// Query files loaded into Log-replay mode: the messages of the entries it skips or refuses make
// one box per file, and the load costs in proportion to the number of queries.
#include <QSettings>

#include "kx_growth.h"
#include "kx_log_capture.h"
#include "replay_mode_fixtures.h"

using namespace kxtest::replay;
using BT::NodeStatus;

namespace {

QString headless(const QString& title, const QString& text) {
  QString line;
  QDebug(&line) << "[headless]" << title << ":" << text;
  return line.trimmed();
}

QStringList starting(const kxtest::LogCapture& log, const QString& prefix) {
  QStringList found;
  for (const QString& text : log.texts())
    if (text.startsWith(prefix)) found << text;
  return found;
}

// uid 3 ("move", a MoveBase) runs and ends; uid 5 ("detect") only goes IDLE.
QString queryLog() {
  return fileLog("queries.tlog", smallTreeXml(),
                 logWith({at(0, 1, NodeStatus::RUNNING), at(1000, 3, NodeStatus::RUNNING),
                          at(3000, 3, NodeStatus::SUCCESS), at(4000, 5, NodeStatus::IDLE),
                          at(12'000, 1, NodeStatus::SUCCESS)}));
}

using Entries = QList<QPair<QByteArray, int>>;  // each entry, and how many times in a row

// A query file of the given entries (JSON objects, or anything else), each repeated count times.
QString queryFile(const QString& name, const Entries& entries) {
  QByteArray text = "{\"Queries\": [";
  bool first = true;
  for (const auto& [entry, count] : entries)
    for (int i = 0; i < count; ++i) {
      if (!first) text += ',';
      first = false;
      text += entry;
    }
  const QString path = kxtest::tempDir() + "/" + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text + "]}") != text.size() + 2) qFatal("cannot write %s", qPrintable(path));
  return path;
}

const QString kFiltering = QStringLiteral("Error in filtering...");
const QString kNotValid = QStringLiteral("The filter is not valid, can't create a query.");
const QString kNothing = QStringLiteral("Could not find any node matching the specified filter.");
const QString kEmpty = QStringLiteral("Selected nodes were not executed, and the query would be empty.");
const QString kTail = QStringLiteral("\n\nThe program's log lists every one.");
const QByteArray kInvalid = "{\"type\":0}";
const QByteArray kNoNode = "{\"type\":0,\"filter\":\"Dock\"}";
const QByteArray kNeverRan = "{\"type\":0,\"filter\":\"Detect\"}";
const QByteArray kListed = "{\"type\":0,\"filter\":\"MoveBase\"}";


}  // namespace

class QueryFileLoadTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // Entries the file holds badly and queries the mode refuses: one box for the file, whatever
  // their number; every message stays in the log.
  void oneBoxPerFile_data() {
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("gathered");  // log lines of the messages summed up
    QTest::addColumn<int>("listed");
    QTest::newRow("one invalid entry") << Entries{{kInvalid, 1}, {kListed, 1}}
                                       << QStringList{headless(kFiltering, kNotValid)} << 0 << 1;
    QTest::newRow("one query finds nothing") << Entries{{kNoNode, 1}}
                                             << QStringList{headless("Nothing Found", kNothing)} << 0 << 0;
    QTest::newRow("invalid and refused entries")
        << Entries{{kInvalid, 1}, {kNoNode, 1}, {kListed, 1}, {kNeverRan, 1}}
        << QStringList{headless(kFiltering, "3 entries of flood.btquery were skipped.\n\n- " + kNotValid +
                                                "\n- Nothing Found: " + kNothing + "\n- Empty Query: " + kEmpty + kTail)}
        << 3 << 1;
    QStringList five;
    for (int i = 0; i < 5; ++i) five << kNotValid;
    QTest::newRow("200,000 invalid entries")
        << Entries{{kInvalid, 200'000}}
        << QStringList{headless(kFiltering, "200000 entries of flood.btquery were skipped. The first 5:\n\n- " +
                                                five.join("\n- ") + kTail)}
        << 200'000 << 0;
  }
  void oneBoxPerFile() {
    QFETCH(Entries, entries);
    QFETCH(QStringList, boxes);
    QFETCH(int, gathered);
    QFETCH(int, listed);
    ReplayWindow w;
    QVERIFY(w.mode().openFile(queryLog()));
    const QString path = queryFile("flood.btquery", entries);
    kxtest::LogCapture log;
    QVERIFY(w.queries().loadQueries(path));
    QCOMPARE(starting(log, "[headless]"), boxes);
    QCOMPARE(starting(log, "[gathered]").size(), gathered);
    QCOMPARE(w.queryRows(), listed);
    QCOMPARE(w.timeline().visibleQueries().size(), std::size_t(listed));
  }

  // Four times the queries cost at most about six times the time: nothing done for each query
  // goes over every query listed before it.
  void loadGrowsLinearly() {
    ReplayWindow w;
    w.window.resize(1200, 800);
    w.window.show();
    QVERIFY(w.mode().openFile(queryLog()));
    const auto measure = [&](int queries) {
      w.queries().clear();
      w.timeline().clear();
      QCoreApplication::processEvents();  // the colour buttons of the rows before go
      const QString path = queryFile(QString("growth-%1.btquery").arg(queries), {{kListed, queries}});
      const double time = kxtest::milliseconds([&] {
        w.queries().loadQueries(path);
        QCoreApplication::processEvents();  // the table lays out its rows
      });
      if (w.queryRows() != queries) qFatal("listed %d of %d queries", w.queryRows(), queries);
      return time;
    };
    const kxtest::Growth growth = kxtest::measureTimedGrowth(300, 1200, measure);
    qInfo().noquote() << growth.text();
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }
};

KX_TEST(QueryFileLoadTest)
#include "tst_query_file_loads.moc"
