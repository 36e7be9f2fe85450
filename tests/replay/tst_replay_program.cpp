/*
 * Runs the real program as a child process on logs that the generator tools have just written, and
 * judges the run from outside by its exit code, its log text, its ini file and its screenshot. A
 * test creates a home, lets generate() write a log into it and then starts the program there,
 * because the texts it reads afterwards come from that same home. Refusals also end with exit code
 * 0, so it is the log text that tells a replayed file from a refused one.
 */
#include <sys/resource.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "kx_sanitizer.h"
#include "kx_test.h"
#include "program_runs.h"

namespace {

QString tool(const QString& name) {
  return kxtest::binDir() + "/" + name;
}

// Writes a log with one of the generators; its arguments after the output path.
bool generate(const kxtest::Home& home, const QString& generator, const QString& out, const QStringList& args) {
  // The output path goes first because the generators take it ahead of their options.
  const kxtest::Run run = kxtest::run(home, tool(generator), QStringList{out} + args);
  // Callers wrap the result in QVERIFY, which would show just a bare false; the generator's own
  // error text has to be printed here.
  if (!run.finished || run.exitCode != 0) qWarning() << generator << run.err;
  return run.finished && run.exitCode == 0;
}

// An empty file name leaves out --file altogether, which gives the plain start that the
// screenshots are compared with.
kxtest::Run start(const kxtest::Home& home, const QString& file, const QString& shot) {
  QStringList args{"--nosplash"};
  if (!file.isEmpty()) args << "--file" << file;
  args << "--screenshot" << shot;
  return kxtest::run(home, kxtest::kestrix2(), args);
}

// Searching the returned list compares whole lines, so an expected "key=value" fails if the value
// has anything more behind it.
QStringList iniLines(const kxtest::Home& home) {
  return QString::fromUtf8(home.ini()).split('\n');
}

}  // namespace

// The real program opening logs from the real generators through the delivered plug-ins.
class ReplayProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void btlogIsReplayed() {
    kxtest::Home home;
    const QString log = home.path() + "/run.btlog";
    QVERIFY(generate(home, "kx_btlog_gen", log, {"--nodes", "5", "--transitions", "1000", "--t0", "1700000000000000"}));
    const QString withLog = home.path() + "/s.png";
    const kxtest::Run run = start(home, log, withLog);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QString text = QString::fromUtf8(home.log());
    QVERIFY2(!text.contains("[headless]"), qPrintable(text));
    // Holds the furthest position of the four step texts. Their order among themselves is not
    // checked, only that the total comes after them. A missing step must be caught by contains()
    // first, since its index of -1 would vanish in std::max.
    qsizetype last = -1;
    for (const char* step : {"Opening log... ", "Generate table: ", "Generate snapshots: ", "Display tree: "}) {
      QVERIFY2(text.contains(step), step);
      last = std::max(last, text.indexOf(step));
    }
    QVERIFY(text.indexOf("Total loading time: ") > last);
    QVERIFY(iniLines(home).contains("Replay.recentlyLoadedDatafile=" + log));

    // Against a start without a log: the tree instead of the welcome page, and the transitions
    // table on the right.
    kxtest::Home plainHome;
    // A home of its own keeps the settings written by the first start away from the plain one.
    const QString plain = plainHome.path() + "/plain.png";
    QCOMPARE(start(plainHome, QString(), plain).exitCode, 0);
    const QImage a(withLog), b(plain);
    // An image that could not be loaded has size 0 x 0, so these size checks also prove that both
    // screenshots exist. Without them the inequalities below could hold for a missing picture.
    QCOMPARE(a.size(), QSize(1600, 800));
    QCOMPARE(b.size(), a.size());
    const QRect centre(500, 150, 600, 500);
    const QRect right(1300, 100, 280, 500);
    QVERIFY(a.copy(centre) != b.copy(centre));
    QVERIFY(a.copy(right) != b.copy(right));
  }

  // The older log generation holds format-3 trees: the headless format check switches to it.
  void fblSwitchesToItsFormat() {
    kxtest::Home home;
    const QString log = home.path() + "/run.fbl";
    QVERIFY(generate(home, "kx_fbl_gen", log, {"--nodes", "5", "--transitions", "1000"}));
    const kxtest::Run run = start(home, log, home.path() + "/s.png");
    QCOMPARE(run.exitCode, 0);
    const QString text = QString::fromUtf8(home.log());
    QVERIFY2(text.contains("Total loading time: "), qPrintable(text));
    QVERIFY2(!text.contains("[headless]"), qPrintable(text));
    // QSettings writes "::" in a key as %3A%3A, and the raw ini text is compared here, so the
    // escaped form is needed.
    QVERIFY2(iniLines(home).contains("Kestrix%3A%3Aformat=3"), home.ini().constData());
  }

  void refusedLogs_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("generator");  // empty: the file is not written
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    // The file does not exist, yet the expected message is about the suffix: that is judged before
    // the file is missed.
    QTest::newRow("no parser for the suffix")
        << "x.db3"
        << "" << QStringList{}
        << "[headless] \"Error loading File\" : \"The file extension [db3] is not recognized as a valid one\"";
    // The generator writes a real log here, so the upper-case suffix alone is the reason for the
    // refusal.
    QTest::newRow("suffix in other case")
        << "run.FBL"
        << "kx_fbl_gen" << QStringList{"--nodes", "5", "--transitions", "10"}
        << "[headless] \"Error loading File\" : \"The file extension [FBL] is not recognized as a valid one\"";
    QTest::newRow("more XML declared than held") << "run.btlog"
                                                 << "kx_btlog_gen" << QStringList{"--size", "100000"}
                                                 << "[headless] \"Error loading File\" : \"Corrupted file\"";
    QTest::newRow("no records") << "run.btlog"
                                << "kx_btlog_gen" << QStringList{"--transitions", "0"}
                                << "[headless] \"Empty log\" : \"The file was parsed correctly, but it doesn't contain "
                                   "any transitions.\"";
  }
  void refusedLogs() {
    QFETCH(QString, fileName);
    QFETCH(QString, generator);
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    kxtest::Home home;
    const QString log = home.path() + "/" + fileName;
    if (!generator.isEmpty()) QVERIFY(generate(home, generator, log, args));
    const kxtest::Run run = start(home, log, home.path() + "/s.png");
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QString text = QString::fromUtf8(home.log());
    QVERIFY2(text.contains(line), qPrintable(text));
    QVERIFY(!text.contains("Log replay not available"));
    QVERIFY(!text.contains("Total loading time: "));
  }

  // A log whose tree is too big for the memory at hand is refused with a message before its view
  // is built, never a crash: here the program's address space is limited to 1 GB, where a view
  // holds some 30,000 nodes.
  void logsTooBigForTheMemory_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("generator");
    QTest::addColumn<int>("nodes");
    QTest::addColumn<bool>("refused");
    // The node counts lie well away from the limit of about 30,000 on both sides, so small changes
    // in memory use do not flip a row.
    QTest::newRow(".btlog of 100,000 nodes") << "big.btlog"
                                             << "kx_btlog_gen" << 100000 << true;
    QTest::newRow(".fbl of 60,000 nodes") << "big.fbl"
                                          << "kx_fbl_gen" << 60000 << true;
    QTest::newRow(".btlog of 2,000 nodes") << "small.btlog"
                                           << "kx_btlog_gen" << 2000 << false;
  }
  void logsTooBigForTheMemory() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    QFETCH(QString, fileName);
    QFETCH(QString, generator);
    QFETCH(int, nodes);
    QFETCH(bool, refused);
    kxtest::Home home;
    const QString log = home.path() + "/" + fileName;
    QVERIFY(generate(home, generator, log, {"--nodes", QString::number(nodes), "--transitions", "1000"}));
    // The process is set up by hand because the limit has to be installed before start(). The
    // generator above has already run without it.
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setWorkingDirectory(home.path());
    // Runs in the child between fork and exec, so the limit binds the started program and not this
    // test. Only async-signal-safe work belongs here, which a bare setrlimit call is.
    program.setChildProcessModifier([] {
      const rlimit limit{1'000'000'000, RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
    });
    program.start(kxtest::kestrix2(), {"--nosplash", "--file", log, "--screenshot", home.path() + "/s.png"});
    const kxtest::Run run = kxtest::finish(program);
    QVERIFY(run.finished);
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // through the status as well.
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, run.err.right(3000).constData());
    const QString text = QString::fromUtf8(home.log());
    // The count is expected with the locale's digit grouping: 60000 reads "60,000" in US English.
    // Test and program therefore have to run under the same locale.
    const QString refusal = QString(
                                "[headless] \"Error loading File\" : \"The tree [MainTree] has %1 nodes, more "
                                "than the memory at hand can show")
                                .arg(QLocale().toString(nodes));
    // The two texts exclude each other: a refused log must not report a loading time, and the
    // small one must report it without a refusal.
    QCOMPARE(text.contains(refusal), refused);
    QCOMPARE(text.contains("Total loading time: "), !refused);
  }

  void recentLogsAcrossStarts() {
    kxtest::Home home;
    const QString a = home.path() + "/a.btlog";
    const QString b = home.path() + "/b.btlog";
    QVERIFY(generate(home, "kx_btlog_gen", a, {"--transitions", "20"}));
    QVERIFY(generate(home, "kx_btlog_gen", b, {"--transitions", "30", "--seed", "2"}));
    // The three starts share one home, so the list is carried through the ini file. Opening a, b,
    // a must leave "a, b": the reopened log moves to the front and its older entry goes. Plain
    // prepending would give "a, b, a", and leaving a known entry in place "b, a".
    for (const QString& log : {a, b, a}) QCOMPARE(start(home, log, home.path() + "/s.png").exitCode, 0);
    QVERIFY2(iniLines(home).contains("Replay.recentlyLoadedDatafile=" + a + ", " + b), home.ini().constData());
  }
};

KX_TEST(ReplayProgramTest)

#include "tst_replay_program.moc"
