#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QSplashScreen>
#include <QTimer>

#include "app/startup.h"
#include "kx_test.h"
#include "program_runs.h"

using namespace std::chrono_literals;

class StartupHelpersTest : public QObject {
  Q_OBJECT
 private slots:
  void modeForFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("isLog");
    QTest::newRow("tree") << "/data/tree.xml"
                          << "Editor" << false;
    QTest::newRow("tree in capitals") << "/data/TREE.XML"
                                      << "Editor" << false;
    QTest::newRow("project") << "/data/p.btproj"
                             << "Editor" << false;
    QTest::newRow("flat log") << "/data/run.fbl"
                              << "Log Replay" << true;
    QTest::newRow("trace log in capitals") << "/data/run.BTLOG"
                                           << "Log Replay" << true;
    QTest::newRow("sqll") << "/data/run.sqll"
                          << "Log Replay" << true;
    QTest::newRow("db3 in capitals") << "/data/run.DB3"
                                     << "Log Replay" << true;
    QTest::newRow("last suffix counts") << "/data/run.fbl.xml"
                                        << "Editor" << false;
    QTest::newRow("text") << "/data/notes.txt"
                          << "" << false;
    QTest::newRow("no suffix") << "/data/tree"
                               << "" << false;
    QTest::newRow("suffix of the folder only") << "/data/logs.fbl/tree"
                                               << "" << false;
  }
  void modeForFile() {
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QFETCH(bool, isLog);
    QCOMPARE(ModeForFile(path), mode);
    QCOMPARE(IsLogFile(path), isLog);
  }

  void pantomatPort_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("port");  // 0: refused
    QTest::newRow("lowest") << "1" << 1;
    QTest::newRow("highest") << "65535" << 65535;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("above the range") << "65536" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("word") << "abc" << 0;
    QTest::newRow("hexadecimal") << "0x50" << 0;
    QTest::newRow("empty") << "" << 0;
  }
  void pantomatPort() {
    QFETCH(QString, value);
    QFETCH(int, port);
    const auto parsed = ParsePantomatPort(value);
    QCOMPARE(parsed.has_value(), port != 0);
    if (parsed) QCOMPARE(int(*parsed), port);
  }

  void screenshotDelay_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("delay");
    QTest::newRow("default") << "1500" << 1500;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("word") << "abc" << 0;
    QTest::newRow("negative") << "-5" << 0;
  }
  void screenshotDelay() {
    QFETCH(QString, value);
    QFETCH(int, delay);
    QCOMPARE(ScreenshotDelay(value), delay);
  }

  void splashWanted_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("nothing") << QStringList{} << true;
    QTest::newRow("nosplash") << QStringList{"--nosplash"} << false;
    QTest::newRow("file") << QStringList{"-f", "/data/tree.xml"} << false;
    QTest::newRow("screenshot") << QStringList{"--screenshot", "/tmp/s.png"} << false;
    QTest::newRow("delay alone") << QStringList{"--delay", "10"} << true;
    QTest::newRow("automation") << QStringList{"--pantomat-port", "4000", "--record", "/tmp/r.json"} << true;
  }
  void splashWanted() {
    QFETCH(QStringList, args);
    QFETCH(bool, wanted);
    QCommandLineParser parser;
    AddStartupOptions(parser);
    QVERIFY2(parser.parse(QStringList{"kestrix2"} + args), qPrintable(parser.errorText()));
    QCOMPARE(SplashWanted(parser), wanted);
  }

  // A click hides the splash, which ends the wait at once.
  void clickEndsTheSplash() {
    QSplashScreen splash(QPixmap(":/resources/sprout.png"));
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QTimer::singleShot(50, &splash, [&splash] { QTest::mouseClick(&splash, Qt::LeftButton); });
    QElapsedTimer clock;
    clock.start();
    WaitWhileVisible(splash, 60s);
    QVERIFY(!splash.isVisible());
    QVERIFY(clock.elapsed() < 30000);
  }

  void startupPicturesResolve_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("splash") << ":/resources/sprout.png";
    QTest::newRow("icon") << ":/resources/kestrix2.png";
  }
  void startupPicturesResolve() {
    QFETCH(QString, path);
    QVERIFY(!QPixmap(path).isNull());
  }
};

class ProgramStartTest : public QObject {
  Q_OBJECT
 private slots:
  void screenshotStart() {
    kxtest::Home home;
    const QString shot = home.path() + "/s.png";
    const kxtest::Run run = kxtest::run(home, kxtest::kestrix2(), {"--nosplash", "--screenshot", shot});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QImage(shot).size(), QSize(1600, 800));

    const QStringList expected{
        "[STARTUP] Registering plugins...",
        "[STARTUP] Plugins registered",
        "[STARTUP] Creating MainWindow...",
        "[STARTUP] MainWindow created",
        "[STARTUP] Window shown, entering event loop...",
        "Screenshot saved: \"" + shot + "\"",
    };
    QStringList found;
    for (const QByteArray& line : kxtest::lines(home.log())) {
      const QString text = QString::fromUtf8(line);
      QVERIFY2(!text.contains("[headless]"), qPrintable(text));
      if (!text.startsWith("Info: ")) continue;
      const QString message = text.section(" - ", 1);
      if (expected.contains(message)) found << message;
    }
    QCOMPARE(found, expected);
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("args");  // $T: the home folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // "log", "err" or "out"
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("picture not saved") << QStringList{"--screenshot", "/nonexistent/x.png", "--delay", "0"} << 1
                                       << "log"
                                       << QStringList{
                                              "Critical: * - Failed to save screenshot: \"/nonexistent/x.png\""};
    QTest::newRow("negative delay") << QStringList{"--delay", "-5", "--screenshot", "$T/s.png"} << 0 << "log"
                                    << QStringList{"Info: * - Screenshot saved: \"$T/s.png\""};
    QTest::newRow("delay not a number") << QStringList{"--delay", "abc", "--screenshot", "$T/s.png"} << 0 << "log"
                                        << QStringList{"Info: * - Screenshot saved: \"$T/s.png\""};
    QTest::newRow("help") << QStringList{"--help"} << 0 << "out"
                          << QStringList{"Kestrix 2. The Trellic IDE",
                                         "-f, --file <path>",
                                         "Open file in Editor mode",
                                         "--screenshot <output_path>",
                                         "Capture screenshot and exit",
                                         "--delay <milliseconds>",
                                         "Delay in ms before screenshot (default: 1500)",
                                         "--nosplash",
                                         "Don't show the splash screen",
                                         "--pantomat-port <port>",
                                         "--record <output_file>"};
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << "err"
                                    << QStringList{"Kestrix2: Unknown option 'bogus'."};
    QTest::newRow("missing value") << QStringList{"--screenshot"} << 1 << "err"
                                   << QStringList{"Missing value after '--screenshot'."};
    for (const char* port : {"0", "65536", "abc"})
      QTest::addRow("pantomat port %s", port)
          << QStringList{"--pantomat-port", port, "--screenshot", "$T/s.png", "--delay", "0"} << 0 << "log"
          << QStringList{QString("Warning: * - Invalid Pantomat port: \"%1\"").arg(port)};
    QTest::newRow("pantomat port valid") << QStringList{"--pantomat-port", "65535",   "--screenshot",
                                                        "$T/s.png",        "--delay", "0"}
                                         << 0 << "log"
                                         << QStringList{"Warning: * - Pantomat server not available, port: 65535"};
    QTest::newRow("record") << QStringList{"--record", "$T/rec.json", "--screenshot", "$T/s.png", "--delay", "0"} << 0
                            << "log" << QStringList{"Warning: * - UI event recording not available: \"$T/rec.json\""};
  }
  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QStringList, texts);
    kxtest::Home home;
    args.replaceInStrings("$T", home.path());
    texts.replaceInStrings("$T", home.path());
    const kxtest::Run run = kxtest::run(home, kxtest::kestrix2(), args, 30000);
    QVERIFY2(run.finished, "the program did not end");
    QCOMPARE(run.exitCode, exitCode);
    const QString written = QString::fromUtf8(output == "log" ? home.log() : output == "err" ? run.err : run.out);
    for (const QString& text : texts) {
      // A log line is matched whole, with "*" for its time stamp.
      const bool found = output == "log"
                             ? written.contains(QRegularExpression(
                                   "(^|\\n)" + QRegularExpression::escape(text).replace("\\*", ".+") + "\\n"))
                             : written.contains(text);
      QVERIFY2(found, qPrintable(text + "\nin:\n" + written));
    }
  }
};

KX_TEST(StartupHelpersTest)
KX_TEST(ProgramStartTest)

#include "tst_startup.moc"
