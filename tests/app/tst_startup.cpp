/*
 * Tests how the program starts, from single helper functions up to runs of the real executable.
 * The first class calls the helpers in the test's own process; the second runs the program and
 * judges it by exit code, outputs, log and files; the third does so with the display variables
 * removed. Many tests are table driven: Qt Test calls the method ending in _data for the rows,
 * then runs its partner once for each. Program runs get their own Home, and placeholders such as
 * $T in a row are replaced only when the row runs, because paths and ports are not known earlier.
 */
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSplashScreen>
#include <QTcpServer>
#include <QTimer>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "app/window_fit.h"
#include "kx_file_size_limit.h"
#include "kx_listening_sockets.h"
#include "kx_named_pipe.h"
#include "kx_test.h"
#include "program_runs.h"

using namespace std::chrono_literals;

// These tests start no program, so whatever they change, such as environment variables, is changed
// for the tests after them too and has to be put back.
class StartupHelpersTest : public QObject {
  Q_OBJECT
 private slots:
  // The rows fix that case does not matter and that only the file's last suffix counts:
  // run.fbl.xml is a tree, and the dot in the folder logs.fbl is ignored. An empty mode means that
  // the file is of no known kind.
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
  // Both functions get the same path so that they cannot drift apart: in the rows a path is a log
  // exactly when its mode is "Log Replay".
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
    // Only decimal digits count. A conversion that detects the base itself would read this as 80
    // and accept it.
    QTest::newRow("hexadecimal") << "0x50" << 0;
    QTest::newRow("empty") << "" << 0;
  }
  // Port 0 can mark a refusal in the table because 0 itself is refused. For "65536" the result
  // must hold no value; for "65535" it must hold one, and only then is it read.
  void pantomatPort() {
    QFETCH(QString, value);
    QFETCH(int, port);
    const auto parsed = ParsePantomatPort(value);
    QCOMPARE(parsed.has_value(), port != 0);
    if (parsed) QCOMPARE(int(*parsed), port);
  }

  // Unlike a port, a bad delay is not refused: "abc" and "-5" both become 0, so the caller gets a
  // usable number and needs no error path.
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

  // A file, with or without its option, or a screenshot turns the splash off just as --nosplash
  // does. A delay without a screenshot and the automation options leave it on.
  void splashWanted_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("nothing") << QStringList{} << true;
    QTest::newRow("nosplash") << QStringList{"--nosplash"} << false;
    QTest::newRow("file") << QStringList{"-f", "/data/tree.xml"} << false;
    QTest::newRow("file without the option") << QStringList{"/data/tree.xml"} << false;
    QTest::newRow("screenshot") << QStringList{"--screenshot", "/tmp/s.png"} << false;
    QTest::newRow("delay alone") << QStringList{"--delay", "10"} << true;
    QTest::newRow("automation") << QStringList{"--pantomat-port", "4000", "--record", "/tmp/r.json"} << true;
  }
  void splashWanted() {
    QFETCH(QStringList, args);
    QFETCH(bool, wanted);
    QCommandLineParser parser;
    AddStartupOptions(parser);
    // parse() skips the first entry as the program's name, so one is put in front of the row's
    // arguments. It also reports an error by returning false, where process() would end the test
    // program.
    QVERIFY2(parser.parse(QStringList{"kestrix2"} + args), qPrintable(parser.errorText()));
    QCOMPARE(SplashWanted(parser), wanted);
  }

  void startupFile_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");   // relative to the working folder when not absolute
    QTest::addColumn<QString>("error");  // empty: none
    QTest::newRow("none") << QStringList{"--nosplash"} << "" << "";
    QTest::newRow("option, absolute") << QStringList{"--file", "/data/tree.xml"} << "/data/tree.xml" << "";
    QTest::newRow("option, relative") << QStringList{"-f", "real/x.xml"} << "real/x.xml" << "";
    QTest::newRow("option, dotted") << QStringList{"-f", "./real/../x.xml"} << "x.xml" << "";
    QTest::newRow("alone, absolute") << QStringList{"/data/p.btproj"} << "/data/p.btproj" << "";
    QTest::newRow("alone, relative, among options")
        << QStringList{"--nosplash", "real/x.xml", "--delay", "0"} << "real/x.xml" << "";
    QTest::newRow("two files") << QStringList{"a.xml", "b.xml"} << ""
                               << "Unexpected argument 'b.xml': give one file, alone or after --file.";
    QTest::newRow("option and a file") << QStringList{"--file", "a.xml", "b.xml"} << ""
                                       << "Unexpected argument 'b.xml': give one file, alone or after --file.";
  }
  // StartupFile returns either a path or an error text. A row with an error ends after comparing
  // that text; the path is read only when there is one.
  void startupFile() {
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    QFETCH(QString, error);
    QCommandLineParser parser;
    AddStartupOptions(parser);
    QVERIFY2(parser.parse(QStringList{"kestrix2"} + args), qPrintable(parser.errorText()));
    const auto file = StartupFile(parser);
    QCOMPARE(file.has_value(), error.isEmpty());
    if (!file) {
      QCOMPARE(QString::fromStdString(file.error()), error);
      return;
    }
    // The working folder is known only at run time, so a relative path from the row is made
    // absolute here: "x.xml" becomes the current folder plus "/x.xml". An empty path is kept
    // apart, because resolving it would give the folder itself instead of "no file".
    QCOMPARE(*file, path.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(path)));
  }

  // The rows fix which setting wins. A platform argument beats QT_QPA_PLATFORM: "xcb" with
  // --platform minimal needs no display, while "offscreen" with -platform xcb does. A plugin's
  // options after the colon do not change the answer, and a Wayland display does not help when xcb
  // is asked for.
  void displayMissing_data() {
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; empty: unset
    QTest::addColumn<QString>("display");   // DISPLAY
    QTest::addColumn<QString>("wayland");   // WAYLAND_DISPLAY
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("missing");
    QTest::newRow("nothing") << "" << "" << "" << QStringList{} << true;
    QTest::newRow("X display") << "" << ":1" << "" << QStringList{} << false;
    QTest::newRow("Wayland display") << "" << "" << "wayland-0" << QStringList{} << false;
    QTest::newRow("offscreen") << "offscreen" << "" << "" << QStringList{} << false;
    QTest::newRow("xcb without X") << "xcb" << "" << "wayland-0" << QStringList{} << true;
    QTest::newRow("xcb with options") << "xcb:nomitshm" << "" << "" << QStringList{} << true;
    QTest::newRow("xcb with X") << "xcb" << ":0" << "" << QStringList{} << false;
    QTest::newRow("platform argument") << "" << "" << "" << QStringList{"-platform", "offscreen"} << false;
    QTest::newRow("platform argument, two dashes") << "xcb" << "" << "" << QStringList{"--platform", "minimal"} << false;
    QTest::newRow("xcb argument") << "offscreen" << "" << "" << QStringList{"-platform", "xcb"} << true;
    QTest::newRow("display argument") << "" << "" << "" << QStringList{"-display", ":3"} << false;
    // A semicolon separates platforms that Qt tries in turn, so a list naming one that needs no X
    // server can still start.
    QTest::newRow("a list with another platform") << "xcb;offscreen" << "" << "" << QStringList{} << false;
  }
  void displayMissing() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QStringList, args);
    QFETCH(bool, missing);
    const std::pair<const char*, QString> values[] = {
        {"QT_QPA_PLATFORM", platform}, {"DISPLAY", display}, {"WAYLAND_DISPLAY", wayland}};
    // The optional keeps "not set" apart from "set but empty", so the loop after the call can put
    // back exactly what was there.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
    for (const auto& [name, value] : values) {
      saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
      // An empty column means that the variable is removed, not set to an empty text.
      if (value.isEmpty())
        qunsetenv(name);
      else
        qputenv(name, value.toUtf8());
    }
    // The result is only stored here and compared after the variables are restored. QCOMPARE
    // returns from the method when it fails, so comparing earlier would leave the changed
    // environment to the following tests.
    const bool found = DisplayMissing(QStringList{"kestrix2"} + args);
    for (const auto& [name, value] : saved) {
      if (value)
        qputenv(name, *value);
      else
        qunsetenv(name);
    }
    QCOMPARE(found, missing);
  }

  // The frame of the window at start: the wanted size where the area has room for it with the
  // frame, each side cut to the room where not, centred on the area.
  void startFrame_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("expected");
    const QMargins none;
    // Left, top, right and bottom border of a window manager's frame. They add 8 across and 32
    // down, so 1600 x 800 takes 1608 x 832 outside; on a 1920 x 1080 screen the corner is then at
    // (1920 - 1608) / 2 = 156 and (1080 - 832) / 2 = 124.
    const QMargins framed(4, 28, 4, 4);
    QTest::newRow("large screen: as it always was")
        << QRect(0, 0, 1920, 1080) << none << QSize() << QRect(160, 140, 1600, 800);
    QTest::newRow("large screen, framed") << QRect(0, 0, 1920, 1080) << framed << QSize() << QRect(156, 124, 1608, 832);
    QTest::newRow("exactly the wanted size") << QRect(0, 0, 1600, 800) << none << QSize() << QRect(0, 0, 1600, 800);
    // The corner follows the integer steps of QRect::moveCenter, not a plain halving of the spare
    // room. Across, the area's centre is 1602 / 2 = 801 and the window begins 1599 / 2 = 799
    // before it, at 2; down, it is 402 - 399 = 3. Halving would give 1 and 2.
    QTest::newRow("odd room, centred as always") << QRect(0, 0, 1603, 805) << none << QSize() << QRect(2, 3, 1600, 800);
    QTest::newRow("laptop") << QRect(0, 0, 1366, 768) << none << QSize() << QRect(0, 0, 1366, 768);
    QTest::newRow("laptop with a panel above, framed")
        << QRect(0, 27, 1366, 741) << framed << QSize() << QRect(0, 27, 1366, 741);
    QTest::newRow("125 %: only the width is cut")
        << QRect(0, 0, 1536, 864) << none << QSize() << QRect(0, 32, 1536, 800);
    QTest::newRow("150 %") << QRect(0, 0, 1280, 720) << none << QSize() << QRect(0, 0, 1280, 720);
    // 820 has room for the window's 800 but not for the 832 it takes with its frame, so the height
    // is cut to 820. The width fits and stays at 1608, centred at 156.
    QTest::newRow("frame alone too tall for the wanted size")
        << QRect(0, 0, 1920, 820) << framed << QSize() << QRect(156, 0, 1608, 820);
    QTest::newRow("second screen to the right")
        << QRect(1920, 0, 1366, 768) << framed << QSize() << QRect(1920, 0, 1366, 768);
    QTest::newRow("cut, never below the least size")
        << QRect(0, 0, 1280, 720) << none << QSize(1000, 700) << QRect(0, 0, 1280, 720);
    // The least size counts without the frame: 1000 x 700 becomes 1008 x 732, larger than the area
    // both ways. The corner then stays at the area's own, because centring would push the title
    // bar above the screen.
    QTest::newRow("least size larger: top-left corner in reach")
        << QRect(100, 50, 800, 600) << framed << QSize(1000, 700) << QRect(100, 50, 1008, 732);
    // The two directions are settled separately: across, the least width overflows and starts at
    // the left edge; down, 800 fits and is centred at (1080 - 800) / 2 = 140.
    QTest::newRow("least size wider only")
        << QRect(0, 0, 800, 1080) << none << QSize(1000, 700) << QRect(0, 140, 1000, 800);
  }
  void startFrame() {
    QFETCH(QRect, area);
    QFETCH(QMargins, frame);
    QFETCH(QSize, minimum);
    QFETCH(QRect, expected);
    QCOMPARE(StartFrame(area, QSize(1600, 800), frame, minimum), expected);
  }

  // A window's frame fitted into a screen's free area: a side longer than the area is cut to it
  // (never below the least size), a frame past an edge is moved in, one that fits stays as it is.
  void fitFrame_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("outer");
    QTest::addColumn<QSize>("least");
    QTest::addColumn<QRect>("expected");
    const QRect laptop(0, 0, 1366, 768);
    // 900 x 1000 inside a window manager's frame, as remembered on a 1600 x 1200 screen.
    const QRect remembered(350, 100, 902, 1021);
    QTest::newRow("fits: stays as remembered")
        << laptop << QRect(300, 80, 700, 500) << QSize() << QRect(300, 80, 700, 500);
    QTest::newRow("exactly the area below a panel")
        << QRect(0, 27, 1366, 741) << QRect(0, 27, 1366, 741) << QSize() << QRect(0, 27, 1366, 741);
    // The height is cut from 1021 to 768, which leaves 0 as the only top that fits. Across, 350 +
    // 902 = 1252 is still inside 1366, so the left edge stays.
    QTest::newRow("taller than the area: cut and moved up")
        << laptop << remembered << QSize() << QRect(350, 0, 902, 768);
    QTest::newRow("larger both ways") << QRect(0, 0, 800, 600) << remembered << QSize() << QRect(0, 0, 800, 600);
    QTest::newRow("default size a little too large")
        << QRect(0, 0, 960, 540) << QRect(-4, 3, 969, 557) << QSize(240, 182) << QRect(0, 0, 960, 540);
    // The right edge is at 1000 + 500 = 1500, 134 past 1366, so the frame moves left by 134 to 866
    // and keeps its size.
    QTest::newRow("past the right edge: moved in whole")
        << laptop << QRect(1000, 100, 500, 400) << QSize() << QRect(866, 100, 500, 400);
    QTest::newRow("past the left and top edges, a panel above")
        << QRect(0, 27, 1366, 741) << QRect(-50, 0, 400, 300) << QSize() << QRect(0, 27, 400, 300);
    QTest::newRow("second screen to the right")
        << QRect(1920, 0, 1366, 768) << QRect(2200, 100, 902, 1021) << QSize() << QRect(2200, 0, 902, 768);
    // An area left of the main screen has negative coordinates, and its right edge is at 0.
    // Across, -600 + 500 = -100 fits; down, 300 + 600 is 132 past 768, so the top goes to 168.
    QTest::newRow("second screen to the left, past its bottom")
        << QRect(-1366, 0, 1366, 768) << QRect(-600, 300, 500, 600) << QSize() << QRect(-600, 168, 500, 600);
    // The least size is compared with the whole frame here, so the result is exactly 1000 x 700.
    // StartFrame differs: it adds the frame to its minimum.
    QTest::newRow("least size larger: top-left corner in the area")
        << QRect(100, 50, 800, 600) << QRect(300, 200, 1200, 900) << QSize(1000, 700) << QRect(100, 50, 1000, 700);
    QTest::newRow("least size wider only")
        << QRect(0, 0, 800, 1080) << QRect(200, 300, 1200, 500) << QSize(1000, 0) << QRect(0, 300, 1000, 500);
  }
  void fitFrame() {
    QFETCH(QRect, area);
    QFETCH(QRect, outer);
    QFETCH(QSize, least);
    QFETCH(QRect, expected);
    QCOMPARE(FitFrame(area, outer, least), expected);
  }

  // A window's frame after its screen's free area changed (a panel came or went): only what the
  // change put out of reach is corrected, and what the user did with the other sides stays.
  void afterAreaChange_data() {
    QTest::addColumn<QRect>("before");
    QTest::addColumn<QRect>("after");
    QTest::addColumn<QRect>("outer");
    QTest::addColumn<QRect>("expected");
    const QRect screen(0, 0, 1920, 1080);
    const QRect bottomPanel(0, 0, 1920, 1020);
    const QRect rightPanel(0, 0, 1860, 1080);
    // Dragged 782 pixels past the right edge.
    const QRect pastRight(1400, 350, 1302, 725);
    // The window's bottom is at 350 + 725 = 1075, 55 below the new edge at 1020, so the top goes
    // to 295. The 782 pixels past the right edge were there before the panel came, so the left
    // edge stays.
    QTest::newRow("bottom panel under a window past the right edge: moved up only")
        << screen << bottomPanel << pastRight << QRect(1400, 295, 1302, 725);
    // Continues from the row before: its result is the window here, and the bottom panel is
    // already part of the area. The right edge of the area goes from 1920 to 1860, so the window
    // moves left by those 60 pixels.
    QTest::newRow("then a right panel: moved left by the part it covers")
        << bottomPanel << QRect(0, 0, 1860, 1020) << QRect(1400, 295, 1302, 725) << QRect(1340, 295, 1302, 725);
    QTest::newRow("right panel under a window past the right edge")
        << screen << rightPanel << pastRight << QRect(1340, 350, 1302, 725);
    // A larger area puts nothing out of reach, so the window does not move, although it still
    // reaches past the right edge.
    QTest::newRow("the panel goes: nothing moves") << bottomPanel << screen << pastRight << pastRight;
    QTest::newRow("clear of the panel: stays") << screen << bottomPanel << QRect(100, 100, 500, 400)
                                               << QRect(100, 100, 500, 400);
    // A window that was whole moves just far enough to be whole again: its bottom at 1070 is 50
    // below 1020, so it goes up by 50, not by the panel's 60.
    QTest::newRow("whole: moved up by what the panel covers")
        << screen << bottomPanel << QRect(300, 700, 800, 370) << QRect(300, 650, 800, 370);
    QTest::newRow("whole and as tall as the screen: cut")
        << screen << bottomPanel << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1020);
    // This window already reached past the bottom, to 1300, so it is not made whole. It moves up
    // by the 60 pixels that the panel takes, and as much of it stays visible as before.
    QTest::newRow("past the bottom edge: moved up by the part covered")
        << screen << bottomPanel << QRect(200, 800, 600, 500) << QRect(200, 740, 600, 500);
    // Moving up by 60 would put the title bar at -60, out of the user's reach, so the window
    // stays. Its height is not cut either, since it was taller than the screen before the panel
    // came.
    QTest::newRow("past the bottom edge, title bar at the top: stays in reach")
        << screen << bottomPanel << QRect(200, 0, 600, 1300) << QRect(200, 0, 600, 1300);
    // The left edge was inside the old area at 20 and is moved only to the new edge at 50. The
    // part past the right edge grows by those 30 pixels, and the width is kept.
    QTest::newRow("left panel under a window past the right edge")
        << screen << QRect(50, 0, 1870, 1080) << QRect(20, 100, 2400, 600) << QRect(50, 100, 2400, 600);
    QTest::newRow("top panel, title bar above the top edge: moved down by the part covered")
        << screen << QRect(0, 30, 1920, 1050) << QRect(300, -100, 800, 500) << QRect(300, -70, 800, 500);
    // The window begins at 2000, beyond this screen's right edge at 1920. A change of an area it
    // does not touch must leave it alone.
    QTest::newRow("on the screen to the right: stays")
        << screen << bottomPanel << QRect(2000, 700, 800, 500) << QRect(2000, 700, 800, 500);
    // The area's left edge moves from 1920 to 1968. The window was already past it, so it moves by
    // the same 48 pixels, from 1700 to 1748, and is not brought in whole.
    QTest::newRow("second screen, left panel under a window past its left edge")
        << QRect(1920, 0, 1366, 768) << QRect(1968, 0, 1318, 768) << QRect(1700, 200, 600, 400)
        << QRect(1748, 200, 600, 400);
  }
  void afterAreaChange() {
    QFETCH(QRect, before);
    QFETCH(QRect, after);
    QFETCH(QRect, outer);
    QFETCH(QRect, expected);
    QCOMPARE(AfterAreaChange(before, after, outer), expected);
  }

  // No one sees the placeholder screen of a headless run (800 x 600 here): a dialog keeps the
  // size it remembers, as every run before did.
  void headlessDialogKeepsItsSize() {
    QWidget earlier;
    earlier.setGeometry(350, 100, 900, 1000);
    // Called before the dialog exists, so that it has its chance to act when the dialog is shown.
    // A frame of 900 x 1000 does not fit 800 x 600; the unchanged geometry at the end shows that
    // nothing was cut or moved.
    KeepWindowsOnScreen();
    QDialog dialog;
    dialog.restoreGeometry(earlier.saveGeometry());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.geometry(), QRect(350, 100, 900, 1000));
  }

  // A click hides the splash, which ends the wait at once.
  void clickEndsTheSplash() {
    QSplashScreen splash(QPixmap(":/resources/sprout.png"));
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // The click comes from a timer and so arrives only if WaitWhileVisible keeps handling events.
    // The limit of 30 seconds lies far from both the 50 ms of the click and the full 60 s wait: a
    // slow machine passes, a wait that runs out fails.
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
  // QPixmap reports a wrong resource path or an unreadable picture only by being null, so a
  // renamed resource would otherwise show up merely as an empty splash or icon.
  void startupPicturesResolve() {
    QFETCH(QString, path);
    QVERIFY(!QPixmap(path).isNull());
  }
};

// Runs the real program from outside. Nobody is there to close its window, so the runs that open
// one pass --screenshot, which makes the program take a picture and end by itself.
class ProgramStartTest : public QObject {
  Q_OBJECT
 private slots:
  // Where no one sees the screen the window is 1600 x 800 whatever the placeholder screen's size:
  // the suite's own 1920 x 1080, Qt's 800 x 600 of either platform.
  void screenshotStart_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("the suite's screen") << "";
    QTest::newRow("Qt's own offscreen screen") << "offscreen";
    QTest::newRow("minimal platform") << "minimal";
  }
  void screenshotStart() {
    QFETCH(QString, platform);
    kxtest::Home home;
    home.platform = platform;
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
    // Collects only the messages named in expected, in the order logged. One comparison then shows
    // that all came, once each and in this order; other log lines between them do not matter.
    QStringList found;
    for (const QByteArray& line : kxtest::lines(home.log())) {
      const QString text = QString::fromUtf8(line);
      QVERIFY2(!text.contains("[headless]"), qPrintable(text));
      if (!text.startsWith("Info: ")) continue;
      // Takes everything after the first " - ", which drops the level and the time stamp but keeps
      // a message whole even if it has " - " in it.
      const QString message = text.section(" - ", 1);
      if (expected.contains(message)) found << message;
    }
    QCOMPARE(found, expected);
  }

  // A screenshot the disk cannot take whole (the program under a file-size limit) keeps the
  // earlier picture, says why and ends with 1.
  void screenshotOnFullDisk() {
    kxtest::Home home;
    const QString shot = home.path() + "/s.png";
    QFile earlier(shot);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier picture");
    earlier.close();
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setWorkingDirectory(home.path());
    // The limit is in bytes and counts for each file the program writes. "earlier picture" has 15
    // and fits, while a PNG needs more than 16 for its signature and header alone, so the new
    // picture must fail. It is set before start() so that the program runs under it from its first
    // write.
    kxtest::limitFileSize(program, 16);
    program.start(kxtest::kestrix2(), {"--nosplash", "--screenshot", shot, "--delay", "0"});
    const kxtest::Run run = kxtest::finish(program);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    // The log file is held to the limit too; its lines go to the standard error as well.
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(" - Failed to save screenshot: \"" + shot + "\"\n"), qPrintable(err));
    // EFBIG is the system's error for a write past the file-size limit. Its text is taken from the
    // system here, because the wording is not fixed.
    QVERIFY2(err.contains(" - Screenshot error: \"" + qt_error_string(EFBIG) + "\"\n"), qPrintable(err));
    QVERIFY(!err.contains("Screenshot saved"));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier picture"));
  }

  // The settings an earlier run saved stay whole when the program's own saves cannot be written
  // (the program under a file-size limit just above the old file, as on a disk that fills): the
  // save of the opened file's place among the recent files is cancelled, the reason logged, and
  // the program goes on to its screenshot and its end.
  void settingsOnFullDisk() {
    kxtest::Home home;
    QVERIFY(QDir().mkpath(QFileInfo(home.iniPath()).path()));
    {
      // The inner block matters: QSettings writes its changes at the latest when it is destroyed,
      // so the file is complete before its bytes are read into old and its size sets the limit.
      QSettings earlier(home.iniPath(), QSettings::IniFormat);
      QStringList recent;  // one short of the most the list holds, so the opened file makes it longer
      for (int i = 0; i < 9; ++i) recent << home.path() + QString("/trees/tree_%1.xml").arg(i);
      earlier.setValue("Editor.recentlyLoadedDatafile", recent);
      earlier.setValue("Settings::node_editor_theme", "light");
      earlier.setValue("Settings::user_custom_style", QString("{\"theme\": \"%1\"}").arg(QString(2000, 'c')));
    }
    const QByteArray old = home.ini();
    QVERIFY(old.size() > 1000);
    const QString tree = home.path() + "/opened.xml";
    QVERIFY(QFile::copy(kxtest::binDir() + "/samples_v4/05_several_trees.xml", tree));
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setWorkingDirectory(home.path());
    // The old content would still fit with these 16 bytes to spare, but the recent files gain the
    // home path plus "/opened.xml", which is more than that. So it is the program's own save that
    // fails, not the reading of the old settings.
    kxtest::limitFileSize(program, rlim_t(old.size() + 16));
    program.start(kxtest::kestrix2(),
                  {"--nosplash", "--file", tree, "--screenshot", home.path() + "/s.png", "--delay", "0"});
    const kxtest::Run run = kxtest::finish(program);
    QVERIFY(run.finished);
    // Writing past the limit raises SIGXFSZ, which by default kills a process, so a normal end is
    // checked. The exit code is left open, as the screenshot is written under the same limit and
    // can fail as well.
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(home.ini(), old);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(" - Settings not saved: \"" + home.iniPath() + "\" \"" + qt_error_string(EFBIG) + "\"\n"),
             qPrintable(err));
    QVERIFY2(err.contains("[STARTUP] Window shown"), qPrintable(err));
  }

  // Something at the settings file's place that is no file: the program starts on its defaults and
  // ends, says once why it reads no settings, and leaves the thing there alone; its saves (the
  // opened file among the recent files) are refused with the same reason.
  void namedPipeAtSettingsFile_data() {
    QTest::addColumn<QString>("pipeAt");  // $C: the settings folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("the program's file") << "$C/VelmoraRobotics/Kestrix2.ini"
                                        << "not a regular file";
    // QSettings also reads the organisation's file as a fallback for the program's own. The reason
    // then names that file, because the "not saved" line itself names the program's file, which is
    // not the one at fault.
    QTest::newRow("the organisation's file beside it")
        << "$C/VelmoraRobotics.ini" << "$C/VelmoraRobotics.ini is not a regular file";
  }
  void namedPipeAtSettingsFile() {
    QFETCH(QString, pipeAt);
    QFETCH(QString, reason);
    kxtest::Home home;
    const QString config = home.path() + "/.config";
    pipeAt.replace("$C", config);
    reason.replace("$C", config);
    QVERIFY(QDir().mkpath(config + "/VelmoraRobotics"));
    // Opening a named pipe for reading blocks until someone opens it for writing, and nobody does
    // here. A program that opened it would hang, which the time limit of the run turns into a
    // failure.
    const kxtest::NamedPipe pipe(pipeAt);
    QVERIFY(pipe.created());
    const QString tree = home.path() + "/opened.xml";
    QVERIFY(QFile::copy(kxtest::binDir() + "/samples_v4/05_several_trees.xml", tree));
    const kxtest::Run run = kxtest::run(
        home, kxtest::kestrix2(), {"--nosplash", "--file", tree, "--screenshot", home.path() + "/s.png", "--delay", "0"},
        kxtest::kStateWaitMs);
    QVERIFY2(run.finished, "the program did not end");
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFileInfo(pipeAt).exists() && !QFileInfo(pipeAt).isFile());  // still the pipe
    // QDir lists a pipe only with the System filter. The exact list also shows that the refused
    // saves left no temporary or lock file behind. In the second row the pipe lies one level up,
    // so this folder must be empty.
    QCOMPARE(QDir(config + "/VelmoraRobotics").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             pipeAt.endsWith("Kestrix2.ini") ? QStringList{"Kestrix2.ini"} : QStringList());
    const QStringList log = QString::fromUtf8(home.log()).split(u'\n');
    const QStringList notRead = log.filter("Settings file not read");
    // The settings may be opened many times in one run, but the user is to be told only once.
    QCOMPARE(notRead.size(), 1);
    QVERIFY2(notRead[0].endsWith(
                 " - Settings file not read, settings are not saved until the program ends: \"" + pipeAt +
                 "\" \"not a regular file\""),
             qPrintable(notRead[0]));
    // There must be at least one refused save, since otherwise the loop below would check nothing.
    // How many there are is left open, but all of them must give the same reason.
    const QStringList notSaved = log.filter("Settings not saved");
    QVERIFY2(!notSaved.isEmpty(), qPrintable(log.join(u'\n')));
    for (const QString& line : notSaved)
      QVERIFY2(line.endsWith(" - Settings not saved: \"" + home.iniPath() + "\" \"" + reason + "\""),
               qPrintable(line));
  }

  // In log texts "*" matches the time stamp. The rows also fix which mistakes end the program:
  // arguments it cannot parse, a second file or a picture it cannot save give 1, while a bad delay
  // or port is replaced or reported and the run still ends with 0.
  void commandLine_data() {
    QTest::addColumn<QStringList>("args");  // $T: the home folder; $P: a free port; $H: a port held by another socket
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
                                         "--record <output_file>",
                                         "[options] [file]",
                                         "File to open, as with --file"};
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << "err"
                                    << QStringList{"Kestrix2: Unknown option 'bogus'."};
    QTest::newRow("missing value") << QStringList{"--screenshot"} << 1 << "err"
                                   << QStringList{"Missing value after '--screenshot'."};
    for (const char* port : {"0", "65536", "abc"})
      QTest::addRow("pantomat port %s", port)
          << QStringList{"--pantomat-port", port, "--screenshot", "$T/s.png", "--delay", "0"} << 0 << "log"
          << QStringList{QString("Warning: * - Invalid Pantomat port: \"%1\"").arg(port)};
    QTest::newRow("pantomat port valid")
        << QStringList{"--pantomat-port", "$P", "--screenshot", "$T/s.png", "--delay", "0"} << 0 << "log"
        << QStringList{"Info: * - Pantomat server started on port $P"};
    // Someone else holds the port: the program says so and runs on without automation.
    QTest::newRow("pantomat port taken")
        << QStringList{"--pantomat-port", "$H", "--screenshot", "$T/s.png", "--delay", "0"} << 0 << "log"
        << QStringList{"Warning: * - Failed to start server on port $H: The bound address is already in use",
                       "Info: * - Screenshot saved: \"$T/s.png\""};
    // Nobody touched the window: the recorder says where it would have written, and writes nothing.
    QTest::newRow("record") << QStringList{"--record", "$T/rec.json", "--screenshot", "$T/s.png", "--delay", "0"} << 0
                            << "log"
                            << QStringList{"Info: * - [UIEventRecorder] Recording UI events to: \"$T/rec.json\"",
                                           "Info: * - [UIEventRecorder] No actions recorded, skipping save"};
    QTest::newRow("two files") << QStringList{"a.xml", "b.xml"} << 1 << "err"
                               << QStringList{"Kestrix2: Unexpected argument 'b.xml': give one file, alone or after "
                                              "--file.\n"};
    QTest::newRow("option and a file") << QStringList{"--file", "a.xml", "--nosplash", "b.xml"} << 1 << "err"
                                       << QStringList{"Kestrix2: Unexpected argument 'b.xml'"};
  }
  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QStringList, texts);
    // Listens until the method ends, so the port put in for $H is really taken while the program
    // runs. Port 0 lets the system choose a free one.
    QTcpServer held;
    QVERIFY(held.listen(QHostAddress::LocalHost, 0));
    // Another process of a parallel run can take the free port before the program binds it: the
    // row then runs again on another one.
    const QStringList rowArgs = args;
    // Each attempt fills the placeholders in args and texts with new values, so the rows'
    // originals are kept to start from again.
    const QStringList rowTexts = texts;
    std::optional<kxtest::Home> home;
    kxtest::Run run;
    for (int attempt = 0; attempt < 5; ++attempt) {
      const QString freePort = QString::number(kxtest::freeLoopbackPort());
      // Destroys the home of the attempt before and makes a new one, so the log read afterwards
      // holds only the lines of the latest run.
      home.emplace();
      args = rowArgs;
      texts = rowTexts;
      for (QStringList* list : {&args, &texts}) {
        list->replaceInStrings("$T", home->path());
        list->replaceInStrings("$P", freePort);
        list->replaceInStrings("$H", QString::number(held.serverPort()));
      }
      run = kxtest::run(*home, kxtest::kestrix2(), args);
      // Only a row that uses $P can lose its port to another process, and only that failure,
      // logged for this very port, calls for another attempt. Everything else, including a row
      // that expects the failure on $H, is judged after its first run.
      if (!rowArgs.contains("$P") || !home->log().contains("Failed to start server on port " + freePort.toUtf8() + ":"))
        break;
    }
    QVERIFY2(run.finished, "the program did not end");
    QCOMPARE(run.exitCode, exitCode);
    const QString written = QString::fromUtf8(output == "log" ? home->log() : output == "err" ? run.err : run.out);
    // escape() makes brackets, quotes and dots literal and turns "*" into "\\*", which is then
    // replaced by ".+". A dot does not match a line break, so the time stamp cannot swallow other
    // lines. Texts for the other two outputs may stand anywhere in them.
    for (const QString& text : texts) {
      // A log line is matched whole, with "*" for its time stamp.
      const bool found = output == "log"
                             ? written.contains(QRegularExpression(
                                   "(^|\\n)" + QRegularExpression::escape(text).replace("\\*", ".+") + "\\n"))
                             : written.contains(text);
      QVERIFY2(found, qPrintable(text + "\nin:\n" + written));
    }
  }

  // A start-up file that is no regular file is refused at once with the reason: /dev/zero would be
  // read without end, and opening a named pipe would block before the window appears.
  void fileThatIsNoRegularFile_data() {
    QTest::addColumn<QString>("file");  // $T: the home folder
    QTest::newRow("device") << "/dev/zero";
    QTest::newRow("named pipe") << "$T/pipe.xml";
  }
  void fileThatIsNoRegularFile() {
    QFETCH(QString, file);
    kxtest::Home home;
    file.replace("$T", home.path());
    // The pipe is made for both rows, but only the second one opens it. It has to exist before the
    // program starts, or the file would merely be missing and the reason another one.
    const kxtest::NamedPipe pipe(home.path() + "/pipe.xml");
    QVERIFY(pipe.created());
    const QString shot = home.path() + "/s.png";
    const kxtest::Run run =
        kxtest::run(home, kxtest::kestrix2(), {"--nosplash", "--file", file, "--screenshot", shot});
    QVERIFY2(run.finished, "the program did not end");
    // A refused file is not a failed start: the window still opens, the screenshot is taken, and
    // only the log tells of the file.
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QImage(shot).isNull());
    const QString log = QString::fromUtf8(home.log());
    QVERIFY2(log.contains("[headless] \"Error opening the file\" : \"not a regular file\"\n"), qPrintable(log));
    QVERIFY2(log.contains("Failed to open file: \"" + file + "\""), qPrintable(log));
  }
};

namespace {

// An X display number no server answers on this machine: neither its socket nor its lock file is
// there.
QString displayWithoutServer() {
  // Tries the high numbers 987 to 1099, which real sessions hardly use. A lock file alone also
  // rules a number out, as a server may be starting or have left it behind. For 987 the answer is
  // ":987".
  for (int number = 987; number < 1100; ++number) {
    const QString n = QString::number(number);
    if (!QFileInfo::exists("/tmp/.X11-unix/X" + n) && !QFileInfo::exists("/tmp/.X" + n + "-lock")) return ":" + n;
  }
  // Empty when all the numbers are taken; the caller checks this, because an empty DISPLAY would
  // test a missing display instead of one that cannot be opened.
  return {};
}

}  // namespace

// Started where no display can be reached, as from a remote shell or a CI job, or where the
// display named cannot be opened: no X server there, or a stale DISPLAY of a remote shell whose
// forwarding is gone.
class ProgramWithoutDisplayTest : public QObject {
  Q_OBJECT
 private slots:
  void answers_data() {
    QTest::addColumn<QString>("display");  // DISPLAY; $X: a display without a server, $T: one over TCP
    QTest::addColumn<QString>("wayland");  // WAYLAND_DISPLAY
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");  // texts expected on standard output
    QTest::addColumn<QString>("problem");  // what the line on standard error says first
    const QString missing = "No display found.";
    // $D is filled in by answers() with the display that the program was really told to use.
    const QString notOpened = "Cannot open display \"$D\".";
    QTest::newRow("plain start") << ""
                                 << "" << QStringList{} << 1 << QStringList{} << missing;
    QTest::newRow("with a file") << ""
                                 << "" << QStringList{"--nosplash", "--file", "t.xml"} << 1 << QStringList{} << missing;
    QTest::newRow("xcb asked for") << ""
                                   << "" << QStringList{"-platform", "xcb"} << 1 << QStringList{} << missing;
    // Help must work without a display, so it ends with 0 and writes to standard output; the empty
    // problem goes with a standard error that has to stay empty.
    QTest::newRow("help") << ""
                          << "" << QStringList{"--help"} << 0
                          << QStringList{"Usage: " + kxtest::kestrix2() + " [options] [file]",
                                         "Kestrix 2. The Trellic IDE", "-f, --file <path>", "Open file in Editor mode",
                                         "--screenshot <output_path>"}
                          << "";
    QTest::newRow("short help") << ""
                                << "" << QStringList{"-h"} << 0 << QStringList{"-f, --file <path>"} << "";
    QTest::newRow("no X server at the display") << "$X"
                                                << "" << QStringList{} << 1 << QStringList{} << notOpened;
    QTest::newRow("no X server, xcb asked for")
        << "$X"
        << "" << QStringList{"--nosplash", "-platform", "xcb"} << 1 << QStringList{} << notOpened;
    QTest::newRow("stale display of a remote shell") << "$T"
                                                     << "" << QStringList{} << 1 << QStringList{} << notOpened;
    QTest::newRow("display argument without X server")
        << ""
        << "" << QStringList{"-display", "$X"} << 1 << QStringList{} << notOpened;
    QTest::newRow("help, display not opened")
        << "$X"
        << "" << QStringList{"--help"} << 0 << QStringList{"-f, --file <path>"} << "";
    // Outside a Wayland session Qt opens X all the same.
    QTest::newRow("no X server, a Wayland display named")
        << "$X"
        << "wayland-9" << QStringList{} << 1 << QStringList{} << notOpened;
  }
  void answers() {
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, problem);
    const QString noServer = displayWithoutServer();
    QVERIFY(!noServer.isEmpty());
    // Nothing listens at a port just found free: X over TCP takes display n at port 6000 + n.
    const int port = kxtest::freeLoopbackPort();
    QVERIFY(port > 6000);
    const QString overTcp = "127.0.0.1:" + QString::number(port - 6000);
    for (QString* text : {&display, &problem}) text->replace("$X", noServer).replace("$T", overTcp);
    args.replaceInStrings("$X", noServer);
    // A -display argument goes before the DISPLAY variable, so the message must name the
    // argument's display. This comes after the other replacements, so that $D receives the final
    // text and not "$X" or "$T".
    problem.replace("$D", args.contains("-display") ? noServer : display);
    kxtest::Home home;
    QProcessEnvironment env = home.environment();
    // Whatever the suite or the user's session set would give the program a platform or a display
    // after all. Everything is removed first, and then only what the row names is put back.
    for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) env.remove(var);
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    if (!wayland.isEmpty()) env.insert("WAYLAND_DISPLAY", wayland);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.start(kxtest::kestrix2(), args);
    const kxtest::Run run = kxtest::finish(process);
    QVERIFY2(run.finished, "the program did not end");
    // Qt aborts the process when it cannot load a platform plugin. A normal end without a crash
    // log shows that the program found the problem itself and left in order.
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!QFile::exists(home.crashLogPath()));
    const QString stdOut = QString::fromLocal8Bit(run.out);
    for (const QString& text : out) QVERIFY2(stdOut.contains(text), qPrintable(text + "\nin:\n" + stdOut));
    // The rows that end with 0 are those asking for help: they have no problem line, so the checks
    // below do not apply to them.
    if (exitCode == 0) {
      QVERIFY2(run.err.isEmpty(), run.err.constData());
      return;
    }
    QVERIFY(run.out.isEmpty());
    // One line that says what is wrong and how to start the program all the same.
    const QList<QByteArray> lines = kxtest::lines(run.err);
    QCOMPARE(lines.size(), 1);
    // The space after the problem shows that the line goes on; the rest must name both ways to run
    // without a display, a virtual X server and the offscreen platform.
    QVERIFY2(lines.front().startsWith("Kestrix2: " + problem.toUtf8() + " "), run.err.constData());
    for (const char* text : {"xvfb-run -a kestrix2", "QT_QPA_PLATFORM=offscreen"})
      QVERIFY2(lines.front().contains(text), run.err.constData());
  }
};

KX_TEST(StartupHelpersTest)
KX_TEST(ProgramStartTest)
KX_TEST(ProgramWithoutDisplayTest)

#include "tst_startup.moc"
