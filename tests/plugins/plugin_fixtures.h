#pragma once
// Loading the built log-parser plug-ins the way the program does, and running the tools that go
// with them. Parsers are used only through the LogParser interface.
#include <sys/stat.h>

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "kx_sanitizer.h"
#include "kx_test.h"
#include "plugins/LogParser.h"
#include "program_runs.h"

namespace kxtest {

// A plug-in library in the build's output folder, by its class name.
inline QString pluginPath(const QString& className) {
  return binDir() + "/lib" + className + ".so";
}

// The plug-in's object (one per process, however often it is asked for); null when it does not load.
inline QObject* pluginObject(const QString& className) {
  QPluginLoader loader(pluginPath(className));
  return loader.instance();
}

inline LogParser* loadParser(const QString& className) {
  return qobject_cast<LogParser*>(pluginObject(className));
}

// Writes the bytes to a new file of the test's temporary folder and returns its path.
inline QString writeTemp(const QString& name, const QByteArray& bytes) {
  const QString path = QDir(tempDir()).filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    qWarning() << "cannot write" << path;
    return {};
  }
  return path;
}
inline QString writeTemp(const QString& name, const std::string& bytes) {
  return writeTemp(name, QByteArray::fromStdString(bytes));
}

// Writes the bytes to a new file of their own, with the suffix, and parses it.
inline kestrix::Result<void> parseWritten(LogParser& parser, const QByteArray& bytes, const QString& suffix) {
  static int count = 0;
  const QString path = writeTemp(QStringLiteral("log%1.%2").arg(++count).arg(suffix), bytes);
  if (path.isEmpty()) return kestrix::Error("test could not write its log");
  return parser.parse(path);
}

// Rows of paths with the suffix that no parser may read: only regular files are read; a folder
// cannot be, and a FIFO or the device would block the caller or never end.
inline void addUnopenableRows(const QString& suffix, const QString& device) {
  QTest::addColumn<QString>("path");
  QDir(tempDir()).mkdir("folder." + suffix);
  const QString fifo = QDir(tempDir()).filePath("fifo." + suffix);
  QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
  QTest::newRow("missing") << QDir(tempDir()).filePath("missing." + suffix);
  QTest::newRow("empty path") << QString();
  QTest::newRow("folder") << QDir(tempDir()).filePath("folder." + suffix);
  QTest::newRow("FIFO") << fifo;
  QTest::newRow("device") << device;
}

inline QString tool(const QString& name) {
  return binDir() + "/" + name;
}

// Runs a tool of the output folder in a home folder of its own.
inline Run runTool(const QString& name, const QStringList& args) {
  Home home;
  return run(home, tool(name), args);
}

// Runs a tool of the output folder in the given folder (made when missing), in a home folder of its
// own.
inline Run runToolIn(const QString& folder, const QString& name, const QStringList& args) {
  QDir().mkpath(folder);
  Home home;
  QProcess process;
  process.setProcessEnvironment(home.environment());
  process.setWorkingDirectory(folder);
  process.start(tool(name), args);
  return finish(process);
}

inline Run logdump(const QStringList& args) {
  return runTool("kx_logdump", args);
}

// kx_logdump refuses the bytes, written to a file of the given name, with the parser's error text
// on its error output and nothing on its standard output.
inline void verifyDumpRefuses(const QString& parserClass, const QString& fileName, const QByteArray& bytes,
                              const QString& error) {
  const QString path = writeTemp(fileName, bytes);
  const Run run = logdump({pluginPath(parserClass), path});
  QVERIFY(run.finished);
  QCOMPARE(run.exitCode, 1);
  QCOMPARE(run.err, error.toUtf8() + "\n");
  QCOMPARE(run.out, QByteArray());
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A log generator command gives the same bytes for the same seed, other bytes for another.
inline void verifySameSeedSameBytes(const QString& generator, const QString& suffix) {
  const QString a = QDir(tempDir()).filePath("a." + suffix);
  const QString b = QDir(tempDir()).filePath("b." + suffix);
  const QString c = QDir(tempDir()).filePath("c." + suffix);
  QCOMPARE(runTool(generator, {a, "--nodes", "200", "--transitions", "300", "--seed", "7"}).exitCode, 0);
  QCOMPARE(runTool(generator, {b, "--nodes", "200", "--transitions", "300", "--seed", "7"}).exitCode, 0);
  QCOMPARE(runTool(generator, {c, "--nodes", "200", "--transitions", "300", "--seed", "8"}).exitCode, 0);
  QVERIFY(!readFile(a).isEmpty());
  QCOMPARE(readFile(a), readFile(b));
  QVERIFY(readFile(a) != readFile(c));
}

// The generator, given a file of the suffix and the arguments, writes exactly the expected bytes.
inline void verifyGeneratorWrites(const QString& generator, const QString& suffix, const QStringList& args,
                                  const QByteArray& expected) {
  const QString out = QDir(tempDir()).filePath("out." + suffix);
  const Run run = runTool(generator, QStringList{out} + args);
  QCOMPARE(run.err, QByteArray());
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(readFile(out).toHex(' '), expected.toHex(' '));
}

// The generator, run in a folder of the data row's own, refuses the arguments with its usage text
// and writes no file "a" there.
inline void verifyGeneratorRefuses(const QString& generator, const QStringList& args) {
  const QString dir = QDir(tempDir()).filePath(QTest::currentDataTag());
  const Run run = runToolIn(dir, generator, args);
  QCOMPARE(run.exitCode, 2);
  QVERIFY(run.err.startsWith("usage: " + generator.toUtf8()));
  QVERIFY(!QFile::exists(QDir(dir).filePath("a")));
}

// kx_xmltool, with the options, verifies the tree text that kx_logdump gave for a log.
inline void verifyDumpedTree(const QByteArray& xml, const QStringList& options) {
  const QString xmlPath = writeTemp("g.xml", xml);
  const Run verify = runTool("kx_xmltool", QStringList{"verify", xmlPath} + options);
  QCOMPARE(verify.err, QByteArray());
  QCOMPARE(verify.out, QByteArray("OK\n"));
}

// What kx_logdump prints for a generated log: the parser's line, every uid from 1 to nodes in order,
// the count, and each transition, over those uids and in time order.
inline void verifyGeneratedDump(const QByteArray& dump, const QByteArray& parserLine, int nodes, int transitions) {
  const QList<QByteArray> out = lines(dump);
  QCOMPARE(out.size(), transitions + 3);
  QCOMPARE(out[0], parserLine);
  QByteArray uids = "uids:";
  for (int uid = 1; uid <= nodes; ++uid) uids += " " + QByteArray::number(uid);
  QCOMPARE(out[1], uids);
  QCOMPARE(out[2], "transitions: " + QByteArray::number(transitions));
  qint64 last = -1;
  for (qsizetype i = 3; i < out.size(); ++i) {
    const QList<QByteArray> fields = out[i].split(' ');
    QCOMPARE(fields.size(), 3);
    const qint64 time = fields[0].toLongLong();
    QVERIFY(time >= last);
    last = time;
    QVERIFY(fields[1].toInt() >= 1 && fields[1].toInt() <= nodes);
  }
}

// Runs a program under a limit on its address space (ulimit -v, in KiB).
inline Run runLimited(qint64 addressSpaceKiB, const QString& program, const QStringList& args) {
  Home home;
  return run(home, "/bin/sh",
             QStringList{"-c", QStringLiteral("ulimit -v %1 && exec \"$0\" \"$@\"").arg(addressSpaceKiB), program} + args);
}

// kx_logdump reading the log with the parser under a 1 GiB address space, where a large allocation
// fails.
inline Run dumpInOneGiB(const QString& parserClass, const QString& path) {
  return runLimited(1048576, tool("kx_logdump"), {pluginPath(parserClass), path});
}

// A test class over one log-parser plug-in, loaded before its first test function.
class ParserTest : public QObject {
  Q_OBJECT

 protected:
  explicit ParserTest(QString className) : className_(std::move(className)) {}

  LogParser* parser = nullptr;

  // A path the parser cannot open leaves "Can't open file".
  void verifyUnopenable(const QString& path) {
    const auto parsed = parser->parse(path);
    QVERIFY(!parsed);
    QCOMPARE(parsed.error(), std::string("Can't open file"));
  }

 private slots:
  void initTestCase() {
    parser = loadParser(className_);
    QVERIFY(parser);
  }

 private:
  QString className_;
};

// Symbol names that nm lists for the library with the given options.
inline QStringList symbols(const QString& library, const QStringList& options) {
  QProcess nm;
  nm.start("nm", options + QStringList{library});
  if (!nm.waitForFinished(30000) || nm.exitCode() != 0) return {"<nm failed>"};
  QStringList names;
  for (const QByteArray& line : lines(nm.readAllStandardOutput())) {
    // "<address> <type> <name>", or "<type> <name>" for an undefined one; demangled names hold blanks.
    const QString text = QString::fromUtf8(line).trimmed();
    names << (text.indexOf(' ') == 1 ? text.mid(2) : text.section(' ', 2));
  }
  return names;
}

// What the library's plug-in metadata query returns: the bytes after Qt's header.
inline QByteArray pluginMetadata(const QString& library) {
  struct Metadata {
    const uchar* data;
    size_t size;
  };
  QLibrary lib(library);
  auto query = reinterpret_cast<Metadata (*)()>(lib.resolve("qt_plugin_query_metadata_v2"));
  if (!query) return {};
  const Metadata metadata = query();
  return QByteArray(reinterpret_cast<const char*>(metadata.data), static_cast<qsizetype>(metadata.size));
}

// Loads the plug-in with kx_log_probe, as the program does at start-up: both are copied into a new
// folder with a text file beside them.
struct ProbeFolder {
  QTemporaryDir dir;
  Home home;
  Run run;

  explicit ProbeFolder(const QStringList& pluginClasses) {
    QFile::copy(logProbe(), dir.filePath("kx_log_probe"));
    QFile::setPermissions(dir.filePath("kx_log_probe"), QFile::ExeOwner | QFile::ReadOwner);
    for (const QString& cls : pluginClasses) QFile::copy(pluginPath(cls), dir.filePath("lib" + cls + ".so"));
    QFile text(dir.filePath("notes.txt"));
    if (text.open(QIODevice::WriteOnly)) text.write("not a plug-in\n");
    run = kxtest::run(home, dir.filePath("kx_log_probe"), {"plugins"});
  }
};

// The transitions as "<timestamp> <uid> <status>" lines, the way kx_logdump prints them.
inline QString describe(const std::vector<kestrix::LogTransition>& transitions) {
  QStringList lines;
  for (const auto& t : transitions)
    lines << QStringLiteral("%1 %2 %3").arg(t.timestamp).arg(t.uid).arg(static_cast<int>(t.status));
  return lines.join('\n');
}

inline QList<int> uidList(const kestrix::LogInfo& log) {
  QList<int> out;
  if (log.uids)
    for (std::uint16_t uid : *log.uids) out << uid;
  return out;
}

}  // namespace kxtest
