#include "app/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QShowEvent>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "app/startup.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/ModeAbstract.h"
#include "ui_MainWindow.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"

namespace settings = kestrix::settings;

namespace {

// The window's handlers run straight from the event loop: whatever goes wrong is reported to the
// user and the handler ends, so no exception crosses the loop.
template <typename Work>
bool reportFailure(QWidget* parent, Work&& work) {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    CriticalMessage(parent, QStringLiteral("Error"), QString::fromUtf8(error.what()));
  } catch (...) {
    CriticalMessage(parent, QStringLiteral("Error"), QStringLiteral("Unexpected error."));
  }
  return false;
}

constexpr char kSelectedModeStyle[] =
    "QToolButton { background-color: #000000; color: #2ec27e; border: none; border-left: 5px solid green; }"
    "QToolButton:hover { background-color: #444444; }";
constexpr char kPlainModeStyle[] =
    "QToolButton { background-color: transparent; border: none; }"
    "QToolButton:hover { background-color: #444444; }";
constexpr char kModeToolButtonStyle[] =
    "QToolButton { background-color: transparent; border: none; }"
    "QToolButton:hover { background-color: #444444; }"
    "QToolButton:checked { background-color: #000000; color: #2ec27e; border-left: 5px solid green; }";

// Only versions 3 and 4 exist; a stored value of anything else (a hand-edited file, a newer
// program) falls back to the default.
BT::BTFormat storedFormat() {
  const QVariant stored = settings::value(settings::kFormat);
  bool ok = false;
  const int value = stored.toInt(&ok);
  if (ok && (value == 3 || value == 4)) return BT::BTFormat(value);
  const int fallback = settings::defaultValue(settings::kFormat).toInt();
  qWarning() << "Unsupported format version in the settings:" << stored.toString() << "- using" << fallback;
  return BT::BTFormat(fallback);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("mainWindow"));
  ui->fSide->setObjectName(QStringLiteral("leftPanel"));
  ui->fSideRight->setObjectName(QStringLiteral("rightPanel"));

  ui->buttonReloadStyle->hide();
  ui->menubar->hide();
  addAction(ui->actionQuit);
  addAction(ui->actionSearch);
  // Buttons whose handlers are not part of this build stay out of sight, and so do the buttons
  // of modes not hosted (addMode shows a mode's button).
  for (QToolButton* button : {ui->buttonCompact, ui->buttonLayout, ui->toolButtonHelp, ui->toolButtonPreferences,
                              ui->toolButtonEditMode, ui->toolButtonMonitorMode, ui->toolButtonLogMode})
    button->hide();

  // Absent or unreadable values restore nothing.
  restoreGeometry(settings::value(settings::kMainWindowGeometry).toByteArray());
  restoreState(settings::value(settings::kMainWindowState).toByteArray(), 0);

  ui->buttonZoom->hide();
  ui->leftSplitter->setCollapsible(0, true);
  ui->leftSplitter->setCollapsible(2, true);

  dataController = new DataController(this);
  viewController = new ViewController(dataController, this);
  auto* editor = new EditorMode(dataController, viewController, this);
  editorMode = editor;

  auto* tabLayout = new QVBoxLayout(ui->tabPage);
  tabLayout->setContentsMargins(0, 0, 0, 0);
  tabLayout->addWidget(viewController->splitWidget());

  connect(viewController, &ViewController::stateChanged, ui->mainStack, &QStackedWidget::setCurrentIndex);
  connect(viewController, &ViewController::rightPanelVisiblityChanged, ui->fSideRight, &QWidget::setVisible);
  connect(dataController, &DataController::formatChangeRequested, this, &MainWindow::onFormatChangeRequested);

  viewController->loadLayoutSetting();
  dataController->reloadBuiltinModels();
  viewController->updateStyle(true);
  onSettingsUpdated();

  // Each later mode adds itself here, in this order: the editor, the monitor, the log replay.
  addMode(editor, ui->toolButtonEditMode);
  onModeSelected(editor, false);

  updateWindowTitle();
}

MainWindow::~MainWindow() {
  delete ui;
}

// ---- Modes ----

void MainWindow::addMode(ModeAbstract* mode, QToolButton* button) {
  ui->stackedWidgetSide->addWidget(mode->sideWidget());
  if (QWidget* right = mode->rightWidget()) ui->stackedWidgetRight->addWidget(right);
  if (QWidget* welcome = mode->welcomeWidget()) ui->welcomeStack->addWidget(welcome);
  if (QWidget* footer = mode->footerWidget()) ui->stackedWidgetFooter->addWidget(footer);

  modeSelector[mode] = button;
  button->show();
  connect(button, &QToolButton::clicked, this, [this, mode] {
    reportFailure(this, [&] { onModeSelected(mode, false); });
    // What is stored is the mode current afterwards: the old one when the switch was refused.
    settings::setValue(settings::kAppMode, currentModeName());
  });
  markModeButtons();

  mode->init();
  if (settings::value(settings::kAppMode).toString() == mode->name()) onModeSelected(mode, false);
}

bool MainWindow::canLeaveCurrentMode(bool force) {
  if (!currentMode) return true;
  if (!currentMode->canLeave(!force)) return false;
  currentMode->deactivate();
  for (QAction* action : currentMode->actions()) removeAction(action);
  // Later, not at once: the click that led here may come from one of these buttons.
  for (QToolButton* button : std::exchange(modeToolButtons, {})) {
    button->hide();
    button->deleteLater();
  }
  return true;
}

void MainWindow::onModeSelected(ModeAbstract* mode, bool force) {
  if (!mode || mode == currentMode) return;
  if (!canLeaveCurrentMode(force)) return;

  currentMode = mode;
  markModeButtons();
  ui->fSideRight->hide();
  for (QAction* action : mode->actions()) addAction(action);
  for (const ToolButtonInfo& info : mode->toolButtons()) modeToolButtons.append(addModeToolButton(info));
  viewController->setModeFlags(mode->flags);

  if (QWidget* welcome = mode->welcomeWidget()) {
    ui->welcomeStack->setCurrentWidget(welcome);
    emit viewController->stateChanged(0);
  } else {
    emit viewController->stateChanged(1);
  }
  if (QWidget* footer = mode->footerWidget()) {
    ui->stackedWidgetFooter->setCurrentWidget(footer);
    ui->stackedWidgetFooter->show();
  } else {
    ui->stackedWidgetFooter->hide();
  }
  if (QWidget* right = mode->rightWidget()) ui->stackedWidgetRight->setCurrentWidget(right);
  ui->stackedWidgetSide->setCurrentWidget(mode->sideWidget());
  mode->activate();
}

void MainWindow::markModeButtons() {
  for (const auto& [mode, button] : modeSelector) {
    const bool current = mode == currentMode;
    button->setIconSize(current ? QSize(34, 34) : QSize(28, 28));
    button->setStyleSheet(QString::fromLatin1(current ? kSelectedModeStyle : kPlainModeStyle));
  }
}

QToolButton* MainWindow::addModeToolButton(const ToolButtonInfo& info) {
  QAction* action = info.action;
  auto* button = new QToolButton(ui->leftButtonsWidget);
  button->setObjectName(action->text());
  button->setToolTip(action->toolTip());
  button->setMinimumSize(60, 40);
  button->setMaximumSize(60, 40);
  button->setIcon(QIcon(info.darkIconPath));
  button->setIconSize(QSize(32, 32));
  button->setProperty("darkIconPath", info.darkIconPath);
  button->setProperty("lightIconPath", info.lightIconPath);
  button->setStyleSheet(QString::fromLatin1(kModeToolButtonStyle));
  connect(action, &QAction::enabledChanged, button, &QWidget::setVisible);

  if (QMenu* menu = action->menu()) {
    button->setCheckable(true);
    connect(button, &QToolButton::clicked, button, [button, menu] {
      button->setChecked(true);
      Questions::current().execMenu(*menu, button->mapToGlobal(button->rect().topRight()));
      button->setChecked(false);
    });
  } else {
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
  }

  if (info.inLeftBar) {
    const int spacer = ui->leftButtonsLayout->indexOf(ui->verticalSpacer);
    ui->leftButtonsLayout->insertWidget(spacer + (info.placement == 1 ? 1 : 0), button);
  } else {
    viewController->applyToolButtonStyle(button);
  }
  return button;
}

void MainWindow::setMode(const QString& name) {
  reportFailure(this, [&] {
    for (const auto& [mode, button] : modeSelector) {
      if (mode->name() != name || mode == currentMode) continue;
      onModeSelected(mode, true);
      return;
    }
  });
}

QString MainWindow::currentModeName() const {
  return currentMode ? currentMode->name() : QString();
}

// ---- Opening files ----

OpenFileResult MainWindow::openFileInEditor(const QString& path) {
  OpenFileResult result;
  const bool ran = reportFailure(this, [&] {
    for (const auto& [mode, button] : modeSelector) {
      if (mode->name() != QLatin1String("Editor") || mode == currentMode) continue;
      onModeSelected(mode, true);
      break;
    }
    auto* editor = currentMode && currentMode->name() == QLatin1String("Editor")
                       ? dynamic_cast<EditorMode*>(currentMode)
                       : nullptr;
    if (!editor) {
      result.error = QStringLiteral("Not in Editor mode");
      return;
    }
    if (!editor->openFile(path)) {
      result.error = QStringLiteral("Failed to load file");
      return;
    }
    const QString file = QFileInfo(path).absoluteFilePath();
    for (const auto& [id, tree] : dataController->trees())
      if (id.file == file) result.trees << id.name;
    result.success = true;
  });
  if (!ran) result = {false, {}, QStringLiteral("Failed to load file")};
  return result;
}

void MainWindow::openFile(const QString& path) {
  reportFailure(this, [&] {
    // A recorded log is never read as a tree file.
    if (IsLogFile(path)) {
      const auto opener = fileOpeners.find(QFileInfo(path).suffix().toLower());
      if (opener != fileOpeners.end()) {
        opener->second(path);
      } else {
        WarningMessage(
            this, QStringLiteral("Log replay not available"),
            QStringLiteral("Log files open in Log Replay mode, which this build does not include:\n%1").arg(path));
      }
      return;
    }
    emit viewController->openFileRequested(path);
  });
}

void MainWindow::registerFileOpener(const QStringList& suffixes, std::function<bool(const QString&)> opener) {
  for (const QString& suffix : suffixes) fileOpeners[suffix.toLower()] = opener;
}

// ---- Settings and format ----

void MainWindow::onSettingsUpdated() {
  ui->buttonCompact->setChecked(!settings::value(settings::kPortsShow).toBool());
  onFormatChangeRequested(storedFormat());
}

void MainWindow::onFormatChangeRequested(BT::BTFormat format) {
  reportFailure(this, [&] {
    if (format != BT::BTFormat::V3 && format != BT::BTFormat::V4) {
      qWarning() << "Unsupported format version requested:" << int(format);
      return;
    }
    if (format == DataController::format()) return;
    if (!currentMode || currentMode->canLeave(true)) {
      // Once the mode may be left the switch starts from an empty project: a tree kept across it
      // would be shown with the other version's models and saved under the other version's number.
      if (currentMode == editorMode)
        editorMode->clearProject(true, false);
      else if (currentMode)
        dataController->clearProject(false);
      dataController->setFormat(format);
    }
    // After a refusal the stored preference falls back to the format in force.
    settings::setValue(settings::kFormat, int(DataController::format()));
    updateWindowTitle();
  });
}

void MainWindow::updateWindowTitle() {
  QString title = QStringLiteral("Kestrix 2");
  if (DataController::format() == BT::BTFormat::V3) title += QStringLiteral(" (V3 Compatibility)");
  setWindowTitle(title);
}

// ---- Geometry ----

void MainWindow::closeEvent(QCloseEvent* event) {
  bool left = false;
  reportFailure(this, [&] { left = canLeaveCurrentMode(false); });
  if (!left) {
    event->ignore();
    return;
  }
  settings::setValue(settings::kMainWindowGeometry, saveGeometry());
  settings::setValue(settings::kMainWindowState, saveState(0));
  const QList<int> sizes = ui->leftSplitter->sizes();
  settings::setValue(settings::kMainWindowSplitterSize0, sizes.value(0));
  settings::setValue(settings::kMainWindowSplitterSize1, sizes.value(1));
  // A collapsed or hidden right panel keeps the width it had before.
  if (sizes.value(2) > 0) settings::setValue(settings::kMainWindowSplitterSize2, sizes.value(2));
  QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  const int side = settings::value(settings::kMainWindowSplitterSize0).toInt();
  if (side != 0)
    ui->leftSplitter->setSizes({side, settings::value(settings::kMainWindowSplitterSize1).toInt(),
                                settings::value(settings::kMainWindowSplitterSize2).toInt()});
  QMainWindow::showEvent(event);
}
