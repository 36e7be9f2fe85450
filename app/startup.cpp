#include "app/startup.h"

#include <xcb/xcb.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "pantomat/Server.h"
#include "views/tree_picture.h"

using namespace std::chrono_literals;

namespace {

const QString kFileOption = QStringLiteral("file");

}  // namespace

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
  parser.addPositionalArgument(kFileOption, QStringLiteral("File to open, as with --file"), QStringLiteral("[file]"));
}

kestrix::Result<QString> StartupFile(const QCommandLineParser& parser) {
  const QStringList positional = parser.positionalArguments();
  const bool option = parser.isSet(kFileOption);
  const qsizetype allowed = option ? 0 : 1;
  if (positional.size() > allowed)
    return kestrix::Error(QStringLiteral("Unexpected argument '%1': give one file, alone or after --file.")
                              .arg(positional.at(allowed))
                              .toStdString());
  const QString path = option ? parser.value(kFileOption) : positional.value(0);
  if (path.isEmpty()) return QString();
  return QFileInfo(path).absoluteFilePath();
}

bool SplashWanted(const QCommandLineParser& parser) {
  return !parser.isSet(QStringLiteral("nosplash")) && !parser.isSet(kFileOption) &&
         parser.positionalArguments().isEmpty() && !parser.isSet(QStringLiteral("screenshot"));
}

namespace {

// What chooses the display Qt opens: the platforms it tries in turn ("-platform" or
// QT_QPA_PLATFORM, names without their options; none: the default) and a "-display" argument.
struct DisplayChoice {
  QStringList platforms;
  std::optional<QString> displayArgument;
};

DisplayChoice ChooseDisplay(const QStringList& arguments) {
  DisplayChoice choice;
  QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    // Qt reads its own options with one dash or two.
    QString argument = arguments.at(i);
    if (argument.startsWith(QLatin1String("--"))) argument.remove(0, 1);
    if (argument == u"-display") choice.displayArgument = arguments.value(i + 1);
    if (argument == u"-platform" && i + 1 < arguments.size()) platform = arguments.at(i + 1);
  }
  // "name:options", and in Qt 6 a list of names tried in turn.
  for (const QString& entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    choice.platforms << entry.section(QLatin1Char(':'), 0, 0);
  return choice;
}

bool OnlyXcb(const QStringList& platforms) {
  return !platforms.isEmpty() && std::ranges::all_of(platforms, [](const QString& name) { return name == u"xcb"; });
}

}  // namespace

bool DisplayMissing(const QStringList& arguments) {
  const DisplayChoice choice = ChooseDisplay(arguments);
  if (choice.displayArgument) return false;
  // Only a display for one of the platforms tried is needed.
  const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY");
  if (choice.platforms.isEmpty()) return !hasX && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  return OnlyXcb(choice.platforms) && !hasX;
}

DisplayTrial TryDisplay(const QStringList& arguments) {
  const DisplayChoice choice = ChooseDisplay(arguments);
  // In a Wayland session Qt tries Wayland's platform first by default, and X only after it.
  const bool xcb =
      choice.platforms.isEmpty() ? qEnvironmentVariable("XDG_SESSION_TYPE") != u"wayland" : OnlyXcb(choice.platforms);
  if (!xcb) return {};
  const QString display = choice.displayArgument.value_or(qEnvironmentVariable("DISPLAY"));
  if (display.isEmpty()) return {};
  // One connection, as Qt's will be.
  std::shared_ptr<xcb_connection_t> connection(xcb_connect(display.toLocal8Bit().constData(), nullptr), xcb_disconnect);
  if (xcb_connection_has_error(connection.get()) != 0) return {display, nullptr};
  return {std::nullopt, std::move(connection)};
}

int AnswerWithoutDisplay(const QStringList& arguments, const QString& display) {
  QCommandLineParser parser;
  AddStartupOptions(parser);
  if (parser.parse(arguments) && parser.isSet(QStringLiteral("help"))) {
    // Without an application object the parser does not know the program's name.
    QString help = parser.helpText();
    help.replace(QLatin1String("<executable_name>"), arguments.value(0, QStringLiteral("kestrix2")));
    std::fputs(qPrintable(help), stdout);
    return 0;
  }
  const QString problem = display.isEmpty() ? QStringLiteral("No display found.")
                                            : QStringLiteral("Cannot open display \"%1\".").arg(display);
  std::fputs(qPrintable(QStringLiteral("Kestrix2: %1 Start the program under a virtual one (xvfb-run -a kestrix2 ...) "
                                       "or without a screen (QT_QPA_PLATFORM=offscreen kestrix2 ...).\n")
                            .arg(problem)),
             stderr);
  return 1;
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

std::unique_ptr<pantomat::Server> StartPantomatServer(quint16 port,
                                                      const std::function<void(pantomat::Server&)>& registerCommands) {
  auto server = std::make_unique<pantomat::Server>();
  // The program runs on without automation, but says why.
  QObject::connect(server.get(), &pantomat::Server::serverError,
                   [](const QString& error) { qWarning().noquote() << error; });
  server->setVerbose(true);
  const bool started = server->start(port);
  if (registerCommands) registerCommands(*server);
  if (started) qInfo() << "Pantomat server started on port" << port;
  return server;
}

int ScreenshotDelay(const QString& value) {
  return std::max(0, value.toInt());
}

QScreen* StartupScreen() {
  if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}

QRect FitFrame(const QRect& area, QRect outer, QSize least) {
  if (outer.width() > area.width()) outer.setWidth(std::max(area.width(), least.width()));
  if (outer.height() > area.height()) outer.setHeight(std::max(area.height(), least.height()));
  // The right and bottom edges first: a frame larger than the area keeps its top-left corner in it.
  if (outer.right() > area.right()) outer.moveRight(area.right());
  if (outer.bottom() > area.bottom()) outer.moveBottom(area.bottom());
  if (outer.left() < area.left()) outer.moveLeft(area.left());
  if (outer.top() < area.top()) outer.moveTop(area.top());
  return outer;
}

QRect StartFrame(const QRect& area, QSize wanted, const QMargins& frame, QSize minimum) {
  QRect outer(QPoint(0, 0), wanted.grownBy(frame));
  outer.moveCenter(area.center());
  return FitFrame(area, outer, minimum.expandedTo(QSize(0, 0)).grownBy(frame));
}

bool ScreensSeen(QStringView platformName) {
  return platformName != u"offscreen" && platformName != u"minimal";
}

namespace {

// Before the first show this is what the widget knows of its frame: nothing, on most systems.
QMargins frameMargins(const QWidget& widget) {
  const QRect outer = widget.frameGeometry();
  const QRect inner = widget.geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

QSize leastSize(const QWidget& widget) {
  return widget.minimumSizeHint().expandedTo(widget.minimumSize());
}

// A top-level widget's position is that of its frame.
void setFrame(QWidget& widget, const QRect& outer, const QMargins& frame) {
  widget.resize(outer.size().shrunkBy(frame));
  widget.move(outer.topLeft());
}

void placeIn(QWidget& widget, const QRect& area, QSize wanted, const QMargins& frame) {
  setFrame(widget, StartFrame(area, wanted, frame, leastSize(widget)), frame);
}

constexpr char kScreenFitName[] = "screenFit";

// Fits its window into the screen it opens on at each show, and once more when a window manager
// has framed it, which it does after the show: the frame is looked at from the first paint on,
// which follows the window manager's map, and at each move or resize after it.
class ScreenFit : public QObject {
 public:
  explicit ScreenFit(QWidget& window) : QObject(&window), window(window) {
    setObjectName(QLatin1String(kScreenFitName));
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window) return false;
    switch (event->type()) {
      case QEvent::Show:
        // A window brought back from the task bar shows where the user left it.
        if (!event->spontaneous() && ScreensSeen(QGuiApplication::platformName())) {
          fit(frameMargins(window));
          framePending = true;
          painted = false;
        }
        break;
      case QEvent::Paint:
        painted = true;
        [[fallthrough]];
      case QEvent::Move:
      case QEvent::Resize:
        if (framePending && painted) fitFramed();
        break;
      case QEvent::Hide:
        framePending = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // The available area of the screen that holds the frame's centre, else of the window's screen.
  QRect area(const QRect& outer) const {
    const QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen) screen = window.screen();
    return screen ? screen->availableGeometry() : outer;
  }

  void fit(const QMargins& frame) {
    if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // A window of fixed size stays fixed, only smaller where the screen has no room for it: its
    // layout still holds the contents.
    const bool fixed = window.minimumSize() == window.maximumSize();
    const QSize least = fixed ? window.minimumSizeHint() : leastSize(window);
    const QRect outer = window.geometry().marginsAdded(frame);
    const QRect fitted = FitFrame(area(outer), outer, least.expandedTo(QSize(0, 0)).grownBy(frame));
    if (fitted == outer) return;
    if (fixed) window.setFixedSize(fitted.size().shrunkBy(frame));
    setFrame(window, fitted, frame);
  }

  void fitFramed() {
    const QWindow* handle = window.windowHandle();
    if (!handle) return;
    QMargins frame = handle->frameMargins();
    if (frame.isNull()) return;
    framePending = false;
    const QRect framed = handle->frameGeometry();
    if (area(framed).contains(framed)) return;
    // The frame comes in whole logical pixels, rounded: on a screen scaled by a fraction its
    // borders may be part of a pixel wider than that.
    if (const qreal ratio = handle->devicePixelRatio(); ratio != std::floor(ratio)) {
      const auto wider = [](int side) { return side > 0 ? side + 1 : side; };
      frame = {wider(frame.left()), wider(frame.top()), wider(frame.right()), wider(frame.bottom())};
    }
    fit(frame);
  }

  QWidget& window;
  // Shown, and not yet seen framed by a window manager.
  bool framePending = false;
  // Painted since the show: mapped by the window manager, so framed by now if at all. Before that
  // the frame it is building may be seen half made.
  bool painted = false;
};

}  // namespace

void KeepOnScreen(QWidget& window) {
  if (!window.findChild<QObject*>(QLatin1String(kScreenFitName), Qt::FindDirectChildrenOnly)) new ScreenFit(window);
}

void RestoreGeometry(QWidget& window, const QByteArray& geometry) {
  window.restoreGeometry(geometry);
  KeepOnScreen(window);
}

void CentreOnScreen(QWidget& widget, const QScreen* screen) {
  if (!screen) return;
  placeIn(widget, screen->availableGeometry(), widget.size(), frameMargins(widget));
}

void ShowOnScreen(QWidget& window, const QScreen* screen, QSize wanted) {
  if (!screen) {
    window.resize(wanted);
  } else if (ScreensSeen(QGuiApplication::platformName())) {
    placeIn(window, screen->availableGeometry(), wanted, frameMargins(window));
  } else {
    // No one sees this screen: the window keeps its size, whatever the placeholder's.
    const QMargins frame = frameMargins(window);
    QRect outer(QPoint(0, 0), wanted.grownBy(frame));
    outer.moveCenter(screen->availableGeometry().center());
    setFrame(window, outer, frame);
  }
  KeepOnScreen(window);
  window.showNormal();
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
    // The format follows the suffix; an earlier picture stays when the new one cannot be written.
    const auto saved = writeImageFile(window->grab().toImage(), path, QFileInfo(path).suffix().toLower().toLatin1());
    if (saved) {
      qInfo() << "Screenshot saved:" << path;
      QCoreApplication::exit(0);
    } else {
      qCritical() << "Failed to save screenshot:" << path;
      qCritical() << "Screenshot error:" << QString::fromStdString(saved.error());
      QCoreApplication::exit(1);
    }
  });
}
