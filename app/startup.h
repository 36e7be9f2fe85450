#pragma once
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "model/result.h"

class QCommandLineParser;
namespace pantomat {
class Server;
}
class QScreen;
class QWidget;

// The pieces of the program's start-up that main() puts together.

// The program's description, the help option and its six options, in the order the help lists
// them: "f"/"file", "screenshot", "delay", "nosplash", "pantomat-port", "record"; then the
// optional positional file, which file managers and launchers pass without the option.
void AddStartupOptions(QCommandLineParser& parser);

// The file to open at start, made absolute against the working folder (so the recent-files list
// holds a path that works from anywhere); empty when none is given. One positional argument is
// the same as "file"; a second one, or one next to "file", is an error in the parser's words.
kestrix::Result<QString> StartupFile(const QCommandLineParser& parser);

// The splash is for a user starting the program by hand: a file to open or a screenshot to
// take skips it, as does "nosplash".
bool SplashWanted(const QCommandLineParser& parser);

// Whether the platform Qt would start on needs a display that the environment does not name:
// the default platform or "xcb" ("-platform" or QT_QPA_PLATFORM) without DISPLAY (and, for the
// default, without WAYLAND_DISPLAY) or a "-display" argument. Qt aborts in that case.
bool DisplayMissing(const QStringList& arguments);

// The X display the program would start on ("-display", else DISPLAY), tried before Qt opens it:
// Qt aborts on one it cannot open (no X server there, a host that does not exist, the stale
// DISPLAY of a remote shell). Tried for the platform "xcb" only (the default counts as "xcb"
// outside a Wayland session), with one connection.
struct DisplayTrial {
  std::optional<QString> notOpened;  // the display as named, when it cannot be opened
  // The connection made to try it, when it opened: held until the application object has made
  // its own, since an X server that resets when its last client leaves (a virtual one does)
  // would reset between the two and keep the program waiting, or turn it away.
  std::shared_ptr<void> connection;
};
DisplayTrial TryDisplay(const QStringList& arguments);

// What the program does when no display is there, or the one named cannot be opened, before any
// application object exists: the help text on standard output (0) when only help was asked for,
// else one line on standard error that names the display and says how to start the program
// without one (1).
int AnswerWithoutDisplay(const QStringList& arguments, const QString& display = {});

// The mode a start-up file opens in, by its suffix in any case: "Editor" for "xml" and
// "btproj", "Log Replay" for the log suffixes; empty for any other (the mode stays).
QString ModeForFile(const QString& path);

// True for the suffixes of recorded logs: "btlog", "sqll", "db3", "fbl", in any case.
bool IsLogFile(const QString& path);

// The automation port given on the command line: a base-10 number in 1..65535.
std::optional<quint16> ParsePantomatPort(const QString& value);

// The automation server on that port, with its trace on (debug lines: standard error only), and
// the program's own commands registered on it by `registerCommands` right after the start. A
// failure to listen is logged as a warning ("Failed to start server on port P: reason") and the
// server is kept, idle, so that the program runs on without automation; success logs "Pantomat
// server started on port P".
std::unique_ptr<pantomat::Server> StartPantomatServer(quint16 port,
                                                      const std::function<void(pantomat::Server&)>& registerCommands = {});

// The screenshot delay in milliseconds: text that is no number gives 0, and so does a negative
// number (a timer never fires for one, so the program would never end).
int ScreenshotDelay(const QString& value);

// The screen under the mouse pointer, else the primary screen; the splash and the window
// are centred on it.
QScreen* StartupScreen();

// Shows the window normal (never maximised), `wanted` large and centred on the screen's available
// area where that has room, else as large as the area allows (PlaceOnScreen).
void ShowOnScreen(QWidget& window, const QScreen* screen, QSize wanted);

// Shows the splash picture centred on the screen for up to two seconds, less when clicked away.
void ShowSplash(QScreen* screen);

// Keeps the event loop turning until the widget is hidden or the time is up.
void WaitWhileVisible(const QWidget& widget, std::chrono::milliseconds limit);

// After the delay, saves a picture of the whole window to the path and ends the event loop:
// exit code 0 when the picture was saved, 1 when not.
void ScheduleScreenshot(QWidget* window, const QString& path, int delayMs);
