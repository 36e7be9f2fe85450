#pragma once
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>

#include "app/network_endpoints.h"
#include "model/bt_enums.h"

class DataController;
class EditorMode;
class ModeAbstract;
class NodeSearchWidget;
class QNetworkAccessManager;
class QNetworkReply;
class QCloseEvent;
class QShowEvent;
class QToolButton;
class ViewController;
struct ToolButtonInfo;

namespace Ui {
class MainWindow;
}

// What opening a file in the editor gave: the names of the file's trees, or why nothing opened.
struct OpenFileResult {
  bool success = false;
  QStringList trees;
  QString error;  // empty on success
};

// The program's one top-level window. It owns the data controller, the view controller and the
// modes, shows the current mode's panels in a fixed frame, switches the format version and keeps
// its geometry between runs. Its left column also carries the view buttons, Help and the
// preferences; the footer the node search bar. At start it checks for updates and, with the
// user's consent, sends the usage event and a crash log left behind, each only when the build
// names its server.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // endpoints: where the update check and the telemetry go and which web addresses Help opens;
  // the build's values unless a caller (a test) names others.
  explicit MainWindow(QWidget* parent = nullptr, const NetworkEndpoints& endpoints = BuildNetworkEndpoints());
  ~MainWindow() override;

  // A forced switch to the mode of that name (exact, case-sensitive); an unknown name or the
  // current mode's changes nothing.
  void setMode(const QString& name);
  // The current mode's name; empty when there is none.
  QString currentModeName() const;
  // Switches to Editor mode (forced) and opens a project or tree file there.
  OpenFileResult openFileInEditor(const QString& path);
  // Recorded logs go to the opener registered for their suffix; every other file to the editor.
  void openFile(const QString& path);
  // The operation that opens files of these suffixes (compared without regard to case). Only the
  // log suffixes are routed to it; a later registration of a suffix replaces the earlier one.
  void registerFileOpener(const QStringList& suffixes, std::function<bool(const QString&)> opener);
  // Hosts a mode with its fixed button of the left column: files its panels, shows the button and
  // makes the mode current when it is the one stored from the last run.
  void addMode(ModeAbstract* mode, QToolButton* button);

  // The window's controllers, for code that reads or drives the open project and its views.
  ViewController* views() const { return viewController; }
  DataController* data() const { return dataController; }

  // Runs the preferences on a tab (0 General, 1 Editor, 2 Monitor, 3 Telemetry), previewing theme
  // changes on the views at most once per 20 ms, and applies them when accepted.
  void showPreferences(int tab);
  // The usage event and the upload of a crash log left behind. Both send only when the user had
  // consented when the window was built and the telemetry service is configured.
  void sendTelemetry();
  void sendCrashReport();

 public slots:
  void showEvent(QShowEvent* event) override;
  void onSettingsUpdated();
  void onModeSelected(ModeAbstract* mode, bool force = false);
  void onFormatChangeRequested(BT::BTFormat format);
  void on_buttonReloadStyle_clicked();
  void onAboutKestrix();
  // Opens the search bar below the footer, or puts the cursor into the open one.
  void activateSearch();
  // Removes the bar later: it asks from inside its own handlers.
  void closeSearch();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QToolButton* addModeToolButton(const ToolButtonInfo& info);
  bool canLeaveCurrentMode(bool force);
  void updateWindowTitle();
  void markModeButtons();
  void connectShellControls();
  void startUpdateCheck();
  void startTelemetry();
  void onUpdateInfoReceived(QNetworkReply* reply);

  Ui::MainWindow* ui;
  NodeSearchWidget* search = nullptr;  // the open search bar; null while closed
  QNetworkAccessManager* telemetry;    // the country lookup, the usage event and the crash upload
  NetworkEndpoints endpoints;
  QUrl telemetryBase;  // empty: no consent at start or no usable service, so nothing is sent
  QString country;     // sent with the usage event
  QIcon horizontalLayoutIcon;
  QIcon verticalLayoutIcon;
  ViewController* viewController = nullptr;
  DataController* dataController = nullptr;
  ModeAbstract* currentMode = nullptr;
  EditorMode* editorMode = nullptr;  // one of the modes, owned by the window
  QList<QToolButton*> modeToolButtons;
  // Keyed by address: the order carries no meaning, modes are found by their unique names.
  std::map<ModeAbstract*, QToolButton*> modeSelector;
  std::map<QString, std::function<bool(const QString&)>> fileOpeners;  // by lower-case suffix
};
