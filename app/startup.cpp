#include "app/startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>

using namespace std::chrono_literals;

void AddStartupOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral("Kestrix 2. The Trellic IDE"));
  parser.addHelpOption();
  parser.addOptions({
      {{QStringLiteral("f"), QStringLiteral("file")},
       QStringLiteral("Open file in Editor mode"),
       QStringLiteral("path")},
      {QStringLiteral("screenshot"), QStringLiteral("Capture screenshot and exit"), QStringLiteral("output_path")},
      {QStringLiteral("delay"), QStringLiteral("Delay in ms before screenshot (default: 1500)"),
       QStringLiteral("milliseconds"), QStringLiteral("1500")},
      {QStringLiteral("nosplash"), QStringLiteral("Don't show the splash screen")},
      {QStringLiteral("pantomat-port"),
       QStringLiteral("Start Pantomat WebSocket server on specified port (for UI testing/automation)"),
       QStringLiteral("port")},
      {QStringLiteral("record"),
       QStringLiteral("Record UI events to a JSON file for replay/debugging. The recording can be replayed via "
                      "Pantomat."),
       QStringLiteral("output_file")},
  });
}

bool SplashWanted(const QCommandLineParser& parser) {
  return !parser.isSet(QStringLiteral("nosplash")) && !parser.isSet(QStringLiteral("file")) &&
         !parser.isSet(QStringLiteral("screenshot"));
}

QString ModeForFile(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == u"xml" || suffix == u"btproj") return QStringLiteral("Editor");
  if (IsLogFile(path)) return QStringLiteral("Log Replay");
  return {};
}

bool IsLogFile(const QString& path) {
  static const QStringList kLogSuffixes{"btlog", "sqll", "db3", "fbl"};
  return kLogSuffixes.contains(QFileInfo(path).suffix().toLower());
}

std::optional<quint16> ParsePantomatPort(const QString& value) {
  bool ok = false;
  const int port = value.toInt(&ok, 10);
  if (!ok || port < 1 || port > 65535) return std::nullopt;
  return static_cast<quint16>(port);
}

int ScreenshotDelay(const QString& value) {
  return std::max(0, value.toInt());
}

QScreen* StartupScreen() {
  if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}

void CentreOnScreen(QWidget& widget, const QScreen* screen) {
  if (!screen) return;
  QRect frame = widget.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  widget.move(frame.topLeft());
}

void ShowSplash(QScreen* screen) {
  QSplashScreen splash(screen, QPixmap(QStringLiteral(":/resources/sprout.png")));
  CentreOnScreen(splash, screen);
  splash.show();
  WaitWhileVisible(splash, 2s);
}

void WaitWhileVisible(const QWidget& widget, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (widget.isVisible() && clock.elapsed() < limit.count()) {
    QCoreApplication::processEvents();
    QThread::msleep(100);
  }
}

void ScheduleScreenshot(QWidget* window, const QString& path, int delayMs) {
  QTimer::singleShot(delayMs, [window, path] {
    if (window->grab().save(path)) {
      qInfo() << "Screenshot saved:" << path;
      QCoreApplication::exit(0);
    } else {
      qCritical() << "Failed to save screenshot:" << path;
      QCoreApplication::exit(1);
    }
  });
}
