#pragma once
// The application of a benchmark of the program's widgets: offscreen unless a platform is named,
// settings in test mode, away from the user's (loads and previews write some), under the program's
// organisation and a name of its own.
#include <QApplication>
#include <QStandardPaths>

class GuiBenchApplication : public QApplication {
 public:
  GuiBenchApplication(int& argc, char** argv) : QApplication(prepared(argc), argv) {
    setOrganizationName("VelmoraRobotics");
    setApplicationName("Kestrix2Bench");
  }

 private:
  // What must be set before the application exists.
  static int& prepared(int& argc) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    return argc;
  }
};
