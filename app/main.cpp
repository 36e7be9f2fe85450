#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <memory>

#include "app/MainWindow.h"
#include "app/address_space_fit.h"
#include "app/crash_log.h"
#include "app/message_handler.h"
#include "app/plugin_registries.h"
#include "app/startup.h"
#include "app/window_fit.h"
#include "automation/UIEventRecorder.h"
#include "automation/pantomat_commands.h"
#include "model/allocator.h"
#include "model/settings_file.h"
#include "model/system_memory.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/Server.h"

int main(int argc, char* argv[]) {
  kestrix::tuneAllocator();
  // Before anything can log.
  qInstallMessageHandler(messageHandler);

  // Qt aborts when it cannot reach a display: say so plainly instead, and still answer --help.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (DisplayMissing(arguments)) return AnswerWithoutDisplay(arguments);
  DisplayTrial display = TryDisplay(arguments);
  if (display.notOpened) return AnswerWithoutDisplay(arguments, *display.notOpened);

  QApplication app(argc, argv);
  display.connection.reset();  // the application has its own now
  QApplication::setOrganizationName(QStringLiteral("VelmoraRobotics"));
  QApplication::setApplicationName(QStringLiteral("Kestrix2"));
  // The INI file, saved so that a failed save keeps the old file, and read only when it is a
  // regular file: nothing at its place holds the start.
  kestrix::useSettingsFile();
  setupCrashLog();

  // Help and errors end the process here, before any window exists.
  QCommandLineParser parser;
  AddStartupOptions(parser);
  parser.process(app);
  const auto startupFile = StartupFile(parser);
  if (!startupFile) {
    std::fputs(qPrintable(QCoreApplication::applicationName() + QStringLiteral(": ") +
                          QString::fromStdString(startupFile.error()) + QLatin1Char('\n')),
               stderr);
    return 1;
  }

  // Every window and dialog from here on, Qt's own boxes among them, opens whole on a screen and
  // stays in reach when the screens change.
  KeepWindowsOnScreen();
  QScreen* const screen = StartupScreen();
  if (SplashWanted(parser)) ShowSplash(screen);

  qInfo() << "[STARTUP] Registering plugins...";
  RegisterPlugins(QDir(QCoreApplication::applicationDirPath()));
  qInfo() << "[STARTUP] Plugins registered";

  qInfo() << "[STARTUP] Creating MainWindow...";
  MainWindow window;
  qInfo() << "[STARTUP] MainWindow created";
  // Under a limit of the address space: the threads the toolkit paints with get their share of it,
  // and a limit too small to show the window and a tree is said at once.
  if (const auto tooSmall = FitToAddressSpace()) {
    std::fputs(qPrintable(QCoreApplication::applicationName() + QStringLiteral(": ") + *tooSmall + QLatin1Char('\n')),
               stderr);
    return 1;
  }
  // A file opened before the window is shown is judged with what the window will still take.
  kestrix::setAddressSpaceToCome(kWindowAddressSpace);

  // The automation server, for test tools driving the window over a local WebSocket.
  std::unique_ptr<pantomat::Server> automation;
  if (parser.isSet(QStringLiteral("pantomat-port"))) {
    const QString value = parser.value(QStringLiteral("pantomat-port"));
    if (const auto port = ParsePantomatPort(value))
      automation = StartPantomatServer(
          *port, [&window](pantomat::Server& server) { kestrix2::registerPantomatCommands(server, window); });
    else
      qWarning() << "Invalid Pantomat port:" << value;
  }
  // The user's own input, written as a test script when the program ends.
  std::unique_ptr<UIEventRecorder> recorder;
  if (parser.isSet(QStringLiteral("record"))) {
    recorder = std::make_unique<UIEventRecorder>(parser.value(QStringLiteral("record")));
    recorder->start(&app);
  }

  if (const QString& path = *startupFile; !path.isEmpty()) {
    if (const QString mode = ModeForFile(path); !mode.isEmpty()) window.setMode(mode);
    window.openFile(path);
  }

  // Opening the file turns the event loop by hand, and an automation client's "quit" may be
  // answered meanwhile: its exit would find no event loop to end, so the program ends here.
  int result = 0;
  if (automation && automation->executor()->quitAnswered()) {
    qInfo() << "[STARTUP] Quit while starting, the window is not shown";
  } else {
    QGuiApplication::setWindowIcon(QIcon(QPixmap(QStringLiteral(":/resources/kestrix2.png"))));
    // 1600 x 800 where the screen has room for it, else as large as the screen allows.
    ShowOnScreen(window, screen, QSize(1600, 800));
    kestrix::setAddressSpaceToCome(0);
    qInfo() << "[STARTUP] Window shown, entering event loop...";

    if (parser.isSet(QStringLiteral("screenshot")))
      ScheduleScreenshot(&window, parser.value(QStringLiteral("screenshot")),
                         ScreenshotDelay(parser.value(QStringLiteral("delay"))));

    result = QApplication::exec();
  }
  // The recorder writes its script first; the automation server goes before the window its
  // commands drive; then the window, the parser and the application go in reverse order of
  // construction.
  recorder.reset();
  automation.reset();
  return result;
}
