#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

// Start-up of the program: for now a plain main window; the application shell grows here.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("VelmoraRobotics");
  QApplication::setApplicationName("Kestrix2");

  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption screenshotOption("screenshot", "Save a picture of the main window to <path> and quit.", "path");
  QCommandLineOption delayOption("delay", "Milliseconds to wait before the screenshot.", "ms", "1500");
  QCommandLineOption nosplashOption("nosplash", "Start without the splash screen.");
  QCommandLineOption fileOption({"f", "file"}, "Open <file> at start.", "file");
  parser.addOption(screenshotOption);
  parser.addOption(delayOption);
  parser.addOption(nosplashOption);
  parser.addOption(fileOption);
  parser.process(app);

  QMainWindow window;
  window.setWindowTitle("Kestrix2");
  window.setWindowIcon(QIcon(":/resources/icons/kestrix2.svg"));
  auto* welcome = new QLabel("<h1>Kestrix 2</h1><p>Behavior-tree editor, monitor and log replay</p>");
  welcome->setAlignment(Qt::AlignCenter);
  window.setCentralWidget(welcome);
  window.resize(1600, 800);
  window.show();

  if (parser.isSet(screenshotOption)) {
    const QString path = parser.value(screenshotOption);
    QTimer::singleShot(parser.value(delayOption).toInt(), &app, [&window, path] {
      window.grab().save(path);
      QApplication::quit();
    });
  }
  return QApplication::exec();
}
