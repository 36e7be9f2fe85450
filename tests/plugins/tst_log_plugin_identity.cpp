// Both log-parser plug-ins as plug-ins: what each says about itself, what it exports and links, and
// how the program loads them.
#include <QCborMap>
#include <QJsonObject>

#include "btlog_fixtures.h"
#include "fbl_fixtures.h"
#include "kx_test.h"
#include "plugins/LogWriter.h"

using namespace kxtest;

namespace {

// A small log of each plug-in's kind and what kx_logdump prints for it.
struct PluginCase {
  QString extension;
  bool legacy;
  QByteArray log;
  QByteArray dump;
};

PluginCase pluginCase(const QString& className) {
  if (className == kTraceLogParser)
    return {"btlog", false,
            QByteArray::fromStdString(btlog::encode({.xml = kSmallTree, .t0 = 10, .records = {{5, 2, 1}}})),
            "parser: TraceLogParser btlog legacy=false\nuids: 1 2\ntransitions: 1\n15 2 1\n"};
  const fbl::Tree tree{
      .nodes = {{.uid = 1, .name = "root", .model = "Seq", .children = {2}}, {.uid = 2, .name = "Go", .model = "Go"}},
      .models = plainModels()};
  return {"fbl", true, fblLog(tree, {{.seconds = 1, .micros = 5, .uid = 2, .status = 1}}),
          "parser: FlatLogParser fbl legacy=true\nuids: 1 2\ntransitions: 1\n1000005 2 1\n"};
}

void pluginRows() {
  QTest::addColumn<QString>("className");
  QTest::newRow("TraceLogParser") << QString(kTraceLogParser);
  QTest::newRow("FlatLogParser") << QString(kFlatLogParser);
}

}  // namespace

class LogPluginIdentityTest : public QObject {
  Q_OBJECT

 private slots:
  // Checked first, before anything in this process has parsed.
  void freshObjectIsEmpty_data() { pluginRows(); }
  void freshObjectIsEmpty() {
    QFETCH(QString, className);
    LogParser* parser = loadParser(className);
    QVERIFY(parser);
    QVERIFY(parser->treeXml.isNull());
    QVERIFY(!parser->logInfo);
    QCOMPARE(parser->name(), className);
    QCOMPARE(parser->extensions(), QStringList{pluginCase(className).extension});
    QCOMPARE(parser->isLegacyFormat(), pluginCase(className).legacy);
  }

  void metadata_data() { pluginRows(); }
  void metadata() {
    QFETCH(QString, className);
    QPluginLoader loader(pluginPath(className));
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value("IID").toString(), QString(LogParser_iid));
    QCOMPARE(meta.value("className").toString(), className);
    QCOMPARE(meta.value("version").toInt(), 394240);  // built with Qt 6.4
    QVERIFY(meta.value("MetaData").toObject().isEmpty());

    // Qt's header (format 1, Qt 6.4, the architecture byte), then the map {2: identifier, 3: class}.
    const QByteArray block = pluginMetadata(pluginPath(className));
    QVERIFY(block.size() > 4);
    QCOMPARE(int(uchar(block[0])), 1);
    QCOMPARE(int(uchar(block[1])), 6);
    QCOMPARE(int(uchar(block[2])), 4);
    QCOMPARE(int(uchar(block[3]) & 0x7F), 1);
    QCborParserError error;
    const QCborValue map = QCborValue::fromCbor(block.mid(4), &error);
    QCOMPARE(error.error, QCborError::NoError);
    // Nothing follows the map but zeros: the block is padded to the size of a pointer.
    QCOMPARE(block.mid(4 + error.offset), QByteArray(block.size() - 4 - error.offset, '\0'));
    QVERIFY(block.size() - 4 - error.offset < qsizetype{sizeof(void*)});
    QCOMPARE(map.toMap(), (QCborMap{{2, LogParser_iid}, {3, className}}));
  }

  void castsByName_data() { pluginRows(); }
  void castsByName() {
    QFETCH(QString, className);
    QObject* object = pluginObject(className);
    QVERIFY(object);
    auto* parser = qobject_cast<LogParser*>(object);
    QVERIFY(parser);
    QCOMPARE(static_cast<LogParser*>(object->qt_metacast("LogParser")), parser);
    QCOMPARE(static_cast<LogParser*>(object->qt_metacast(LogParser_iid)), parser);
    QCOMPARE(object->qt_metacast(qPrintable(className)), static_cast<void*>(object));
    QCOMPARE(object->qt_metacast("QObject"), static_cast<void*>(object));
    QVERIFY(!object->qt_metacast(LogWriter_iid));
    QVERIFY(!object->qt_metacast("LogWriter"));
    QVERIFY(!object->qt_metacast(nullptr));
    QVERIFY(!qobject_cast<LogWriter*>(object));
  }

  // One object however often and through however many loaders it is asked for.
  void oneInstance_data() { pluginRows(); }
  void oneInstance() {
    QFETCH(QString, className);
    QPluginLoader first(pluginPath(className));
    QPluginLoader second(pluginPath(className));
    QObject* object = first.instance();
    QVERIFY(object);
    QCOMPARE(first.instance(), object);
    QCOMPARE(second.instance(), object);
  }

  // Exactly Qt's two entry points; nothing of the model library leaves the library or is asked of
  // the process (FlatLogParser carries a copy of its own), and the program's allocator is not
  // brought in.
  void exports_data() { pluginRows(); }
  void exports() {
    QFETCH(QString, className);
    QStringList defined = symbols(pluginPath(className), {"-D", "--defined-only"});
    defined.sort();
    QCOMPARE(defined, (QStringList{"qt_plugin_instance", "qt_plugin_query_metadata_v2"}));
    const QStringList dynamic = symbols(pluginPath(className), {"-D", "-C"});
    QVERIFY(dynamic.size() > 2);
    for (const QString& name : dynamic) QVERIFY2(!name.contains("kestrix::"), qPrintable(name));

    QProcess readelf;
    readelf.start("readelf", {"-d", pluginPath(className)});
    QVERIFY(readelf.waitForFinished(30000));
    const QByteArray needed = readelf.readAllStandardOutput();
    QVERIFY2(needed.contains("libQt6Core"), needed.constData());
    QVERIFY2(!needed.contains("mimalloc"), needed.constData());
  }

  void logdumpNamesTheParser_data() { pluginRows(); }
  void logdumpNamesTheParser() {
    QFETCH(QString, className);
    const PluginCase log = pluginCase(className);
    const QString path = writeTemp("small." + log.extension, log.log);
    const Run run = logdump({pluginPath(className), path});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, log.dump);
  }
};

// Started as the program starts: the scan of its own folder registers the parsers, and nothing else.
class LogPluginHostTest : public QObject {
  Q_OBJECT
 private slots:
  void registeredAtStartUp_data() {
    QTest::addColumn<QStringList>("plugins");
    QTest::newRow("TraceLogParser") << QStringList{kTraceLogParser};
    QTest::newRow("FlatLogParser") << QStringList{kFlatLogParser};
    QTest::newRow("both") << QStringList{kFlatLogParser, kTraceLogParser};
  }
  void registeredAtStartUp() {
    QFETCH(QStringList, plugins);
    ProbeFolder folder(plugins);
    QVERIFY(folder.run.finished);
    QCOMPARE(folder.run.exitCode, 0);
    QByteArray expected;
    for (const QString& name : plugins) expected += "parser " + name.toUtf8() + "\n";
    QCOMPARE(folder.run.out, expected + "stored writer \n");
    for (const QString& name : plugins)
      QVERIFY2(folder.run.err.contains("loaded Parser plugin:  \"lib" + name.toUtf8() + ".so\"\n"),
               folder.run.err.constData());
    QCOMPARE(folder.run.err.count("loaded"), plugins.size());
    QVERIFY(!folder.home.ini().contains("monitor_current_logger"));
  }
};

KX_TEST(LogPluginIdentityTest)
KX_TEST(LogPluginHostTest)

#include "tst_log_plugin_identity.moc"
