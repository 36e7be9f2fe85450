#pragma once
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "model/bt_enums.h"

class DataController;
class EditorMode;
class ModeAbstract;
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
// its geometry between runs.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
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

 public slots:
  void showEvent(QShowEvent* event) override;
  void onSettingsUpdated();
  void onModeSelected(ModeAbstract* mode, bool force = false);
  void onFormatChangeRequested(BT::BTFormat format);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QToolButton* addModeToolButton(const ToolButtonInfo& info);
  bool canLeaveCurrentMode(bool force);
  void updateWindowTitle();
  void markModeButtons();

  Ui::MainWindow* ui;
  ViewController* viewController = nullptr;
  DataController* dataController = nullptr;
  ModeAbstract* currentMode = nullptr;
  EditorMode* editorMode = nullptr;  // one of the modes, owned by the window
  QList<QToolButton*> modeToolButtons;
  // Keyed by address: the order carries no meaning, modes are found by their unique names.
  std::map<ModeAbstract*, QToolButton*> modeSelector;
  std::map<QString, std::function<bool(const QString&)>> fileOpeners;  // by lower-case suffix
};
