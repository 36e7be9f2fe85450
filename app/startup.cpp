/*
 * Turns the command line and the environment into start-up decisions and carries them out.
 * DisplayMissing and TryDisplay both read the platform and display through ChooseDisplay and, like
 * AnswerWithoutDisplay, need no application object, so they can run before Qt opens a display.
 * StartupFile and SplashWanted read a parser that has already been through AddStartupOptions and
 * has parsed the arguments. The functions that deal with screens, windows and timers need the
 * application object to exist.
 */
#include "app/startup.h"

#include <xcb/xcb.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "app/window_fit.h"
#include "pantomat/Server.h"
#include "views/tree_picture.h"

using namespace std::chrono_literals;

namespace {

// Must stay equal to the long option name spelled out in AddStartupOptions: isSet() is false for a
// name the parser does not know, so a mismatch would make --file go unnoticed.
const QString kFileOption = QStringLiteral("file");

}  // namespace

// AnswerWithoutDisplay fills its own parser through this function too, so the help printed without
// a display lists the same options.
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
  // This only adds the argument to the help text; the parser accepts any number of positional
  // arguments, and StartupFile enforces the limit.
  parser.addPositionalArgument(kFileOption, QStringLiteral("File to open, as with --file"), QStringLiteral("[file]"));
}

kestrix::Result<QString> StartupFile(const QCommandLineParser& parser) {
  const QStringList positional = parser.positionalArguments();
  const bool option = parser.isSet(kFileOption);
  // The limit is also the index of the first surplus argument. For "a.xml b.xml" it is 1 and at(1)
  // names b.xml; for "--file a.xml b.xml" it is 0 and at(0) names b.xml, since the option's value
  // is not positional.
  const qsizetype allowed = option ? 0 : 1;
  if (positional.size() > allowed)
    return kestrix::Error(QStringLiteral("Unexpected argument '%1': give one file, alone or after --file.")
                              .arg(positional.at(allowed))
                              .toStdString());
  // When --file is repeated, value() gives the last one. Without any file value(0) is an empty
  // string, not an out-of-range access.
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
  // Unset when no "-display" was given; set but empty when it was the last argument, with no name
  // after it.
  std::optional<QString> displayArgument;
};

// An argument overrides the environment, and a later argument overrides an earlier one. For
// example, "-platform wayland;xcb:opt" gives the platforms "wayland" and "xcb" whatever
// QT_QPA_PLATFORM holds. The scan starts at 1 to pass over the program's name.
DisplayChoice ChooseDisplay(const QStringList& arguments) {
  DisplayChoice choice;
  QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    // Qt reads its own options with one dash or two.
    QString argument = arguments.at(i);
    // Dropping one dash turns "--display" into "-display", so the comparisons below need only one
    // spelling.
    if (argument.startsWith(QLatin1String("--"))) argument.remove(0, 1);
    if (argument == u"-display") choice.displayArgument = arguments.value(i + 1);
    if (argument == u"-platform" && i + 1 < arguments.size()) platform = arguments.at(i + 1);
  }
  // "name:options", and in Qt 6 a list of names tried in turn.
  for (const QString& entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    choice.platforms << entry.section(QLatin1Char(':'), 0, 0);
  return choice;
}

// The empty list is excluded because all_of is true for it, while it stands for the default
// platform, which the callers judge themselves. A mixed list such as "wayland;xcb" gives false, as
// another platform may start without an X display.
bool OnlyXcb(const QStringList& platforms) {
  return !platforms.isEmpty() && std::ranges::all_of(platforms, [](const QString& name) { return name == u"xcb"; });
}

}  // namespace

bool DisplayMissing(const QStringList& arguments) {
  const DisplayChoice choice = ChooseDisplay(arguments);
  // A display named by argument counts as present here; whether it opens is for TryDisplay to find
  // out.
  if (choice.displayArgument) return false;
  // Only a display for one of the platforms tried is needed.
  const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY");
  if (choice.platforms.isEmpty()) return !hasX && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  return OnlyXcb(choice.platforms) && !hasX;
}

// There are three outcomes: both members empty when nothing was tried, notOpened set when the
// connection failed, and connection set when it succeeded.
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
  // xcb_connect never returns null: a failure is recorded in the connection object, which must
  // still be released. The shared pointer does that with xcb_disconnect when this branch returns.
  if (xcb_connection_has_error(connection.get()) != 0) return {display, nullptr};
  // The conversion to shared_ptr<void> keeps xcb_disconnect as the deleter, so the connection
  // closes when the caller drops the last copy.
  return {std::nullopt, std::move(connection)};
}

int AnswerWithoutDisplay(const QStringList& arguments, const QString& display) {
  QCommandLineParser parser;
  AddStartupOptions(parser);
  // parse() only reports the result, whereas process() would end the program itself on an error or
  // a help request. Arguments that do not parse get the display message below, even when help is
  // among them.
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

// Only the part after the last dot counts, so "tree.v2.XML" opens in the Editor. An empty path has
// no suffix and gives an empty mode.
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
  // Base 10 is fixed, so "0x50" is refused. The range is checked while the number is still an int,
  // because 65536 cast to quint16 would wrap to 0.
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
  // The serverError handler has to be connected before this call, or an error emitted during the
  // start would not reach the log.
  const bool started = server->start(port);
  // Commands are registered even when the start failed. The test is needed because calling an
  // empty std::function throws.
  if (registerCommands) registerCommands(*server);
  if (started) qInfo() << "Pantomat server started on port" << port;
  return server;
}

int ScreenshotDelay(const QString& value) {
  // toInt() gives 0 for text it cannot convert, including a number too large for int. The 1500
  // default comes from the parser, and only when the option is absent.
  return std::max(0, value.toInt());
}

QScreen* StartupScreen() {
  // screenAt() gives null when the pointer is on no screen.
  if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}

void ShowOnScreen(QWidget& window, const QScreen* screen, QSize wanted) {
  // Placing comes before showing, so the window does not first appear elsewhere and then jump.
  PlaceOnScreen(window, screen, wanted);
  window.showNormal();
}

// Blocks the caller until the splash is gone. A click hides a QSplashScreen, which ends the wait
// early, and the local object is destroyed on return.
void ShowSplash(QScreen* screen) {
  QSplashScreen splash(screen, QPixmap(QStringLiteral(":/resources/sprout.png")));
  CentreOnScreen(splash, screen);
  splash.show();
  WaitWhileVisible(splash, 2s);
}

void WaitWhileVisible(const QWidget& widget, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  // The sleep keeps the loop from using a full processor core, at the cost of a coarse limit: a
  // round begun at 1950 ms of 2000 ends at about 2050. A widget that is hidden from the start, or
  // a limit of zero, returns without processing events.
  while (widget.isVisible() && clock.elapsed() < limit.count()) {
    QCoreApplication::processEvents();
    QThread::msleep(100);
  }
}

void ScheduleScreenshot(QWidget* window, const QString& path, int delayMs) {
  // The path is copied but the window is held as a plain pointer with no context object, so the
  // window must outlive the timer.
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
