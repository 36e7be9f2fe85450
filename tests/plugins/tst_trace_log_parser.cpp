// TraceLogParser as a plug-in: what it says about itself, what it exports, how the program loads it,
// and what a parse leaves behind.
#include <QCborMap>
#include <QFile>
#include <QJsonObject>

#include "btlog_fixtures.h"
#include "kx_test.h"
#include "plugins/LogWriter.h"

using namespace kxtest;

class TraceLogIdentityTest : public QObject {
  Q_OBJECT

 private slots:
  // Checked first, before anything in this process has parsed.
  void freshObjectIsEmpty() {
    LogParser* parser = loadParser(kTraceLogParser);
    QVERIFY(parser);
    QVERIFY(parser->treeXml.isNull());
    QVERIFY(!parser->logInfo);
    QCOMPARE(parser->name(), QString("TraceLogParser"));
    QCOMPARE(parser->extensions(), QStringList{"btlog"});
    QVERIFY(!parser->isLegacyFormat());
  }

  void metadata() {
    QPluginLoader loader(pluginPath(kTraceLogParser));
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value("IID").toString(), QString(LogParser_iid));
    QCOMPARE(meta.value("className").toString(), QString("TraceLogParser"));
    QCOMPARE(meta.value("version").toInt(), 394240);  // built with Qt 6.4
    QVERIFY(meta.value("MetaData").toObject().isEmpty());

    // Qt's header (format 1, Qt 6.4, the architecture byte), then the map {2: identifier, 3: class}.
    const QByteArray block = pluginMetadata(pluginPath(kTraceLogParser));
    QVERIFY(block.size() > 4);
    QCOMPARE(int(uchar(block[0])), 1);
    QCOMPARE(int(uchar(block[1])), 6);
    QCOMPARE(int(uchar(block[2])), 4);
    QCOMPARE(int(uchar(block[3]) & 0x7F), 1);
    QCborParserError error;
    const QCborValue map = QCborValue::fromCbor(block.mid(4), &error);
    QCOMPARE(error.error, QCborError::NoError);
    // Nothing follows the map but the terminating zero of the compiled-in text.
    QCOMPARE(block.mid(4 + error.offset), QByteArray(block.size() - 4 - error.offset, '\0'));
    QVERIFY(block.size() - 4 - error.offset <= 1);
    QCOMPARE(map.toMap(), (QCborMap{{2, LogParser_iid}, {3, "TraceLogParser"}}));

    // On Linux the block is an ELF note of Qt's own section, without the older magic.
    QFile file(pluginPath(kTraceLogParser));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray library = file.readAll();
    QVERIFY(library.contains(".note.qt.metadata"));
    QVERIFY(library.contains("qt-project!"));
    QVERIFY(!library.contains("QTMETADATA !"));
  }

  void castsByName() {
    QObject* object = pluginObject(kTraceLogParser);
    QVERIFY(object);
    auto* parser = qobject_cast<LogParser*>(object);
    QVERIFY(parser);
    QCOMPARE(static_cast<LogParser*>(object->qt_metacast("LogParser")), parser);
    QCOMPARE(static_cast<LogParser*>(object->qt_metacast(LogParser_iid)), parser);
    QCOMPARE(object->qt_metacast("TraceLogParser"), static_cast<void*>(object));
    QCOMPARE(object->qt_metacast("QObject"), static_cast<void*>(object));
    QVERIFY(!object->qt_metacast(LogWriter_iid));
    QVERIFY(!object->qt_metacast("LogWriter"));
    QVERIFY(!object->qt_metacast(nullptr));
    QVERIFY(!qobject_cast<LogWriter*>(object));
  }

  // One object however often and through however many loaders it is asked for.
  void oneInstance() {
    QPluginLoader first(pluginPath(kTraceLogParser));
    QPluginLoader second(pluginPath(kTraceLogParser));
    QObject* object = first.instance();
    QVERIFY(object);
    QCOMPARE(first.instance(), object);
    QCOMPARE(second.instance(), object);
  }

  // Exactly Qt's two entry points; nothing else leaves the library, and it needs nothing of the
  // model library.
  void exports() {
    QStringList defined = symbols(pluginPath(kTraceLogParser), {"-D", "--defined-only"});
    defined.sort();
    QCOMPARE(defined, (QStringList{"qt_plugin_instance", "qt_plugin_query_metadata_v2"}));
    const QStringList undefined = symbols(pluginPath(kTraceLogParser), {"-C", "-u"});
    QVERIFY(!undefined.isEmpty());
    for (const QString& name : undefined) QVERIFY2(!name.contains("kestrix::"), qPrintable(name));
  }

  void logdumpNamesTheParser() {
    const QString path = writeTemp("small.btlog", btlog::encode({.xml = kSmallTree, .t0 = 10, .records = {{5, 2, 1}}}));
    const Run run = logdump({pluginPath(kTraceLogParser), path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("parser: TraceLogParser btlog legacy=false\nuids: 1 2\ntransitions: 1\n15 2 1\n"));
    QCOMPARE(run.err, QByteArray());
  }
};

// Started as the program starts: the scan of its own folder registers the parser, and nothing else.
class TraceLogHostTest : public QObject {
  Q_OBJECT
 private slots:
  void registeredAtStartUp() {
    ProbeFolder folder({kTraceLogParser});
    QVERIFY(folder.run.finished);
    QCOMPARE(folder.run.exitCode, 0);
    QCOMPARE(folder.run.out, QByteArray("parser TraceLogParser\nstored writer \n"));
    QVERIFY2(folder.run.err.contains("loaded Parser plugin:  \"libTraceLogParser.so\"\n"), folder.run.err.constData());
    QCOMPARE(folder.run.err.count("loaded"), 1);
    QVERIFY(!folder.home.ini().contains("monitor_current_logger"));
  }
};

class TraceLogLifecycleTest : public QObject {
  Q_OBJECT
  LogParser* parser = nullptr;

  static QByteArray fileOf(std::uint64_t t0, std::vector<Record> records) {
    return QByteArray::fromStdString(btlog::encode({.xml = kSmallTree, .t0 = t0, .records = std::move(records)}));
  }

 private slots:
  void initTestCase() {
    parser = loadParser(kTraceLogParser);
    QVERIFY(parser);
  }

  // The program keeps the log of a parse and hands it to other threads: later parses and resets
  // must leave it alone.
  void logOfAParseIsNeverChangedAgain() {
    QVERIFY(parseBytes(*parser, fileOf(100, {{1, 1, 1}, {2, 2, 2}})));
    const std::shared_ptr<kestrix::LogInfo> kept = parser->logInfo;
    const QByteArray keptXml = parser->treeXml;
    QVERIFY(kept && kept->uids);
    const QString before = describe(kept->transitions);
    const auto uidsBefore = kept->uids;

    const std::string other = R"(<root><BehaviorTree _uid="9"/></root>)";
    QVERIFY(parseBytes(*parser, btlog::encode({.xml = other, .t0 = 5, .records = {{1, 9, 3}}})));
    QVERIFY(parser->logInfo != kept);
    QVERIFY(parser->logInfo->uids != kept->uids);
    QCOMPARE(uidList(*parser->logInfo), QList<int>{9});
    QCOMPARE(describe(parser->logInfo->transitions), QString("6 9 3"));

    parser->reset();
    QVERIFY(parser->logInfo && parser->logInfo != kept);
    QVERIFY(!parser->logInfo->uids);
    QVERIFY(parser->logInfo->transitions.empty());
    QVERIFY(parser->logInfo->snapshots.empty());
    QVERIFY(parser->treeXml.isNull());

    QCOMPARE(kept->uids, uidsBefore);
    QCOMPARE(uidList(*kept), (QList<int>{1, 2}));
    QCOMPARE(describe(kept->transitions), before);
    QCOMPARE(keptXml, QByteArray::fromStdString(kSmallTree));
  }

  // Up to the point where the XML has parsed, a failing parse keeps the log of the last good one.
  void failureKeepsThePreviousLog_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("protocol") << QByteArray::fromStdString(btlog::encode({.protocol = 3, .xml = kSmallTree}));
    QTest::newRow("size") << QByteArray::fromStdString(btlog::encode({.xml = kSmallTree, .declaredSize = -1}));
    QTest::newRow("legacy size")
        << QByteArray::fromStdString(btlog::encode({.variant = Variant::Legacy, .xml = kSmallTree, .declaredSize = 5}));
    QTest::newRow("XML") << QByteArray::fromStdString(btlog::encode({.xml = "<root><a></root>"}));
  }
  void failureKeepsThePreviousLog() {
    QFETCH(QByteArray, bytes);
    QVERIFY(parseBytes(*parser, fileOf(7, {{3, 2, 1}})));
    const auto previous = parser->logInfo;
    QVERIFY(!parseBytes(*parser, bytes));
    QCOMPARE(parser->logInfo, previous);
    QCOMPARE(describe(previous->transitions), QString("10 2 1"));
    QVERIFY(!parser->parse(QDir(tempDir()).filePath("missing.btlog")));
    QCOMPARE(parser->logInfo, previous);
  }
};

KX_TEST(TraceLogIdentityTest)
KX_TEST(TraceLogHostTest)
KX_TEST(TraceLogLifecycleTest)

#include "tst_trace_log_parser.moc"
