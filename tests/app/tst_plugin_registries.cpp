/*
 * Fills temporary folders with copies of test plug-ins and other files, scans them with
 * RegisterPlugins, and checks the parser and writer registries, the debug lines and the stored
 * current writer. The registries belong to the whole process and keep what earlier cases
 * registered, so the cases are split over several test classes and their order within a class
 * matters. One case runs a separate probe program instead, to see what reaches its output, its log
 * and its settings file.
 */
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QSettings>
#include <QTemporaryDir>

#include "app/plugin_registries.h"
#include "app/settings_table.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "program_runs.h"

namespace {

const QString kParser = "libtestlogparser.so";
const QString kWriter = "libtestlogwriter.so";
const QString kDual = "libtestduallogplugin.so";

// A folder with copies of test plug-ins under the given names, plus some files that are not
// plug-ins.
struct PluginFolder {
  // Removes the folder when the struct goes out of scope, so paths from path() and names from
  // listed() are of use only while the PluginFolder lives.
  QTemporaryDir dir;

  // Takes pairs of built file name and name in the folder. One built plug-in can thus appear
  // twice, as in {kParser, "libparser_one.so"} and {kParser, "libparser_two.so"}.
  PluginFolder(const QList<std::pair<QString, QString>>& plugins) {
    const QString built = kxtest::binDir() + "/test_plugins/";
    for (const auto& [source, name] : plugins) QFile::copy(built + source, dir.filePath(name));
    QFile text(dir.filePath("notes.txt"));
    if (text.open(QIODevice::WriteOnly)) text.write("not a plug-in\n");
    QFile fake(dir.filePath("libfake.so"));
    // Has a library's name but no library's content, so the name alone must not be enough to get
    // it registered.
    if (fake.open(QIODevice::WriteOnly)) fake.write(QByteArray(4096, '\x7f'));
    // A directory with a plug-in's suffix; listed() leaves it out because it asks for files only.
    QDir(dir.path()).mkdir("folder.so");
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  // The folder as the scan sees it.
  QStringList listed() const { return QDir(dir.path()).entryList(QDir::Files, QDir::NoSort); }
};

// Gives the plug-in's root object as the wanted interface, or null if the file does not load or
// lacks that interface. Loaders for the same file share one root object, and it stays loaded after
// this temporary loader is gone, so its address can be compared with the one in a registry.
template <typename Interface>
Interface* pluginAt(const QString& path) {
  return qobject_cast<Interface*>(QPluginLoader(path).instance());
}

// Keeps only debug messages, so warnings or other messages logged during a scan do not disturb the
// comparison.
QStringList debugLines(const kxtest::LogCapture& log) {
  QStringList out;
  for (const auto& line : log.lines()) {
    if (line.type == QtDebugMsg) out << line.text;
  }
  return out;
}

}  // namespace

class PluginScanTest : public QObject {
  Q_OBJECT
 private slots:
  // Has to run before storedWriterIsKept: that case registers "TestWriter" from libanother.so, and
  // since the first claim of a name wins, the pointer comparison for kWriter here would then fail.
  void scanSortsByInterface() {
    PluginFolder folder({{kParser, kParser}, {kWriter, kWriter}, {kDual, kDual}});
    kxtest::LogCapture log;
    RegisterPlugins(QDir(folder.dir.path()));

    QCOMPARE(LogParserRegistry().keys(), (QStringList{"DualPlugin", "TestParser"}));
    QCOMPARE(LogWriterRegistry().keys(), (QStringList{"DualPlugin", "TestWriter"}));
    QCOMPARE(LogParserRegistry().value("TestParser").get(), pluginAt<LogParser>(folder.path(kParser)));
    QCOMPARE(LogWriterRegistry().value("TestWriter").get(), pluginAt<LogWriter>(folder.path(kWriter)));
    // One object, found under both interfaces.
    QCOMPARE(LogParserRegistry().value("DualPlugin").get(), pluginAt<LogParser>(folder.path(kDual)));
    QCOMPARE(LogWriterRegistry().value("DualPlugin").get(), pluginAt<LogWriter>(folder.path(kDual)));

    // One debug line per interface found, in the folder's order; none for the other files.
    QStringList expected;
    // The expected lines follow the unsorted listing, because the folder's order is up to the file
    // system. The dual plug-in adds two lines, Parser before Writer.
    for (const QString& name : folder.listed()) {
      if (name == kParser || name == kDual) expected << "loaded Parser plugin:  \"" + name + "\"";
      if (name == kWriter || name == kDual) expected << "loaded Writer plugin:  \"" + name + "\"";
    }
    QCOMPARE(log.texts(), expected);

    // The first writer found is the stored one: the only one registered at that moment.
    const QString firstWriter =
        folder.listed().indexOf(kWriter) < folder.listed().indexOf(kDual) ? "TestWriter" : "DualPlugin";
    QCOMPARE(QSettings().value(kestrix::settings::kMonitorCurrentLogger).toString(), firstWriter);
  }

  // A stored choice is kept, even one that names no registered writer.
  void storedWriterIsKept() {
    QSettings().setValue(kestrix::settings::kMonitorCurrentLogger, "Gone");
    PluginFolder folder({{kWriter, "libanother.so"}});
    RegisterPlugins(QDir(folder.dir.path()));
    QCOMPARE(QSettings().value(kestrix::settings::kMonitorCurrentLogger).toString(), QString("Gone"));
  }

  // In the program: the lines reach standard error only, never the log file.
  void linesOnStandardErrorOnly() {
    kxtest::Home home;
    // The probe is copied next to the plug-ins and is given no folder to scan, so it has to find
    // them beside its own executable.
    QTemporaryDir programDir;
    QVERIFY(QFile::copy(kxtest::logProbe(), programDir.filePath("kx_log_probe")));
    QFile::setPermissions(programDir.filePath("kx_log_probe"), QFile::ExeOwner | QFile::ReadOwner);
    QVERIFY(QFile::copy(kxtest::binDir() + "/test_plugins/" + kParser, programDir.filePath(kParser)));
    QVERIFY(QFile::copy(kxtest::binDir() + "/test_plugins/" + kWriter, programDir.filePath(kWriter)));
    const kxtest::Run run = kxtest::run(home, programDir.filePath("kx_log_probe"), {"plugins"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("loaded Parser plugin:  \"" + kParser.toUtf8() + "\"\n"), run.err.constData());
    QVERIFY(run.err.contains("loaded Writer plugin:  \"" + kWriter.toUtf8() + "\"\n"));
    // Exactly one line for each plug-in: any further output on standard error fails the case.
    QCOMPARE(kxtest::lines(run.err).size(), 2);
    QVERIFY(!home.log().contains("plugin"));
    QCOMPARE(run.out, QByteArray("parser TestParser\nwriter TestWriter\nstored writer TestWriter\n"));
    // Compares the raw file, where the "::" of the key is written percent-encoded as %3A%3A.
    QVERIFY(home.ini().contains("Settings%3A%3Amonitor_current_logger=TestWriter"));
  }
};

// Each case below needs registries that no other scan has filled: one process each.
class DuplicateParserTest : public QObject {
  Q_OBJECT
 private slots:
  void firstListedKeepsTheName() {
    // Two copies of one library both claim "TestParser" but have separate root objects, so the
    // registered address tells which copy won.
    PluginFolder folder({{kParser, "libparser_one.so"}, {kParser, "libparser_two.so"}});
    kxtest::LogCapture log;
    RegisterPlugins(QDir(folder.dir.path()));
    QStringList listed = folder.listed();
    // Drops notes.txt and libfake.so, leaving the two parser copies in the order of the scan.
    listed.removeIf([](const QString& name) { return !name.startsWith("libparser_"); });
    QCOMPARE(listed.size(), 2);
    QCOMPARE(LogParserRegistry().size(), 1);
    QCOMPARE(LogParserRegistry().value("TestParser").get(), pluginAt<LogParser>(folder.path(listed[0])));
    QVERIFY(LogParserRegistry().value("TestParser").get() != pluginAt<LogParser>(folder.path(listed[1])));
    // Both are reported as loaded.
    QCOMPARE(debugLines(log), (QStringList{"loaded Parser plugin:  \"" + listed[0] + "\"",
                                           "loaded Parser plugin:  \"" + listed[1] + "\""}));
  }
};

class NoWriterTest : public QObject {
  Q_OBJECT
 private slots:
  // Needs an empty writer registry, so it has to stay ahead of registrationKeepsTheFirst, which
  // adds a writer.
  void keyStaysAbsent() {
    PluginFolder folder({{kParser, kParser}});
    RegisterPlugins(QDir(folder.dir.path()));
    QCOMPARE(LogParserRegistry().keys(), QStringList{"TestParser"});
    QVERIFY(LogWriterRegistry().isEmpty());
    QVERIFY(!QSettings().contains(kestrix::settings::kMonitorCurrentLogger));
  }

  // The first claim of a name wins; the newcomer is dropped.
  void registrationKeepsTheFirst() {
    PluginFolder folder({{kWriter, kWriter}, {kDual, kDual}});
    auto* first = pluginAt<LogWriter>(folder.path(kWriter));
    auto* second = pluginAt<LogWriter>(folder.path(kDual));
    QVERIFY(first && second);
    // The deleter does nothing because the root object belongs to the plug-in loader; deleting it
    // through the shared pointer would destroy an object that the loader still hands out.
    QVERIFY(registerLogWriter("Shared", std::shared_ptr<LogWriter>(first, [](LogWriter*) {})));
    QVERIFY(!registerLogWriter("Shared", std::shared_ptr<LogWriter>(second, [](LogWriter*) {})));
    QCOMPARE(LogWriterRegistry().value("Shared").get(), first);
    auto* parser = pluginAt<LogParser>(folder.path(kDual));
    // Parsers and writers keep their names apart: "Shared" is taken among the writers by now and
    // still free among the parsers.
    QVERIFY(registerLogParser("Shared", std::shared_ptr<LogParser>(parser, [](LogParser*) {})));
  }
};

KX_TEST(PluginScanTest)
KX_TEST(DuplicateParserTest)
KX_TEST(NoWriterTest)

#include "tst_plugin_registries.moc"
