#include "app/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "app/PreferenceDialog.h"
#include "app/Questions.h"
#include "app/ShortcutsDialog.h"
#include "app/app_version.h"
#include "app/crash_log.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "app/startup.h"
#include "app/telemetry.h"
#include "app/update_check.h"
#include "app/window_fit.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/ModeAbstract.h"
#include "graph/DelayedSignalProxy.h"
#include "model/regular_file.h"
#include "monitor/MonitorMode.h"
#include "panels/NodeSearchWidget.h"
#include "replay/LogReplayMode.h"
#include "ui_DialogAboutKestrix.h"
#include "ui_MainWindow.h"
#include "views/SearchData.h"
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

// The usage event and the crash upload wait this long after the window is built, so the start
// is not slowed by them.
constexpr int kTelemetryDelayMs = 5000;

// The About text. An empty web address leaves its words unlinked; without a contact address the
// contact paragraph is left out.
QString aboutText(const NetworkEndpoints& endpoints) {
  const auto link = [](const QString& href, const QString& text) {
    if (href.isEmpty()) return text;
    return QStringLiteral("<a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%2</span></a>")
        .arg(href.toHtmlEscaped(), text);
  };
  const auto paragraph = [](const QString& body) { return QStringLiteral("<p align=\"center\">%1</p>").arg(body); };
  QString text = paragraph(QStringLiteral("The ") + link(endpoints.trellicUrl, QStringLiteral("Trellic"))) +
                 paragraph(QStringLiteral("Integrated Development Environment")) +
                 paragraph(QStringLiteral("Developed by <span style=\"font-weight:700;\">Velmora Robotics</span>.")) +
                 paragraph(QStringLiteral("<br/>Report issues ") + link(endpoints.issuesUrl, QStringLiteral("here")) +
                           QStringLiteral("."));
  if (!endpoints.contactEmail.isEmpty()) {
    const QString email = endpoints.contactEmail.toHtmlEscaped();
    text += paragraph(QStringLiteral("<br/>Contact us at: ") +
                      link(QStringLiteral("mailto:") + endpoints.contactEmail, email));
  }
  return QStringLiteral("<html><body>%1</body></html>").arg(text);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent, const NetworkEndpoints& endpoints)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      telemetry(new QNetworkAccessManager(this)),
      endpoints(endpoints),
      horizontalLayoutIcon(QStringLiteral(":/resources/icons_svg/tree_horizontal_green.svg")),
      verticalLayoutIcon(QStringLiteral(":/resources/icons_svg/tree_vertical_green.svg")) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("mainWindow"));
  ui->fSide->setObjectName(QStringLiteral("leftPanel"));
  ui->fSideRight->setObjectName(QStringLiteral("rightPanel"));

  ui->buttonReloadStyle->hide();
  ui->menubar->hide();
  // With the menu bar hidden, only actions of the window itself react to their shortcuts.
  addAction(ui->actionQuit);
  addAction(ui->actionSearch);
  addAction(ui->actionKeyboardShortcuts);
  // The buttons of modes not hosted stay out of sight (addMode shows a mode's button).
  for (QToolButton* button : {ui->toolButtonEditMode, ui->toolButtonMonitorMode, ui->toolButtonLogMode}) button->hide();

  startUpdateCheck();
  startTelemetry();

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
  auto* logReplay = new LogReplayMode(dataController, viewController, this);

  auto* tabLayout = new QVBoxLayout(ui->tabPage);
  tabLayout->setContentsMargins(0, 0, 0, 0);
  tabLayout->addWidget(viewController->splitWidget());

  connect(viewController, &ViewController::stateChanged, ui->mainStack, &QStackedWidget::setCurrentIndex);
  connect(viewController, &ViewController::rightPanelVisiblityChanged, ui->fSideRight, &QWidget::setVisible);
  connect(dataController, &DataController::formatChangeRequested, this, &MainWindow::onFormatChangeRequested);
  connectShellControls();

  viewController->loadLayoutSetting();
  dataController->reloadBuiltinModels();
  viewController->updateStyle(true);
  onSettingsUpdated();

  // Each later mode adds itself here, in this order: the editor, the monitor, the log replay.
  addMode(editor, ui->toolButtonEditMode);
  onModeSelected(editor, false);
  addMode(new MonitorMode(dataController, viewController, this), ui->toolButtonMonitorMode);
  addMode(logReplay, ui->toolButtonLogMode);
  // The mode opens the logs it is given itself; it becomes current first, unless the current mode
  // may not be left (the user keeps unsaved edits).
  registerFileOpener({QStringLiteral("btlog"), QStringLiteral("sqll"), QStringLiteral("db3"), QStringLiteral("fbl")},
                     [this, logReplay](const QString& path) {
                       onModeSelected(logReplay, false);
                       return currentMode == logReplay && logReplay->openFile(path);
                     });

  updateWindowTitle();
}

MainWindow::~MainWindow() {
  // A search bar still open, or waiting for its deferred deletion, clears its filter as it goes:
  // that last search must not reach views that are being destroyed.
  for (NodeSearchWidget* bar : ui->footerWidget->findChildren<NodeSearchWidget*>(Qt::FindDirectChildrenOnly)) {
    // Only the window's own connections: the style sheet's cache must still hear of the bar's end.
    QObject::disconnect(bar, nullptr, viewController, nullptr);
    QObject::disconnect(bar, nullptr, this, nullptr);
    delete bar;
  }
  search = nullptr;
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
    // A recorded log is never read as a tree file; Log-replay mode opens every log suffix.
    if (IsLogFile(path)) {
      if (const auto opener = fileOpeners.find(QFileInfo(path).suffix().toLower()); opener != fileOpeners.end())
        opener->second(path);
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
    settings::setValue(settings::kFormat, int(DataController::format()), settings::Change::User);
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
  // Later, not at once: Ctrl+Q may arrive while the bar is handling a key.
  if (search) {
    search->hide();
    search->deleteLater();
    search = nullptr;
  }
  const QList<int> sizes = ui->leftSplitter->sizes();
  QList<std::pair<const char*, QVariant>> values{{settings::kMainWindowGeometry, saveGeometry()},
                                                 {settings::kMainWindowState, saveState(0)},
                                                 {settings::kMainWindowSplitterSize0, sizes.value(0)},
                                                 {settings::kMainWindowSplitterSize1, sizes.value(1)}};
  // A collapsed or hidden right panel keeps the width it had before.
  if (sizes.value(2) > 0) values.append({settings::kMainWindowSplitterSize2, sizes.value(2)});
  settings::setValues(values);
  QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  const int side = settings::value(settings::kMainWindowSplitterSize0).toInt();
  if (side != 0)
    ui->leftSplitter->setSizes({side, settings::value(settings::kMainWindowSplitterSize1).toInt(),
                                settings::value(settings::kMainWindowSplitterSize2).toInt()});
  QMainWindow::showEvent(event);
}

// ---- Left column, Help and preferences ----

void MainWindow::connectShellControls() {
  connect(ui->actionSearch, &QAction::triggered, this, &MainWindow::activateSearch);
  connect(ui->actionKeyboardShortcuts, &QAction::triggered, this, [this] {
    reportFailure(this, [this] {
      ShortcutsDialog dialog(this);
      Questions::current().execDialog(dialog);
    });
  });
  connect(ui->actionAboutKestrix, &QAction::triggered, this, &MainWindow::onAboutKestrix);
  // A link the build names no address for is disabled.
  ui->actionReportIssue->setEnabled(!endpoints.issuesUrl.isEmpty());
  ui->actionAboutBT->setEnabled(!endpoints.trellicUrl.isEmpty());
  connect(ui->actionReportIssue, &QAction::triggered, this,
          [this] { QDesktopServices::openUrl(QUrl(endpoints.issuesUrl)); });
  connect(ui->actionAboutBT, &QAction::triggered, this,
          [this] { QDesktopServices::openUrl(QUrl(endpoints.trellicUrl)); });

  // Checked while the popup is open only: the action chosen runs after the popup has closed
  // but before the popup's call returns, and may open a dialog of its own.
  connect(ui->menuHelp, &QMenu::aboutToHide, ui->toolButtonHelp, [this] { ui->toolButtonHelp->setChecked(false); });
  connect(ui->toolButtonHelp, &QToolButton::clicked, this, [this] {
    QToolButton* help = ui->toolButtonHelp;
    help->setChecked(true);
    Questions::current().execMenu(*ui->menuHelp, help->mapToGlobal(help->rect().topRight()));
    help->setChecked(false);
  });
  connect(ui->toolButtonPreferences, &QToolButton::clicked, this, [this] { showPreferences(0); });

  connect(ui->buttonZoom, &QToolButton::clicked, viewController, &ViewController::resetZoom);
  connect(ui->buttonLayout, &QToolButton::clicked, viewController, &ViewController::toggleLayout);
  connect(viewController, &ViewController::layoutChanged, this, [this](BtGraphics::PortLayout layout) {
    ui->buttonLayout->setIcon(layout == BtGraphics::PortLayout::Horizontal ? horizontalLayoutIcon : verticalLayoutIcon);
  });
  // Checked means the port rows are hidden; every view is arranged anew for the new node sizes.
  connect(ui->buttonCompact, &QToolButton::clicked, this, [this](bool checked) {
    reportFailure(this, [&] {
      settings::setValue(settings::kPortsShow, !checked, settings::Change::User);
      emit viewController->styleUpdated();
      // The node widgets take their new sizes before the arrangement measures them.
      const QPointer<MainWindow> alive(this);
      QCoreApplication::processEvents();
      if (alive) viewController->reorderViews();
    });
  });
}

void MainWindow::on_buttonReloadStyle_clicked() {
  viewController->updateStyle(false);
}

void MainWindow::showPreferences(int tab) {
  reportFailure(this, [&] {
    PreferenceDialog dialog;
    OpenOver(dialog, *this);
    dialog.setCurrentTab(tab);
    // A refused theme is told once per preview: dragging through a colour dialog must not stack
    // a box for every step.
    bool refusalTold = false;
    const auto restyle = [&] {
      const QString refusal = viewController->applyStyle(true);
      if (!refusal.isEmpty() && !std::exchange(refusalTold, true)) WarningMessage(this, "Error", refusal);
    };
    connect(&dialog, &PreferenceDialog::themePreviewStarted, this, [&] { refusalTold = false; });
    // A burst of theme edits restyles the views at most once per 20 ms while the dialog is open.
    kestrix::DelayedSignalProxy proxy(20);
    bool pending = false;
    connect(&dialog, &PreferenceDialog::themeChanged, &proxy, [&] {
      pending = true;
      proxy.triggerSignal();
    });
    connect(&proxy, &kestrix::DelayedSignalProxy::delayedSignal, viewController, [&] {
      pending = false;
      restyle();
    });
    if (Questions::current().execDialog(dialog) == QDialog::Accepted) {
      restyle();
      pending = false;
      emit viewController->settingsUpdated();
      onSettingsUpdated();
    }
    // Cancel puts the stored theme back and announces it: the views must follow before the
    // proxy goes with its timer.
    if (pending) restyle();
  });
}

void MainWindow::onAboutKestrix() {
  QDialog dialog;
  Ui::DialogAboutKestrix form;
  form.setupUi(&dialog);
  form.labelVersion->setText(QStringLiteral("version ") + QLatin1String(kApplicationVersion));
  form.label_4->setText(aboutText(endpoints));
  OpenOver(dialog, *this);
  Questions::current().execDialog(dialog);
}

// ---- Search bar ----

void MainWindow::activateSearch() {
  if (search) {
    search->activate();
    return;
  }
  auto* bar = new NodeSearchWidget();
  search = bar;
  ui->verticalLayout_footer->addWidget(bar);
  // Answers go to the bar that asked: a bar being removed still asks once more as it goes.
  connect(bar, &NodeSearchWidget::searchRequested, viewController,
          [this, bar](const QString& text, SearchData::Type type) {
            const SearchResults::Ptr results = viewController->searchNodes(SearchData(type, text.toStdString()));
            bar->setResults(quint64(results->uids.size()), quint64(results->current + 1));
          });
  connect(bar, &NodeSearchWidget::navigateNextResult, viewController,
          [this, bar](bool inverse) { bar->setCurrentResult(quint64(viewController->nextResults(inverse) + 1)); });
  connect(bar, &NodeSearchWidget::closeRequested, this, &MainWindow::closeSearch);
}

void MainWindow::closeSearch() {
  if (!search) return;
  search->hide();
  search->deleteLater();
  search = nullptr;
}

// ---- Update check and telemetry ----

void MainWindow::startUpdateCheck() {
  const QUrl server = SecureAddress(endpoints.updateUrl);
  if (server.isEmpty()) return;
  auto* manager = new QNetworkAccessManager(this);
  connect(manager, &QNetworkAccessManager::finished, this, &MainWindow::onUpdateInfoReceived);
  LimitReplySize(manager->get(QNetworkRequest(EndpointUrl(server, u"/Update.xml"))));
}

void MainWindow::onUpdateInfoReceived(QNetworkReply* reply) {
  const QByteArray document = BoundedReplyBody(reply);
  reply->deleteLater();
  // The notice runs its own event loop: never inside the network stack's signal, which goes on
  // using the reply after its receivers return.
  QMetaObject::invokeMethod(
      this, [this, document] { reportFailure(this, [&] { AnswerUpdateInfo(this, document); }); }, Qt::QueuedConnection);
}

void MainWindow::startTelemetry() {
  // Consent counts as it was when the window was built.
  if (!settings::value(settings::kAllowTelemetry).toBool()) return;
  telemetryBase = SecureAddress(endpoints.telemetryUrl);
  if (telemetryBase.isEmpty()) return;
  country = settings::value(settings::kTelemetryCountry).toString();

  if (const QUrl lookup = SecureAddress(endpoints.geolocationUrl); !lookup.isEmpty()) {
    QNetworkReply* reply =
        telemetry->get(QNetworkRequest(EndpointUrl(lookup, u"/line/", QStringLiteral("fields=country"))));
    LimitReplySize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
      reply->deleteLater();
      if (const std::optional<QString> found = CountryFromReply(BoundedReplyBody(reply))) {
        country = *found;
        settings::setValue(settings::kTelemetryCountry, country);
      }
    });
  }
  // Precise: a coarse timer may fire up to 5 % early, inside the quiet first seconds. A named
  // child, so that a test which sends by itself can hold it back.
  auto* delay = new QTimer(this);
  delay->setObjectName(QStringLiteral("telemetryDelay"));
  delay->setSingleShot(true);
  delay->setTimerType(Qt::PreciseTimer);
  connect(delay, &QTimer::timeout, this, [this, delay] {
    delay->deleteLater();
    sendTelemetry();
    sendCrashReport();
  });
  delay->start(kTelemetryDelayMs);
}

void MainWindow::sendTelemetry() {
  if (telemetryBase.isEmpty()) return;
  const QNetworkRequest request =
      TelemetryRequest(EndpointUrl(telemetryBase, u"/rest/v1/kestrix2_events"), endpoints.telemetryKey);
  const QUuid userId = DailyUserId(QDateTime::currentDateTime());
  QNetworkReply* reply = telemetry->post(request, UsageEventBody(country, userId));
  connect(reply, &QNetworkReply::finished, this, [reply] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) qInfo() << "Can't connect to telemetry Server: " << reply->error();
  });
}

void MainWindow::sendCrashReport() {
  if (telemetryBase.isEmpty()) return;
  const QString path = QString::fromStdString(defaultCrashLogPath());
  QFile file;
  if (kestrix::openRegularFile(file, path)) return;
  const QString backtrace = CleanCrashLog(QString::fromUtf8(file.readAll()), endpoints.sourcePrefix, QDir::homePath());
  file.close();
  const QNetworkRequest request =
      TelemetryRequest(EndpointUrl(telemetryBase, u"/rest/v1/backtrace"), endpoints.telemetryKey);
  QNetworkReply* reply = telemetry->post(request, CrashReportBody(backtrace));
  connect(reply, &QNetworkReply::finished, this, [reply, path] {
    reply->deleteLater();
    // After a failure the log stays for the next start.
    if (reply->error() != QNetworkReply::NoError) {
      qInfo() << "Can't connect to crash Server: " << reply->error();
      return;
    }
    qInfo() << "Crash report sent to Server";
    QFile::remove(path);
  });
}
