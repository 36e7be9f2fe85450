/*
 * Starts the real program with Monitor mode in its settings file, lets it save a screenshot, and
 * checks by pixel comparison which welcome page it shows. There are two references: a MainWindow
 * built in this process in Monitor mode, which the picture has to match, and a second program run
 * from a fresh home without a stored mode, from which it has to differ clearly.
 */
#include <QImage>
#include <QSettings>
#include <QStackedWidget>

#include "app/MainWindow.h"
#include "kx_test.h"
#include "program_runs.h"

namespace {

// The share of pixels that differ by more than a little in some channel.
double differingShare(const QImage& a, const QImage& b) {
  // Images of unequal size count as wholly different; past this point one width and height serve
  // to index both.
  if (a.size() != b.size()) return 1.0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  qint64 differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    // A channel may be off by up to 30: 100 against 130 still counts as equal, 100 against 131
    // does not.
    for (int col = 0; col < x.width(); ++col)
      if (qAbs(qRed(p[col]) - qRed(q[col])) > 30 || qAbs(qGreen(p[col]) - qGreen(q[col])) > 30 ||
          qAbs(qBlue(p[col]) - qBlue(q[col])) > 30)
        ++differing;
  }
  return double(differing) / (double(x.width()) * x.height());
}

}  // namespace

// The program started with Monitor mode stored as the last mode opens on the monitor's welcome page.
class MonitorProgramStartTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void storedMonitorModeAtStart() {
    kxtest::Home home;
    {
      // The inner scope destroys this QSettings, which writes its pending values to the file
      // before the program is started on it.
      QSettings stored(home.iniPath(), QSettings::IniFormat);
      stored.setValue("APP::Mode", "Monitor");
    }
    const QString shot = home.path() + "/monitor.png";
    const kxtest::Run run = kxtest::run(home, kxtest::kestrix2(), {"--nosplash", "--screenshot", shot});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!home.log().contains("[headless]"), home.log().constData());
    const QImage picture(shot);
    QCOMPARE(picture.size(), QSize(1600, 800));
    QVERIFY(QSettings(home.iniPath(), QSettings::IniFormat).value("APP::Mode").toString() == "Monitor");

    kxtest::Home plainHome;
    const QString editorShot = plainHome.path() + "/editor.png";
    QCOMPARE(kxtest::run(plainHome, kxtest::kestrix2(), {"--nosplash", "--screenshot", editorShot}).exitCode, 0);

    // The same window in this process, in Monitor mode before any connection.
    QSettings().setValue("APP::Mode", "Monitor");
    MainWindow window;
    window.resize(1600, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.currentModeName(), QString("Monitor"));
    QCOMPARE(window.findChild<QStackedWidget*>("welcomeStack")->currentWidget()->objectName(),
             QString("monitorWelcome"));
    const QImage monitorWelcome = window.grab().toImage();

    const double toMonitor = differingShare(picture, monitorWelcome);
    const double toEditor = differingShare(picture, QImage(editorShot));
    // Of the 1,280,000 pixels in a 1600 by 800 picture, fewer than 12,800 may differ here, while
    // more than 25,600 must differ from the editor's picture.
    QVERIFY2(toMonitor < 0.01, qPrintable(QString::number(toMonitor)));
    QVERIFY2(toEditor > 0.02, qPrintable(QString::number(toEditor)));
  }
};

KX_TEST(MonitorProgramStartTest)

#include "tst_monitor_start.moc"
