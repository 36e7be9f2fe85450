/*
 * Drives the main window inside the test process and the built program as a separate process, and
 * checks what shows from outside: named widgets, the current mode, stored settings, log texts and
 * loaded trees. The in-process tests build a Window, look its parts up by name or type, act on
 * them and compare. StubMode joins as an additional mode and records the calls it gets. These
 * tests share the application's QSettings, which are cleared before each of them, so a value
 * written before the Window is built acts as start-up state. The program tests give each process a
 * home folder and read back its log, settings and screenshots.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <set>

#include "app/MainWindow.h"
#include "app/message_boxes.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/ModeAbstract.h"
#include "editor/ProjectRecord.h"
#include "editor/ProjectTreeModel.h"
#include "editor/ProjectWidget.h"
#include "kx_default_button_closer.h"
#include "kx_log_capture.h"
#include "kx_model_builders.h"
#include "kx_path_blocked.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "panels/NodesTreeModel.h"
#include "program_runs.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"

namespace {

// A mode the tests add next to the editor, to see the window host more than one.
class StubMode : public QObject, public ModeAbstract {
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)
 public:
  // The base gets null for both its pointers, so nothing in the stub may rely on them. The three
  // labels start without a parent; a stacked widget that takes one in becomes its parent and
  // deletes it. The action is a child of the stub and lives as long as the stub does.
  StubMode(const QString& name, int modeFlags, QObject* parent)
      : QObject(parent), ModeAbstract(nullptr, nullptr), modeName(name) {
    // Once the stub is the current mode, the ViewController reports this value as modeFlags(),
    // which is how the switching tests see that the flags moved along with the mode.
    flags = modeFlags;
    side = new QLabel(name + " side");
    right = new QLabel(name + " right");
    footer = new QLabel(name + " footer");
    action = new QAction(name + " action", this);
  }
  QString name() const override { return modeName; }
  QString iconPath() const override { return {}; }
  void init() override { calls << "init"; }
  // The two spellings keep an interactive switch apart from a forced one in the call list. The
  // answer is the same for both, so with allowLeave false even a forced switch is turned down.
  bool canLeave(bool ask) override {
    calls << (ask ? "canLeave(ask)" : "canLeave");
    return allowLeave;
  }
  QWidget* sideWidget() override { return side; }
  QWidget* rightWidget() override { return right; }
  QWidget* footerWidget() override { return footer; }
  void activate() override { calls << "activate"; }
  void deactivate() override { calls << "deactivate"; }
  // The list is handed out as it stands at the moment of the call, so a test has to fill in
  // buttons before the mode is made current.
  QList<ToolButtonInfo> toolButtons() override { return buttons; }
  QList<QAction*> actions() override { return {action}; }
  void onNodeConfigRequested(TreeID, NodeId, kestrix::NodeInstance::Ptr, BtGraphics::ClickedArea, int) override {}

  QString modeName;
  // Holds the calls in the order they came. Tests compare the whole list, so an additional or
  // repeated call fails them too, and they clear it to look at one later step alone.
  QStringList calls;
  bool allowLeave = true;
  QWidget* side;
  QWidget* right;
  QWidget* footer;
  QAction* action;
  QList<ToolButtonInfo> buttons;
};

// Finds by name and by type together, at any depth, so a widget with the right name but another
// class counts as missing. A miss gives null and a line in the log that names it, which explains a
// failure in a test that uses the pointer at once.
template <class T>
T* child(QObject& parent, const QString& name) {
  T* found = parent.findChild<T*>(name);
  if (!found) qWarning() << "no child" << name;
  return found;
}

// Holds one MainWindow for the length of a scope. The accessors search again on each call instead
// of keeping pointers, so they also find widgets that a mode switch has deleted and made anew,
// such as the Reorder button.
struct Window {
  MainWindow window;

  // These three accessors dereference the result unchecked: they need the window to have created
  // its DataController, ViewController and EditorMode as children by the time its constructor
  // returns.
  DataController& data() { return *window.findChild<DataController*>(); }
  ViewController& views() { return *window.findChild<ViewController*>(); }
  EditorMode& editor() { return *window.findChild<EditorMode*>(); }
  template <class T = QWidget>
  T* widget(const QString& name) {
    return child<T>(window, name);
  }
  QStackedWidget* stack(const QString& name) { return widget<QStackedWidget>(name); }
  // A stub mode, hosted on a button of its own.
  StubMode* addStub(const QString& name = "Stub", int flags = 0xf) {
    // The window is the stub's parent, so the raw pointer handed to the test stays good for as
    // long as the Window is in scope, and the test must not delete it.
    auto* stub = new StubMode(name, flags, &window);
    // A button of its own: the window's three buttons carry its three real modes.
    auto* button = widget<QToolButton>("toolButtonStubMode");
    // The first call for a window gets here after child() has logged "no child
    // toolButtonStubMode", which is expected. A second call would find the button again and hand
    // the same one to addMode.
    if (!button) {
      button = new QToolButton(widget("leftButtonsWidget"));
      button->setObjectName("toolButtonStubMode");
      widget("leftButtonsWidget")->layout()->addWidget(button);
    }
    // From here the stub gets init(). When the settings already hold its name under APP::Mode it
    // gets activate() as well, so a test that wants the editor to stay current must not have
    // stored that name.
    window.addMode(stub, button);
    return stub;
  }
};

// Replaces a file that is already there and gives back the path, or an empty string if the file
// can't be opened. The folder must exist. The file is closed on return, so the text is on disk
// before the window or the program reads it.
QString writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(text);
  return path;
}

// The trees go in as raw XML without escaping. The format number isn't checked, so treeFile(7,
// ...) makes the file of unknown version that formatOfTheStartFile needs.
QByteArray treeFile(int format, const QByteArray& trees) {
  return "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"" + QByteArray::number(format) + "\">\n" + trees + "</root>\n";
}

QByteArray tree(const QByteArray& id) {
  return "<BehaviorTree ID=\"" + id + "\"><Sequence><AlwaysSuccess/></Sequence></BehaviorTree>\n";
}

// deleteLater() only posts an event, and no event loop runs between two statements of a test.
// Delivering these events by hand makes the deletion happen now, so that a QPointer can be checked
// right after a mode switch.
void deleteDeferred() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A file that can't be opened and an empty file both give an empty array, so a test that compares
// two results has to know that the file is there.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of a tutorial sample that the test may change.
QString copySample(int format, const QString& name, const QString& folder) {
  QDir().mkpath(folder);
  const QString copy = folder + "/" + name;
  // QFile::copy refuses to overwrite, so a copy left by an earlier run would make it fail.
  QFile::remove(copy);
  if (!QFile::copy(kxtest::binDir() + QString("/samples_v%1/").arg(format) + name, copy)) return {};
  // QFile::copy takes the permissions over from the source. If the sample is read-only, the copy
  // would be as well, and a test that saves into it would fail.
  QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
  return copy;
}

// The model names of the palette, of every category, sorted.
QStringList paletteNames(EditorMode& editor) {
  QStringList names;
  // The palette is read as two levels: the top rows are the categories and their children the
  // models. Names are kept as often as they occur, so a model listed twice shows up in a
  // comparison with libraryNames().
  auto* model = editor.findChild<NodesTreeModel*>();
  for (int category = 0; category < model->rowCount(); ++category)
    for (int row = 0; row < model->item(category)->rowCount(); ++row)
      names << model->item(category)->child(row)->data(NodesTreeModel::NameRole).toString();
  names.sort();
  return names;
}

// The library's model IDs, sorted: the built-in ones, the others, or (no value) all.
QStringList libraryNames(DataController& data, std::optional<bool> builtin = std::nullopt) {
  QStringList names;
  // The test for no value comes first, so the optional is dereferenced only when it holds
  // something. With false, for example, a model is kept when hasFlag(BuiltIn) gives false, which
  // leaves the custom models and those made for subtrees.
  for (const auto& [id, model] : *data.modelLibrary())
    if (!builtin || model->hasFlag(kestrix::NodeModel::BuiltIn) == *builtin) names << QString::fromStdString(id);
  names.sort();
  return names;
}

// Several trees of one file give one entry. Comparing the result with a set of a single path
// therefore shows both that this file is loaded and that no tree of another file is left.
std::set<QString> filesOfTrees(DataController& data) {
  std::set<QString> files;
  for (const auto& [id, tree] : data.trees()) files.insert(id.file);
  return files;
}

// An edit the editor has not saved: the first node of the tree renamed.
void renameFirstNode(Window& w, const TreeID& id) {
  // The name is written straight into the tree that the DataController holds, without going
  // through the editor. The editor learns of the edit only by the onTreeUpdated() call at the end,
  // and the project counts as modified from then on.
  const kestrix::TreeInstance::Ptr t = w.data().getTree(id, true);
  t->nodes.front()->name = "renamed";
  t->hash();
  w.editor().onTreeUpdated(id);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs before each test function and before each of its data rows, so no stored mode, format or
  // geometry is carried over from one to the next. Values a test needs at start-up must be written
  // before it builds its Window.
  void init() { QSettings().clear(); }

  void objectNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("visible");  // to the window, once shown
    // The last value is compared only for widgets. The three layout rows carry true merely to fill
    // the column.
    const QList<std::tuple<const char*, const char*, bool>> rows{
        {"centralwidget", "QWidget", true},
        {"horizontalLayout", "QGridLayout", true},
        {"leftButtonsWidget", "QWidget", true},
        {"leftButtonsLayout", "QVBoxLayout", true},
        {"toolButtonEditMode", "QToolButton", true},
        {"toolButtonMonitorMode", "QToolButton", true},
        {"toolButtonLogMode", "QToolButton", true},
        {"buttonReloadStyle", "QPushButton", false},
        {"buttonCompact", "QToolButton", true},
        {"buttonZoom", "QToolButton", false},
        {"buttonLayout", "QToolButton", true},
        {"line", "QFrame", true},
        {"toolButtonHelp", "QToolButton", true},
        {"toolButtonPreferences", "QToolButton", true},
        {"leftSplitter", "QSplitter", true},
        {"leftPanel", "QFrame", true},
        {"stackedWidgetSide", "QStackedWidget", true},
        {"layoutWidget", "QWidget", true},
        {"centralLayout", "QVBoxLayout", true},
        {"mainStack", "QStackedWidget", true},
        {"welcomePage", "QWidget", true},
        {"welcomeStack", "QStackedWidget", true},
        {"tabPage", "QWidget", false},  // the welcome page is in front
        {"rightPanel", "QFrame", false},
        {"stackedWidgetRight", "QStackedWidget", false},
        {"footerWidget", "QWidget", true},
        {"stackedWidgetFooter", "QStackedWidget", false},  // the editor has no footer
        {"menubar", "QMenuBar", false},
        {"menuFile", "QMenu", false},
        {"menuMode", "QMenu", false},
        {"menuHelp", "QMenu", false},
        {"menufind", "QMenu", false},
    };
    for (const auto& [name, className, visible] : rows) QTest::newRow(name) << name << className << visible;
  }
  void objectNames() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(bool, visible);
    Window w;
    w.window.show();
    QCOMPARE(w.window.objectName(), QString("mainWindow"));
    // Names the mode panels and the split view use as well do not count.
    QSet<QObject*> pages{w.views().splitWidget()};
    // Collects the pages the modes have put into the four stacks. What lies inside them belongs to
    // a mode and not to the window's own form.
    for (const char* stack : {"stackedWidgetSide", "welcomeStack", "stackedWidgetRight", "stackedWidgetFooter"})
      for (int i = 0; i < w.stack(stack)->count(); ++i) pages.insert(w.stack(stack)->widget(i));
    QList<QObject*> found = w.window.findChildren<QObject*>(name);
    // Drops an object when one of its ancestors is a collected page. The walk starts at the
    // parent, so a page itself is not dropped for being a page, only for lying inside another one.
    found.removeIf([&](QObject* object) {
      for (QObject* up = object->parent(); up; up = up->parent())
        if (pages.contains(up)) return true;
      return false;
    });
    // Demands one match and no more: a second object of that name in the form would make lookups
    // by name ambiguous. It also guarantees that first() below has something to return.
    QCOMPARE(found.size(), 1);
    // metaObject() gives the exact class, so replacing a widget by a subclass with its own
    // Q_OBJECT fails here although a lookup by the base type would still succeed.
    QCOMPARE(QString(found.first()->metaObject()->className()), className);
    if (auto* widget = qobject_cast<QWidget*>(found.first())) QCOMPARE(widget->isVisibleTo(&w.window), visible);
    // The form's names before the constructor renamed them are gone.
    QVERIFY(!w.window.findChild<QObject*>("fSide") && !w.window.findChild<QObject*>("fSideRight"));
  }

  void actions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("onWindow");
    QTest::newRow("load") << "actionLoad"
                          << "Load Project or File..."
                          << "" << false;
    QTest::newRow("quit") << "actionQuit"
                          << "Quit"
                          << "Ctrl+Q" << true;
    QTest::newRow("shortcuts") << "actionKeyboardShortcuts"
                               << "Keyboard Shortcuts"
                               << "Ctrl+H" << true;
    QTest::newRow("search") << "actionSearch"
                            << "Search"
                            << "Ctrl+F" << true;
    QTest::newRow("about") << "actionAboutKestrix"
                           << "About Kestrix2"
                           << "" << false;
    QTest::newRow("clear recent") << "actionClearRecentFiles"
                                  << "Clear"
                                  << "" << false;
  }
  void actions() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(bool, onWindow);
    Window w;
    // The search stays on the window's direct children, so an action of the same name that belongs
    // to a mode or a panel can't satisfy the test.
    auto* action = w.window.findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut().toString(), shortcut);
    // An action added to the window itself keeps its shortcut working whatever the state of the
    // menu bar, which the objectNames rows expect to be hidden. The three actions with a shortcut
    // are therefore expected here and the others not.
    QCOMPARE(w.window.actions().contains(action), onWindow);
  }

  void quitClosesTheWindow() {
    Window w;
    w.window.show();
    w.window.findChild<QAction*>("actionQuit")->trigger();
    QVERIFY(!w.window.isVisible());
    // The geometry is stored on closing, so the key shows that Quit went through the normal close
    // and did not merely hide the window.
    QVERIFY(QSettings().contains("MainWindow::geometry"));
  }

  // Every picture the form and the start-up name is compiled in.
  void resourcesResolve() {
    // The pictures are looked up in the source texts themselves, so this test needs the source
    // tree at run time, at a fixed place relative to the test data folder.
    const QString sources = QDir::cleanPath(QStringLiteral(KX_TEST_DATA_DIR "/../../../app")) + "/";
    QSet<QString> paths;
    for (const QString file : {"MainWindow.ui", "main.cpp", "startup.cpp"}) {
      const QString text = QString::fromUtf8(kxtest::Home::read(sources + file));
      QVERIFY2(!text.isEmpty(), qPrintable(sources + file));
      // A match ends at a quote or at "<", which fits both a string in C++ code and the text of an
      // XML element in the .ui file.
      for (const auto& match : QRegularExpression(":/resources/[^\"<]+").globalMatch(text)) paths << match.captured();
    }
    // Without this floor, a pattern that no longer matched anything would leave the set empty and
    // the loop below would pass without checking a single picture.
    QVERIFY(paths.size() >= 10);
    for (const QString& path : paths) {
      QVERIFY2(QFile::exists(path), qPrintable(path));
      // A resource can exist and still not load as a picture, for instance when the image format
      // has no plug-in, so it is also drawn once.
      QVERIFY2(!QIcon(path).pixmap(32, 32).isNull(), qPrintable(path));
    }
  }

  // ---- Editor mode at start ----

  void editorCurrentAtStart_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("nothing stored") << "";
    QTest::newRow("editor stored") << "Editor";
    QTest::newRow("no mode of that name") << "Replay";
  }
  void editorCurrentAtStart() {
    QFETCH(QString, stored);
    // An empty value means that the key is left out, not that an empty string is stored under it.
    if (!stored.isEmpty()) QSettings().setValue("APP::Mode", stored);
    Window w;
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
    // The editor's flags are 0xf0, while the log replay and the stub have 0xf, so this number
    // tells which mode's flags the views have taken over.
    QCOMPARE(w.views().modeFlags(), 0xf0);
    QCOMPARE(w.stack("mainStack")->currentIndex(), 0);
    QCOMPARE(w.stack("welcomeStack")->currentWidget()->objectName(), QString("editorWelcome"));
    QCOMPARE(w.stack("stackedWidgetSide")->currentWidget()->objectName(), QString("editorPanel"));
    // The window is not shown in this test, so isVisible() would be false for any widget in it.
    // isHidden() asks whether the widget itself was hidden, which works without showing the
    // window.
    QVERIFY(w.stack("stackedWidgetFooter")->isHidden());
    QVERIFY(w.widget("rightPanel")->isHidden());
    QVERIFY(w.window.actions().contains(w.editor().saveCurrentFileAction()));
    QVERIFY(w.window.actions().contains(w.editor().recentFilesMenu()->menuAction()));
    // The editor's Reorder button sits with the tree views, not in the left column.
    auto* reorder = w.widget<QToolButton>("Reorder");
    QVERIFY(reorder);
    QVERIFY(!w.widget("leftButtonsWidget")->isAncestorOf(reorder));
    QVERIFY(w.views().splitWidget()->isAncestorOf(reorder));
    QCOMPARE(reorder->property("darkIconPath").toString(), QString(":/resources/icons_svg/magic-wand-green.svg"));
    QCOMPARE(reorder->property("lightIconPath").toString(), QString(":/resources/icons_svg/magic-wand.svg"));
    // The split view lives on the tab page.
    QVERIFY(w.widget("tabPage")->isAncestorOf(w.views().splitWidget()));
    // The icon size marks the current mode: its button has 34 x 34 and the buttons of the other
    // modes have 28 x 28.
    QCOMPARE(w.widget<QToolButton>("toolButtonEditMode")->iconSize(), QSize(34, 34));
    // A missing key reads as an empty string, which matches the row with nothing stored. In the
    // last row "Replay" must still be there: falling back to the editor does not overwrite the
    // stored name.
    QCOMPARE(QSettings().value("APP::Mode").toString(), stored);  // a start writes nothing
  }

  // The log replay is the window's third mode: a stored name makes it current at start, with its
  // welcome page, its footer and its flags.
  void logReplayStoredAtStart() {
    QSettings().setValue("APP::Mode", "Log Replay");
    Window w;
    QCOMPARE(w.window.currentModeName(), QString("Log Replay"));
    QCOMPARE(w.views().modeFlags(), 0xf);
    QCOMPARE(w.stack("mainStack")->currentIndex(), 0);
    QCOMPARE(w.stack("welcomeStack")->currentWidget()->objectName(), QString("LogReplayWelcome"));
    QCOMPARE(w.stack("stackedWidgetSide")->currentWidget()->objectName(), QString("ReplayPanelWidget"));
    QCOMPARE(w.stack("stackedWidgetFooter")->currentWidget()->objectName(), QString("ReplayControlsWidget"));
    QVERIFY(!w.stack("stackedWidgetFooter")->isHidden());
    QCOMPARE(w.stack("stackedWidgetRight")->currentWidget()->objectName(), QString("TransitionsWidget"));
    QVERIFY(w.widget("rightPanel")->isHidden());  // until a log is loaded
    QCOMPARE(w.widget<QToolButton>("toolButtonLogMode")->iconSize(), QSize(34, 34));
    QCOMPARE(w.widget<QToolButton>("toolButtonEditMode")->iconSize(), QSize(28, 28));
    QTest::mouseClick(w.widget<QToolButton>("toolButtonEditMode"), Qt::LeftButton);
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
    QCOMPARE(w.views().modeFlags(), 0xf0);
    QTest::mouseClick(w.widget<QToolButton>("toolButtonLogMode"), Qt::LeftButton);
    QCOMPARE(w.window.currentModeName(), QString("Log Replay"));
    // The name was stored before the start, but the click on the editor's button has replaced it
    // since, so finding it again shows that the last click wrote it.
    QCOMPARE(QSettings().value("APP::Mode").toString(), QString("Log Replay"));
  }

  void stateChangedSwitchesTheCentralPage() {
    Window w;
    // Signals are public functions, so the test can emit one in place of the views. Sender and
    // receiver live in the same thread and the slot runs inside the emit, so the page can be
    // checked on the next line.
    emit w.views().stateChanged(1);
    QCOMPARE(w.stack("mainStack")->currentWidget()->objectName(), QString("tabPage"));
    emit w.views().stateChanged(0);
    QCOMPARE(w.stack("mainStack")->currentWidget()->objectName(), QString("welcomePage"));
  }

  // The application style sheet's button rule must not squeeze the welcome tiles below
  // their form height, or their two lines of text overlap.
  void welcomeTilesKeepTheirHeight() {
    Window w;
    w.window.show();
    // Heights are final only after the shown window has been laid out, so the test waits for it to
    // be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QCoreApplication::processEvents();  // style polish and layout run from posted events
    for (const char* name : {"buttonWelcomeEmpty", "buttonWelcomeLoad", "buttonTutorials", "buttonWelcomeReload"}) {
      QPushButton* tile = w.widget<QPushButton>(name);
      QVERIFY(tile);
      QCOMPARE(tile->height(), 56);
    }
  }

  void rightPanelFollowsTheViews() {
    Window w;
    w.window.show();
    emit w.views().rightPanelVisiblityChanged(true);
    // isVisible() needs the widget and all its parents to be shown, hence the show() above. Checks
    // on a window that was not shown use isHidden() instead.
    QVERIFY(w.widget("rightPanel")->isVisible());
    emit w.views().rightPanelVisiblityChanged(false);
    QVERIFY(!w.widget("rightPanel")->isVisible());
  }

  void editorButtonStoresTheMode() {
    Window w;
    QTest::mouseClick(w.widget<QToolButton>("toolButtonEditMode"), Qt::LeftButton);
    // The editor is current already and a start stores nothing, so the value can only come from
    // the click.
    QCOMPARE(QSettings().value("APP::Mode").toString(), QString("Editor"));
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
  }

  // ---- Hosting more than one mode ----

  void switchingModes() {
    Window w;
    // A QPointer turns null when its object is deleted. It is used here to see that the editor's
    // button goes away with the mode and is not just hidden.
    QPointer<QToolButton> reorder = w.widget<QToolButton>("Reorder");
    StubMode* stub = w.addStub();
    QCOMPARE(stub->calls, QStringList{"init"});
    QVERIFY(w.widget<QToolButton>("toolButtonStubMode")->isVisibleTo(&w.window));
    QCOMPARE(w.window.currentModeName(), QString("Editor"));

    QTest::mouseClick(w.widget<QToolButton>("toolButtonStubMode"), Qt::LeftButton);
    QCOMPARE(w.window.currentModeName(), QString("Stub"));
    QCOMPARE(stub->calls, (QStringList{"init", "activate"}));
    QCOMPARE(QSettings().value("APP::Mode").toString(), QString("Stub"));
    QCOMPARE(w.views().modeFlags(), 0xf);
    // The stub brings no welcome page, so the tab page, index 1, comes to the front. The editor
    // and the log replay start on index 0.
    QCOMPARE(w.stack("mainStack")->currentIndex(), 1);  // no welcome page
    QCOMPARE(w.stack("stackedWidgetSide")->currentWidget(), stub->side);
    QCOMPARE(w.stack("stackedWidgetRight")->currentWidget(), stub->right);
    QCOMPARE(w.stack("stackedWidgetFooter")->currentWidget(), stub->footer);
    QVERIFY(!w.stack("stackedWidgetFooter")->isHidden());
    QVERIFY(w.widget("rightPanel")->isHidden());  // until the mode asks for it
    QVERIFY(w.window.actions().contains(stub->action));
    QVERIFY(!w.window.actions().contains(w.editor().saveCurrentFileAction()));
    // The editor keeps no list of calls as the stub does, so its disabled Reorder action serves as
    // the sign that it was deactivated.
    QVERIFY(!w.editor().reorderAction()->isEnabled());  // the editor was deactivated
    // Until the deferred deletion is delivered, the old Reorder button still exists and the check
    // below would fail.
    deleteDeferred();
    QVERIFY(reorder.isNull());
    QCOMPARE(w.widget<QToolButton>("toolButtonStubMode")->iconSize(), QSize(34, 34));
    QCOMPARE(w.widget<QToolButton>("toolButtonEditMode")->iconSize(), QSize(28, 28));

    // The button of the current mode changes nothing but stores its name again.
    QSettings().remove("APP::Mode");
    // The key was removed just before, so its return shows that the click writes the name even
    // when there is no mode to switch to.
    QTest::mouseClick(w.widget<QToolButton>("toolButtonStubMode"), Qt::LeftButton);
    QCOMPARE(stub->calls, (QStringList{"init", "activate"}));
    QCOMPARE(QSettings().value("APP::Mode").toString(), QString("Stub"));

    QTest::mouseClick(w.widget<QToolButton>("toolButtonEditMode"), Qt::LeftButton);
    // Here the stub is asked before it is deactivated: a mode that refuses must not have been shut
    // down already. The click asks interactively, hence "canLeave(ask)".
    QCOMPARE(stub->calls, (QStringList{"init", "activate", "canLeave(ask)", "deactivate"}));
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
    QCOMPARE(w.views().modeFlags(), 0xf0);
    QVERIFY(!w.window.actions().contains(stub->action));
    QVERIFY(w.editor().reorderAction()->isEnabled());
    // This is a new button, looked up by name. The one held at the start of the test was deleted
    // when the editor was left.
    QVERIFY(w.widget<QToolButton>("Reorder"));
  }

  void refusedSwitchKeepsEverything() {
    Window w;
    StubMode* stub = w.addStub();
    // setMode() makes the stub current without storing its name, which matters for the check of
    // APP::Mode below.
    w.window.setMode("Stub");
    stub->allowLeave = false;
    stub->calls.clear();
    QTest::mouseClick(w.widget<QToolButton>("toolButtonEditMode"), Qt::LeftButton);
    QCOMPARE(stub->calls, QStringList{"canLeave(ask)"});
    QCOMPARE(w.window.currentModeName(), QString("Stub"));
    // Since setMode() stored nothing, this value was written by the refused click: the name of the
    // mode that stayed current goes into the settings, not the name of the button that was
    // pressed.
    QCOMPARE(QSettings().value("APP::Mode").toString(), QString("Stub"));
    QCOMPARE(w.views().modeFlags(), 0xf);
    QVERIFY(w.window.actions().contains(stub->action));
    QCOMPARE(w.stack("stackedWidgetSide")->currentWidget(), stub->side);

    // Even a forced switch is refused by such a mode; opening in the editor reports it.
    const OpenFileResult result = w.window.openFileInEditor(kxtest::tempDir() + "/none.xml");
    // The test does not write none.xml, and yet the error speaks of the mode and not of the file:
    // the switch to the editor comes first, and its refusal ends the opening.
    QVERIFY(!result.success);
    QCOMPARE(result.error, QString("Not in Editor mode"));
    // The plain spelling shows that this switch was a forced one. An opening file doesn't ask the
    // interactive question, but the mode can still say no.
    QCOMPARE(stub->calls.last(), QString("canLeave"));
  }

  void setModeByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("current");
    QTest::newRow("hosted") << "Stub"
                            << "Stub";
    // Names are compared exactly: "stub" is not "Stub", and an unmatched name leaves the current
    // mode as it is.
    QTest::newRow("other case") << "stub"
                                << "Editor";
    QTest::newRow("not a mode name") << "Replay"
                                     << "Editor";
    QTest::newRow("log replay") << "Log Replay"
                                << "Log Replay";
    QTest::newRow("current mode") << "Editor"
                                  << "Editor";
  }
  void setModeByName() {
    QFETCH(QString, name);
    QFETCH(QString, current);
    Window w;
    StubMode* stub = w.addStub();
    w.window.setMode(name);
    QCOMPARE(w.window.currentModeName(), current);
    // Only the row that names the stub may activate it. In the other rows it has been hosted and
    // initialised but must not have been touched since.
    QCOMPARE(stub->calls.contains("activate"), current == "Stub");
    QVERIFY(!QSettings().contains("APP::Mode"));  // only the buttons store the mode
  }

  // A stored mode is made current when it is added, after the editor was current once.
  void storedModeIsSelectedWhenAdded() {
    QSettings().setValue("APP::Mode", "Stub");
    Window w;
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
    // The stub did not exist when the window was built, so the window started in the editor and
    // left the stored name alone. That name is matched here, when the mode is added.
    StubMode* stub = w.addStub();
    QCOMPARE(stub->calls, (QStringList{"init", "activate"}));
    QCOMPARE(w.window.currentModeName(), QString("Stub"));
  }

  void modeToolButtons() {
    Window w;
    StubMode* stub = w.addStub();
    auto* alpha = new QAction("Alpha", stub);
    alpha->setToolTip("Alpha tip");
    auto* beta = new QAction("Beta", stub);
    auto* menu = new QMenu;
    menu->addAction("Entry");
    beta->setMenu(menu);
    auto* gamma = new QAction("Gamma", stub);
    // In the checks below, a first value of 0 puts the button just before the column's spacer and
    // 1 just after it. The second path is the light icon. With false at the end the button goes to
    // the split view instead of the left column, which is why no column position is checked for
    // gamma.
    stub->buttons = {{0, ":/resources/icons_svg/gear_green.svg", "", alpha, true},
                     {1, ":/resources/icons_svg/log-green.svg", ":/resources/icons_svg/save.svg", beta, true},
                     {1, ":/resources/icons_svg/magic-wand-green.svg", "", gamma, false}};
    w.window.setMode("Stub");

    auto* layout = w.widget<QVBoxLayout>("leftButtonsLayout");
    auto* column = w.widget("leftButtonsWidget");
    auto* alphaButton = w.widget<QToolButton>("Alpha");
    auto* betaButton = w.widget<QToolButton>("Beta");
    auto* gammaButton = w.widget<QToolButton>("Gamma");
    QVERIFY(alphaButton && betaButton && gammaButton);
    // Looks for the stretch that divides the column. If there were none, spacer would stay -1 and
    // the index of alphaButton would be compared with -2, which indexOf() can't return, so the
    // test fails rather than passing by chance.
    int spacer = -1;
    for (int i = 0; i < layout->count(); ++i)
      if (layout->itemAt(i)->spacerItem()) spacer = i;
    QCOMPARE(layout->indexOf(alphaButton), spacer - 1);
    QCOMPARE(layout->indexOf(betaButton), spacer + 1);
    QCOMPARE(alphaButton->toolTip(), QString("Alpha tip"));
    QCOMPARE(alphaButton->size(), QSize(60, 40));
    QCOMPARE(betaButton->property("lightIconPath").toString(), QString(":/resources/icons_svg/save.svg"));
    QVERIFY(!column->isAncestorOf(gammaButton));
    QVERIFY(w.views().splitWidget()->isAncestorOf(gammaButton));

    // A disabled action hides its button; enabling it shows the button again.
    w.window.show();
    // Visibility means something only now that the window is shown, and it has to be true here for
    // the change by setEnabled(false) to prove anything.
    QVERIFY(alphaButton->isVisible());
    alpha->setEnabled(false);
    QVERIFY(!alphaButton->isVisible());
    alpha->setEnabled(true);
    QVERIFY(alphaButton->isVisible());

    // A click triggers the action, or pops its menu up.
    QSignalSpy triggered(gamma, &QAction::triggered);
    gammaButton->click();
    QCOMPARE(triggered.size(), 1);
    // While this object is in scope, menus are answered by the callback below instead of waiting
    // for a user, so betaButton->click() returns.
    kxtest::ScriptedQuestionsScope questions;
    bool checkedWhileOpen = false;
    // The button is checked only as long as its menu is open, so this has to be read from inside
    // the callback. Returning null stands for closing the menu without choosing an entry.
    questions->onMenu = [&](QMenu& shown) -> QAction* {
      checkedWhileOpen = &shown == menu && betaButton->isChecked();
      return nullptr;
    };
    QVERIFY(betaButton->isCheckable());
    betaButton->click();
    QCOMPARE(questions->menuCount, 1);
    QVERIFY(checkedWhileOpen);
    QVERIFY(!betaButton->isChecked());

    // Leaving the mode deletes its buttons.
    QPointer<QToolButton> gone = alphaButton;
    w.window.setMode("Editor");
    deleteDeferred();
    QVERIFY(gone.isNull());
    QVERIFY(!w.window.findChild<QToolButton*>("Gamma"));
    // QAction::setMenu() does not take ownership, so the test deletes the menu itself, after the
    // button that pops it up is gone.
    delete menu;
  }

  // ---- Files ----

  void openFileInEditor() {
    Window w;
    const QString dir = kxtest::tempDir();
    const QString good = writeFile(dir + "/two.xml", treeFile(4, tree("Zeta") + tree("Alpha")));
    const OpenFileResult opened = w.window.openFileInEditor(good);
    QVERIFY2(opened.success, qPrintable(opened.error));
    // The file has Zeta before Alpha. The result is expected in alphabetical order, not in the
    // order of the file.
    QCOMPARE(opened.trees, (QStringList{"Alpha", "Zeta"}));
    QVERIFY(opened.error.isEmpty());

    // The text breaks off in the middle of an attribute, so it isn't well-formed XML and no tree
    // can be taken from it.
    const QString broken = writeFile(dir + "/broken.xml", "<root TRLIC_format=\"4\"><BehaviorTree ID=");
    const OpenFileResult failed = w.window.openFileInEditor(broken);
    QVERIFY(!failed.success);
    QVERIFY(failed.trees.isEmpty());
    QCOMPARE(failed.error, QString("Failed to load file"));
  }

  // From another mode the editor becomes current without that mode's question.
  void openFileInEditorFromAnotherMode() {
    Window w;
    StubMode* stub = w.addStub();
    w.window.setMode("Stub");
    stub->calls.clear();
    const QString path = writeFile(kxtest::tempDir() + "/t.xml", treeFile(4, tree("B") + tree("A")));
    const OpenFileResult opened = w.window.openFileInEditor(path);
    QVERIFY(opened.success);
    QCOMPARE(opened.trees, (QStringList{"A", "B"}));
    QCOMPARE(stub->calls, (QStringList{"canLeave", "deactivate"}));
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
  }

  void openFileRouting_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("toEditor");
    QTest::newRow("tree") << "t.xml" << true;
    QTest::newRow("project") << "p.btproj" << true;
    QTest::newRow("text") << "notes.txt" << true;
    QTest::newRow("flat log") << "run.fbl" << false;
    // The rows in capitals check that the suffix is compared without regard to case. A plain
    // comparison with "btlog" or "db3" would send these logs to the editor.
    QTest::newRow("trace log in capitals") << "run.BTLOG" << false;
    QTest::newRow("db3 in capitals") << "run.DB3" << false;
    QTest::newRow("sqll") << "run.sqll" << false;
  }
  void openFileRouting() {
    QFETCH(QString, fileName);
    QFETCH(bool, toEditor);
    // No file is written at this path. The test looks only at where a name is sent and what is
    // reported, not at the contents.
    const QString path = kxtest::tempDir() + "/" + fileName;
    {
      // Logs go to Log-replay mode, which becomes current and opens them with the parser of their
      // suffix (this process registers none).
      Window w;
      // This signal is the way to the editor: it must carry the path once for a tree, project or
      // text file and must not come for a log.
      QSignalSpy requests(&w.views(), &ViewController::openFileRequested);
      kxtest::LogCapture log;
      w.window.openFile(path);
      QCOMPARE(requests.size(), toEditor ? 1 : 0);
      if (toEditor) QCOMPARE(requests.first().first().toString(), path);
      QCOMPARE(w.window.currentModeName(), QString(toEditor ? "Editor" : "Log Replay"));
      // Without a display, a message box becomes a log line made of its title and its text.
      // suffix() keeps the case of the file name, so for run.DB3 the text has [DB3] and not [db3].
      const QStringList warnings =
          log.texts().filter("[headless] \"Error loading File\" : \"The file extension [" +
                             QFileInfo(fileName).suffix() + "] is not recognized as a valid one\"");
      QCOMPARE(warnings.size(), toEditor ? 0 : 1);
      QVERIFY(log.texts().filter("Log replay not available").isEmpty());
    }
    {
      // With an opener registered, logs go there, and nothing is said.
      Window w;
      QStringList opened;
      // The suffixes are registered in mixed case on purpose: run.fbl has to match "FBL" and
      // run.BTLOG has to match "btlog", so case must not count on either side.
      w.window.registerFileOpener({"btlog", "FBL", "sqll", "db3"}, [&](const QString& p) {
        opened << p;
        return true;
      });
      QSignalSpy requests(&w.views(), &ViewController::openFileRequested);
      kxtest::LogCapture log;
      w.window.openFile(path);
      QCOMPARE(opened, toEditor ? QStringList() : QStringList{path});
      QCOMPARE(requests.size(), toEditor ? 1 : 0);
      QVERIFY(log.texts().filter("Log replay not available").isEmpty());
    }
  }

  void failingOpenerIsReported() {
    Window w;
    // The lambda has no return statement, so its return type is written out; otherwise it would be
    // deduced as void. The exception must be caught by the window and shown as a box, since one
    // that escaped from openFile() would end the test.
    w.window.registerFileOpener({"fbl"}, [](const QString&) -> bool { throw std::runtime_error("parser gone"); });
    kxtest::LogCapture log;
    w.window.openFile(kxtest::tempDir() + "/run.fbl");
    QCOMPARE(log.texts().filter("[headless] \"Error\" : \"parser gone\"").size(), 1);
  }

  // ---- Format version ----

  void formatChange_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("inForce");
    QTest::addColumn<QString>("stored");  // empty: nothing written
    QTest::addColumn<QString>("title");
    QTest::newRow("to 3") << 3 << 3 << "3"
                          << "Kestrix 2 (V3 Compatibility)";
    QTest::newRow("same") << 4 << 4 << ""
                          << "Kestrix 2";
    // 7 and 0 are numbers that the enum cast lets through. Such a request must leave the format,
    // the stored value and the title as they were, just like a request for the format in force.
    QTest::newRow("unknown") << 7 << 4 << ""
                             << "Kestrix 2";
    QTest::newRow("zero") << 0 << 4 << ""
                          << "Kestrix 2";
  }
  void formatChange() {
    QFETCH(int, requested);
    QFETCH(int, inForce);
    QFETCH(QString, stored);
    QFETCH(QString, title);
    Window w;
    QCOMPARE(w.window.windowTitle(), QString("Kestrix 2"));
    w.window.onFormatChangeRequested(BT::BTFormat(requested));
    QCOMPARE(int(DataController::format()), inForce);
    QCOMPARE(QSettings().value("Kestrix::format").toString(), stored);
    QCOMPARE(w.window.windowTitle(), title);
    // The library size shows that the models were exchanged together with the format: 29 models
    // under V3 and 42 under V4. A change of the number alone would leave the old set in place.
    QCOMPARE(w.data().modelLibrary()->size(), std::size_t(inForce == 3 ? 29 : 42));
    // And back.
    w.window.onFormatChangeRequested(BT::BTFormat::V4);
    QCOMPARE(w.window.windowTitle(), QString("Kestrix 2"));
    QCOMPARE(w.data().modelLibrary()->size(), std::size_t(42));
  }

  void refusedFormatChangeStoresTheFormatInForce() {
    Window w;
    StubMode* stub = w.addStub();
    w.window.setMode("Stub");
    stub->allowLeave = false;
    // The settings are written first and onSettingsUpdated() called afterwards, because the call
    // passes no values and the window has to read the new ones from there.
    QSettings().setValue("Kestrix::format", 3);  // as the preferences would
    w.window.onSettingsUpdated();
    QCOMPARE(stub->calls.last(), QString("canLeave(ask)"));
    QCOMPARE(int(DataController::format()), 4);
    // The stored 3 is put back to 4, so the settings agree with the format still in force.
    // Otherwise the next start would come up in V3 although the change was refused.
    QCOMPARE(QSettings().value("Kestrix::format").toInt(), 4);
    QCOMPARE(w.window.windowTitle(), QString("Kestrix 2"));
  }

  void storedFormat_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("inForce");
    QTest::addColumn<bool>("warned");
    QTest::newRow("3") << QVariant(3) << 3 << false;
    QTest::newRow("4") << QVariant(4) << 4 << false;
    QTest::newRow("7") << QVariant(7) << 4 << true;
    QTest::newRow("word") << QVariant("v3") << 4 << true;
  }
  void storedFormat() {
    QFETCH(QVariant, stored);
    QFETCH(int, inForce);
    QFETCH(bool, warned);
    QSettings().setValue("Kestrix::format", stored);
    // Installed before the Window is built, since the warning about a bad stored format is given
    // during its construction.
    kxtest::LogCapture log;
    Window w;
    QCOMPARE(int(DataController::format()), inForce);
    QCOMPARE(w.data().modelLibrary()->size(), std::size_t(inForce == 3 ? 29 : 42));
    QCOMPARE(w.window.windowTitle(), inForce == 3 ? QString("Kestrix 2 (V3 Compatibility)") : QString("Kestrix 2"));
    QCOMPARE(log.texts().filter("Unsupported format version in the settings").size(), warned ? 1 : 0);
    QCOMPARE(QSettings().value("Kestrix::format"), stored);  // a fallback is not written back
  }

  // A V3 file switches the format (headless, without the question) and the title follows. The
  // switch starts from an empty project: the V4 file loaded before is not kept under V3.
  void v3FileSwitchesTheFormat() {
    Window w;
    // The V4 sample is loaded first so that the switch has something to drop. With an empty
    // project, the checks on the loaded files could not tell a cleared project from a kept one.
    const QString v4 = copySample(4, "05_several_trees.xml", kxtest::tempDir() + "/v4");
    QVERIFY(w.window.openFileInEditor(v4).success);
    const QString path = writeFile(kxtest::tempDir() + "/v3.xml", treeFile(3, tree("Old")));
    const OpenFileResult opened = w.window.openFileInEditor(path);
    QVERIFY2(opened.success, qPrintable(opened.error));
    QCOMPARE(int(DataController::format()), 3);
    QCOMPARE(QSettings().value("Kestrix::format").toInt(), 3);
    QCOMPARE(w.window.windowTitle(), QString("Kestrix 2 (V3 Compatibility)"));
    QCOMPARE(filesOfTrees(w.data()), std::set<QString>{path});
    QCOMPARE(w.editor().projectRecord().loadedFiles(), std::set<QString>{path});
    QCOMPARE(libraryNames(w.data(), false), QStringList{"Old"});  // its SubTree model only
    // The data and the views are checked separately: a tree gone from the DataController could
    // still have been left open as a tab.
    QVERIFY(!w.views().isTreeLoaded(TreeID(v4, "GardenRound")));
  }

  // ---- Model import of a file that is not taken ----

  // A file names models the library lacks; the model wizard proposes each and the user rejects
  // one of them. The file is not loaded, and the library, the trees and the project's mark are
  // exactly as before the open.
  void rejectedImportLeavesEverything_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("accepted");  // models the wizard makes; any other is rejected
    QTest::addColumn<QStringList>("removed");   // modelRemoved signals expected
    // Names three models the test library lacks, met in the order Lift, Hover, Dive. The order
    // matters, since the wizard stops at the first one rejected.
    const QByteArray unknown = "<BehaviorTree ID=\"New\"><Sequence><Lift/><Hover/><Dive/></Sequence></BehaviorTree>\n";
    // The file defines Lift itself, so the wizard is first asked for Hover and is turned down at
    // once. By then Lift and Ready have come in from the file, and both must be taken out again.
    QTest::newRow("own models") << treeFile(4, unknown + "<TreeNodesModel><Action ID=\"Lift\"/>"
                                                         "<Condition ID=\"Ready\"/></TreeNodesModel>\n")
                                << QStringList{} << QStringList{"Lift Action", "Ready Condition"};
    // Lift comes from the file, Hover is made in the wizard and Dive is rejected. Both added
    // models have to go, whichever way they got into the library.
    QTest::newRow("one accepted, the next rejected")
        << treeFile(4, unknown + "<TreeNodesModel><Action ID=\"Lift\"/></TreeNodesModel>\n") << QStringList{"Hover"}
        << QStringList{"Hover Action", "Lift Action"};
    // Loading replaces a model of the same ID (headless loads do), then the import is rejected:
    // the old model comes back with the values of the port the new one lacks.
    QTest::newRow("stored model redefined")
        << treeFile(4, unknown + "<TreeNodesModel><Action ID=\"Lift\"/><Action ID=\"Grab\">"
                                 "<input_port name=\"force\"/></Action></TreeNodesModel>\n")
        << QStringList{} << QStringList{"Lift Action"};
    // No models of its own: only the wizard changes the library.
    QTest::newRow("wizard models only") << treeFile(4, unknown) << QStringList{"Lift", "Hover"}
                                        << QStringList{"Hover Action", "Lift Action"};
    // Its own models are the stored ones: nothing changes the library before the rejection.
    QTest::newRow("stored models named again")
        << treeFile(4, unknown + "<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"target\"/>"
                                 "<input_port name=\"speed\"/></Action></TreeNodesModel>\n")
        << QStringList{} << QStringList{};
    // A built-in model replaced by the file's own comes back with its flag.
    QTest::newRow("built-in model redefined")
        << treeFile(4, unknown + "<TreeNodesModel><Action ID=\"Sleep\"><input_port name=\"other\"/></Action>"
                                 "</TreeNodesModel>\n")
        << QStringList{} << QStringList{};
  }
  void rejectedImportLeavesEverything() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, removed);
    // A folder for each row, named by its tag, keeps the base, project and new files of the rows
    // apart.
    const QString dir = kxtest::tempDir() + "/" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(dir));
    // A saved project, so that the project starts unmodified, with a custom model in use.
    const QString base = writeFile(dir + "/base.xml",
                                   treeFile(4, "<BehaviorTree ID=\"Base\"><Sequence><Grab target=\"cup\" "
                                               "speed=\"2\"/></Sequence></BehaviorTree>\n<TreeNodesModel><Action "
                                               "ID=\"Grab\"><input_port name=\"target\"/><input_port "
                                               "name=\"speed\"/></Action></TreeNodesModel>\n"));
    // The project includes the base file by a relative path, so both have to lie in the same
    // folder.
    const QString project =
        writeFile(dir + "/p.btproj", "<root TRLIC_format=\"4\" project_name=\"P\"><include path=\"base.xml\"/></root>");
    const QString path = writeFile(dir + "/new.xml", file);
    Window w;
    QVERIFY(w.window.openFileInEditor(project).success);
    ProjectRecord& record = w.editor().projectRecord();
    QVERIFY(!record.isModified());
    QVERIFY(!w.editor().projectPanel()->treeModel()->isProjectModified());
    const QStringList library = libraryNames(w.data());
    const QStringList builtins = libraryNames(w.data(), true);
    const QStringList palette = paletteNames(w.editor());
    // The shared pointers are kept, not just the names. Comparing them later shows that the very
    // same model object is back in the library and not an equal copy, to which the existing nodes
    // would not be bound.
    const kestrix::NodeModel::Ptr sleep = *w.data().getModel("Sleep");
    const kestrix::NodeModel::Ptr grab = *w.data().getModel("Grab");
    // Takes the last node of the tree, the Grab leaf. It stands for the nodes already in use,
    // whose model and port values an import must not disturb.
    const kestrix::NodeInstance::Ptr grabNode = w.data().getTree(TreeID(base, "Base"), true)->nodes.back();
    QCOMPARE(grabNode->model, grab);
    const std::vector<std::string> grabValues = grabNode->portValues;
    QCOMPARE(grabValues, (std::vector<std::string>{"cup", "2"}));
    const std::uint64_t baseHash = w.data().getTree(TreeID(base, "Base"), true)->hash();

    kxtest::ScriptedQuestionsScope questions;
    questions->onWizard = [&](const QString& text) -> kestrix::NodeModel::Ptr {
      // Takes the model's name out of the XML snippet in the question. For "<Lift/>", the part
      // after the first "<" is "Lift/>", and cutting at the first space, slash or ">" leaves
      // "Lift". Returning null stands for rejecting the proposal.
      const QString id = text.section('<', 1).section(QRegularExpression("[ />]"), 0, 0);
      return accepted.contains(id) ? kxtest::makeModel(id.toStdString(), BT::NodeType::Action) : nullptr;
    };
    QStringList removedSignals;
    // Connected only after the project was loaded, so the list holds just the removals made by the
    // import that is undone.
    connect(&w.data(), &DataController::modelRemoved, &w.window,
            [&](const QString& name, const QString& type) { removedSignals << name + " " + type; });

    QVERIFY(!w.window.openFileInEditor(path).success);
    // The wizard comes once for each accepted model and once more for the rejected one, and then
    // not again. In the row with Lift and Hover accepted, that is 2 + 1 = 3, the last being Dive.
    QCOMPARE(questions->wizardTexts.size(), accepted.size() + 1);
    // The order in which the models are taken out is not part of what is tested, so both sides are
    // compared sorted.
    removedSignals.sort();
    QCOMPARE(removedSignals, removed);
    QCOMPARE(libraryNames(w.data()), library);
    QCOMPARE(libraryNames(w.data(), true), builtins);
    QCOMPARE(paletteNames(w.editor()), palette);
    QCOMPARE(*w.data().getModel("Sleep"), sleep);
    QVERIFY(sleep->hasFlag(kestrix::NodeModel::BuiltIn));
    QCOMPARE(*w.data().getModel("Grab"), grab);
    QCOMPARE(grabNode->model, grab);
    // A model without the "speed" port was or could have been in the library meanwhile, so the
    // values "cup" and "2" are checked as well as the model: getting the model back is not enough
    // if a node lost a value on the way.
    QCOMPARE(grabNode->portValues, grabValues);
    QCOMPARE(w.data().getTree(TreeID(base, "Base"), true)->hash(), baseHash);
    QCOMPARE(filesOfTrees(w.data()), std::set<QString>{base});
    // The mark is checked at the record as a whole, at the project alone and in the tree panel,
    // since each could have been set by the import and then left behind.
    QVERIFY(!record.isModified());
    QVERIFY(!record.isProjectModified());
    QVERIFY(!w.editor().projectPanel()->treeModel()->isProjectModified());
  }

  // The compact button shows whether the port rows are hidden.
  void settingsCheckTheCompactButton() {
    Window w;
    auto* compact = w.widget<QToolButton>("buttonCompact");
    QVERIFY(!compact->isChecked());
    // The button means the opposite of the setting: ports_show false makes it checked. With
    // nothing stored, it starts unchecked, as if the ports were shown.
    QSettings().setValue("Settings::ports_show", false);
    w.window.onSettingsUpdated();
    QVERIFY(compact->isChecked());
    QSettings().setValue("Settings::ports_show", true);
    w.window.onSettingsUpdated();
    QVERIFY(!compact->isChecked());
  }

  // ---- Geometry ----

  void closingStoresGeometry_data() {
    QTest::addColumn<bool>("rightShown");
    QTest::newRow("right panel hidden") << false;
    QTest::newRow("right panel shown") << true;
  }
  void closingStoresGeometry() {
    QFETCH(bool, rightShown);
    // A width remembered for the right panel from an earlier session. The row with the hidden
    // panel checks that closing does not overwrite it.
    QSettings().setValue("MainWindow::splitterSize::2", 123);
    Window w;
    w.window.resize(1600, 800);
    w.window.show();
    if (rightShown) {
      emit w.views().rightPanelVisiblityChanged(true);
      // The splitter gives the panel its width only when the layout has run, so this keeps
      // processing events until the size is above zero.
      QTRY_VERIFY(w.widget<QSplitter>("leftSplitter")->sizes().value(2) > 0);
    }
    // Read before close(), because these are the sizes the stored values are compared with.
    const QList<int> sizes = w.widget<QSplitter>("leftSplitter")->sizes();
    QVERIFY(w.window.close());
    QSettings settings;
    QVERIFY(!settings.value("MainWindow::geometry").toByteArray().isEmpty());
    QVERIFY(settings.contains("MainWindow::windowState"));
    QCOMPARE(settings.value("MainWindow::splitterSize::0").toInt(), sizes[0]);
    QCOMPARE(settings.value("MainWindow::splitterSize::1").toInt(), sizes[1]);
    QVERIFY(sizes[0] > 0 && sizes[1] > 0);
    if (rightShown) {
      QVERIFY(sizes[2] > 0);
      QCOMPARE(settings.value("MainWindow::splitterSize::2").toInt(), sizes[2]);
    } else {
      // A hidden pane has the size 0. Storing that would lose the panel's width, so the 123 from
      // before has to survive the close.
      QCOMPARE(sizes[2], 0);
      QCOMPARE(settings.value("MainWindow::splitterSize::2").toInt(), 123);
    }
    // Closing leaves the editor.
    QVERIFY(!w.editor().reorderAction()->isEnabled());
  }

  void geometryRestored() {
    QRect stored;
    {
      // The first window lives in its own block, so it has been closed and destroyed before the
      // second is built and reads what was stored.
      Window w;
      w.window.setGeometry(100, 120, 900, 600);
      w.window.show();
      QVERIFY(w.window.close());
      stored = w.window.geometry();
    }
    Window w;
    // Only the size is compared. The position isn't, since a window system may place a window
    // itself.
    QCOMPARE(w.window.geometry().size(), stored.size());
  }

  void splitterSizesAtShow_data() {
    QTest::addColumn<int>("side");  // -1: nothing stored
    QTest::addColumn<int>("centre");
    // The -1 means that no sizes are written. 900 is then the centre's default share, which
    // belongs to the 300 that the test assumes for the side panel.
    QTest::newRow("defaults") << -1 << 900;
    QTest::newRow("stored") << 280 << 1000;
    QTest::newRow("zero leaves the layout") << 0 << 0;
  }
  void splitterSizesAtShow() {
    QFETCH(int, side);
    QFETCH(int, centre);
    if (side >= 0) {
      QSettings().setValue("MainWindow::splitterSize::0", side);
      QSettings().setValue("MainWindow::splitterSize::1", centre);
    }
    Window w;
    // The size is set before show(), since the stored sizes are applied to the splitter at that
    // point and depend on the width there is to share out.
    w.window.resize(1600, 800);
    auto* splitter = w.widget<QSplitter>("leftSplitter");
    w.window.show();
    const QList<int> sizes = splitter->sizes();
    if (side == 0) {
      QVERIFY(sizes.first() >= 260);  // the side panel's minimum width
    } else {
      // The stored sizes are shares of the width the splitter really has (the right panel is hidden).
      const int wanted = side < 0 ? 300 : side;
      // The stored pair is scaled to the width that is really there. With 280 and 1000 stored and
      // 1500 to share out, the side panel is due 280 * 1500 / 1280, about 328; with the defaults
      // 300 and 900 it would be 375.
      const double expected = double(wanted) * (sizes[0] + sizes[1]) / (wanted + centre);
      // The panel's width is kept between 260 and 400, so the expected share is limited in the
      // same way. Three pixels are allowed for rounding.
      QVERIFY2(qAbs(sizes[0] - qBound(260.0, expected, 400.0)) <= 3, qPrintable(QString::number(sizes[0])));
    }
    QVERIFY(splitter->isCollapsible(0));
    QVERIFY(!splitter->childrenCollapsible());  // so the central pane never collapses
    QVERIFY(splitter->isCollapsible(2));
  }
};

// Runs with a display (see tests/app/CMakeLists.txt): the editor asks its own question there.
class MainWindowDisplayTest : public QObject {
  Q_OBJECT
 private slots:
  // With the settings cleared, MainWindow::geometry is missing at the start of each test. The
  // tests rely on this: a key that is still missing after close() shows that the closing was
  // turned down before anything was stored.
  void init() { QSettings().clear(); }

  void cancelKeepsTheWindowOpen() {
    if (IsHeadless()) QSKIP("needs a display; run as app.MainWindowDisplayTest.xvfb");
    Window w;
    w.window.show();
    const QString path = writeFile(kxtest::tempDir() + "/t.xml", treeFile(4, tree("T")));
    QVERIFY(w.window.openFileInEditor(path).success);
    // An edit the editor has not saved.
    const TreeID id(path, "T");
    w.data().getTree(id, true)->nodes.front()->name = "renamed";
    w.data().getTree(id, true)->hash();
    w.editor().onTreeUpdated(id);
    QVERIFY(w.editor().projectRecord().isModified());

    kxtest::ScriptedQuestionsScope questions;
    QString title;
    // The callback gets the box that would be shown and returns the button to press. The title is
    // noted so that the test can tell which question was asked.
    questions->onBox = [&](QMessageBox& box) {
      title = box.windowTitle();
      return box.button(QMessageBox::Cancel);
    };
    QVERIFY(!w.window.close());
    QCOMPARE(title, QString("Unsaved changes!"));
    QVERIFY(w.window.isVisible());
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
    QVERIFY(w.editor().reorderAction()->isEnabled());  // not deactivated
    QVERIFY(!QSettings().contains("MainWindow::geometry"));
    // A refused close must leave the project loaded, not only the window open.
    QCOMPARE(w.data().trees().size(), std::size_t(1));

    // The second close asks again, because the edit is still unsaved. Discard lets it through, and
    // now the geometry is stored.
    questions->onBox = [](QMessageBox& box) { return box.button(QMessageBox::Discard); };
    QVERIFY(w.window.close());
    QVERIFY(QSettings().contains("MainWindow::geometry"));
  }

  // Quitting or going to another mode asks about the unsaved edit; answered Save, the save fails
  // on the tree file: the window stays open in Editor mode with the project and its edit.
  void failedSaveKeepsTheEditor_data() {
    QTest::addColumn<QString>("request");
    QTest::newRow("quit") << "quit";
    QTest::newRow("another mode") << "mode";
  }
  void failedSaveKeepsTheEditor() {
    if (IsHeadless()) QSKIP("needs a display; run as app.MainWindowDisplayTest.xvfb");
    QFETCH(QString, request);
    const QString folder = kxtest::tempDir() + "/failedsave_" + request;
    QVERIFY(QDir().mkpath(folder + "/sub"));
    // The tree file lies in a folder below the project's, so blocking that folder makes the save
    // fail at the tree file while the project's own folder stays as it was.
    const QString file = writeFile(folder + "/sub/t.xml", treeFile(4, tree("T")));
    const QString project =
        writeFile(folder + "/p.btproj", "<root TRLIC_format=\"4\" project_name=\"P\"><include path=\"sub/t.xml\"/></root>");
    Window w;
    w.window.show();
    QVERIFY(w.window.openFileInEditor(project).success);
    const TreeID id(file, "T");
    renameFirstNode(w, id);
    const kxtest::PathBlocked block(folder + "/sub");  // nothing can be written into the tree file's folder

    kxtest::ScriptedQuestionsScope questions;
    questions->onBox = [](QMessageBox& box) { return box.button(QMessageBox::Save); };
    questions->onDialog = [](QDialog&) { return int(QDialog::Accepted); };
    // Has to be there before the close or the click below: the error box comes up inside that
    // call, and without something to press its button the test would wait there.
    const kxtest::DefaultButtonCloser closer;  // the box of the write error
    if (request == "quit")
      QVERIFY(!w.window.close());
    else
      QTest::mouseClick(w.widget<QToolButton>("toolButtonLogMode"), Qt::LeftButton);

    // One scripted question only, the unsaved-changes box. The box of the write error is not among
    // these titles, so it is read through LastMessageBoxTitle().
    QCOMPARE(questions->boxTitles, QStringList{"Unsaved changes!"});
    QCOMPARE(LastMessageBoxTitle(), QString("Error in save to file"));
    QVERIFY(w.window.isVisible());
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
    QVERIFY(w.editor().reorderAction()->isEnabled());  // not deactivated
    QVERIFY(!QSettings().contains("MainWindow::geometry"));
    QCOMPARE(w.data().getTree(id, true)->nodes.front()->name, std::string("renamed"));
    // After the failed save, the file still counts as modified, so the next attempt to quit asks
    // again and the edit is not lost silently.
    QVERIFY(w.editor().projectRecord().isFileModified(file));
    QCOMPARE(w.editor().projectRecord().path, project);
  }

  // A modified V4 file is open when a V3 file asks for the switch; the unsaved-changes question
  // decides. Whatever it protects, no V4 tree is kept, shown or saved under V3.
  void formatSwitchWithUnsavedChanges_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("discard") << int(QMessageBox::Discard);
    QTest::newRow("save") << int(QMessageBox::Save);
    QTest::newRow("cancel") << int(QMessageBox::Cancel);
  }
  void formatSwitchWithUnsavedChanges() {
    if (IsHeadless()) QSKIP("needs a display; run as app.MainWindowDisplayTest.xvfb");
    QFETCH(int, answer);
    // The row's tag names the folder, so the copies and the saved project of one answer are not
    // seen by the next.
    const QString folder = kxtest::tempDir() + "/" + QTest::currentDataTag();
    const QString v4 = copySample(4, "05_several_trees.xml", folder + "/v4");
    const QString v3 = copySample(3, "03_custom_models.xml", folder + "/v3");
    QVERIFY(!v4.isEmpty() && !v3.isEmpty());
    kxtest::ScriptedQuestionsScope questions;
    QStringList titles;
    // The return type is written out because the branches return a button pointer or a plain
    // nullptr, which can't be deduced as one type.
    questions->onBox = [&](QMessageBox& box) -> QAbstractButton* {
      titles << box.windowTitle();
      if (box.windowTitle() == "Unsaved changes!") return box.button(QMessageBox::StandardButton(answer));
      // The format box: switch once; when the switch was refused it comes again and is cancelled.
      if (titles.count("Wrong format in <root>") > 1) return box.button(QMessageBox::Cancel);
      // "Switch to V3" is a button with its own text and not one of the standard ones, so it is
      // found by comparing texts.
      for (QAbstractButton* button : box.buttons())
        if (button->text() == "Switch to V3") return button;
      return nullptr;
    };
    // Any dialog that opens is given a path for the project and accepted. It must contain a field
    // named lineEditPath, since the pointer is used unchecked.
    questions->onDialog = [&](QDialog& dialog) {
      dialog.findChild<QLineEdit*>("lineEditPath")->setText(folder + "/garden.btproj");
      return int(QDialog::Accepted);
    };

    Window w;
    w.window.show();
    QVERIFY(w.window.openFileInEditor(v4).success);
    renameFirstNode(w, TreeID(v4, "GardenRound"));
    // Read after the rename, but the edit is only in memory, so this is the file as it was copied.
    // Discard and Cancel have to leave exactly these bytes.
    const QByteArray original = readAll(v4);
    // The text a save of the renamed tree would write, built now while V4 is in force. After the
    // switch, the tree is gone and the format is another one.
    const auto plainSave = w.editor().buildTreeXml(v4);
    QVERIFY(plainSave);
    const QStringList v4Models = libraryNames(w.data(), false);

    const OpenFileResult opened = w.window.openFileInEditor(v3);
    // The format question comes first, and only the wish to switch leads to the question about
    // unsaved changes. Only two titles are compared, because the row with Cancel may get the
    // format box again.
    QCOMPARE(titles.mid(0, 2), (QStringList{"Wrong format in <root>", "Unsaved changes!"}));
    // Holds for all three answers: whichever format is in force in the end, the palette has to
    // show the models of the library and no leftovers.
    QCOMPARE(paletteNames(w.editor()), libraryNames(w.data()));

    // Cancelling the unsaved-changes question refuses the switch. The format box then comes again,
    // is cancelled too, and the V3 file is not opened, so the V4 project has to be exactly as
    // before, with its edit.
    if (answer == QMessageBox::Cancel) {
      QVERIFY(!opened.success);
      QCOMPARE(int(DataController::format()), 4);
      QCOMPARE(filesOfTrees(w.data()), std::set<QString>{v4});
      QVERIFY(w.editor().projectRecord().isModified());
      QCOMPARE(libraryNames(w.data(), false), v4Models);
      QCOMPARE(readAll(v4), original);
      return;
    }
    QVERIFY2(opened.success, qPrintable(opened.error));
    QCOMPARE(int(DataController::format()), 3);
    // Only the V3 file, with the V3 models and its own.
    QCOMPARE(filesOfTrees(w.data()), std::set<QString>{v3});
    QCOMPARE(w.editor().projectRecord().loadedFiles(), std::set<QString>{v3});
    QCOMPARE(libraryNames(w.data(), true).size(), 29);
    // CustomModels is the file's own tree, which is in the library as a subtree model. The other
    // three are the models the sample brings along.
    QCOMPARE(libraryNames(w.data(), false), (QStringList{"CustomModels", "FindPlant", "IsSoilDry", "WaterPlant"}));
    for (const char* tree : {"GardenRound", "CareForPlant"}) QVERIFY(!w.views().isTreeLoaded(TreeID(v4, tree)));
    QVERIFY(w.views().isTreeLoaded(TreeID(v3, "CustomModels")));
    QVERIFY(!w.editor().projectRecord().isModified());
    // The V4 file on disk is as it was, or as a plain save in V4 writes it.
    QCOMPARE(readAll(v4), answer == QMessageBox::Save ? *plainSave : original);
    // Checks the file for itself, apart from the comparison above: the switch must not have caused
    // the V4 file to be written with the V3 mark.
    QVERIFY(readAll(v4).contains("TRLIC_format=\"4\""));
  }
};

// The real program started with a file.
class ProgramFileStartTest : public QObject {
  Q_OBJECT
 private:
  // The path of the sample itself and not of a copy, so the tests here must only read it. Those in
  // need of a file to place or change make their own.
  static QString sample(int format, const QString& name) {
    return kxtest::binDir() + QString("/samples_v%1/").arg(format) + name;
  }

 private slots:
  void treeFileShowsTheEditor() {
    const QString file = sample(4, "05_several_trees.xml");
    QVERIFY(QFile::exists(file));
    kxtest::Home home;
    const QString withFile = home.path() + "/file.png";
    const QString without = home.path() + "/plain.png";
    const kxtest::Run run =
        kxtest::run(home, kxtest::kestrix2(), {"--nosplash", "--file", file, "--screenshot", withFile});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QByteArray log = home.log();
    // A message box without a display ends up in the log with this mark, so its absence shows that
    // no error or question came up. The log is passed on as the failure text.
    QVERIFY2(!log.contains("[headless]"), log.constData());
    QVERIFY2(log.contains("Screenshot saved:"), log.constData());
    // A second run without a file gives the picture of the welcome page, which the first picture
    // is compared with.
    QVERIFY(kxtest::run(home, kxtest::kestrix2(), {"--nosplash", "--screenshot", without}).exitCode == 0);

    const QImage a(withFile), b(without);
    // A picture that could not be read has the size 0 x 0, so this also shows that the screenshot
    // was written and can be loaded.
    QCOMPARE(a.size(), QSize(1600, 800));
    QCOMPARE(b.size(), QSize(1600, 800));
    // The central area (right of the side panel) shows the tree instead of the welcome page.
    const QRect centre(700, 100, 700, 600);
    // Only the area from x 700 to 1399 and y 100 to 699 is compared. A difference elsewhere, say
    // in the side panel, would not show that the tree is on display.
    QVERIFY(a.copy(centre) != b.copy(centre));
  }

  // File managers and launchers pass the file without the option, and a shell may give a path
  // relative to its folder: the recent-files list must hold a path that works from anywhere.
  void relativeStartFile_data() {
    QTest::addColumn<QStringList>("fileArgs");
    // The path as a bare argument and the path after "-f" must lead to the same result. Both are
    // relative to the folder in which the program runs.
    QTest::newRow("alone") << QStringList{"real/trees/x.xml"};
    QTest::newRow("with the option") << QStringList{"-f", "real/trees/x.xml"};
  }
  void relativeStartFile() {
    QFETCH(QStringList, fileArgs);
    kxtest::Home home;
    QVERIFY(QDir(home.path()).mkpath("real/trees"));
    const QString file = home.path() + "/real/trees/x.xml";
    QVERIFY(QFile::copy(sample(4, "05_several_trees.xml"), file));
    const QString withFile = home.path() + "/file.png";
    const QString without = home.path() + "/plain.png";
    // The program runs in the home folder, the one above "real".
    const kxtest::Run run =
        kxtest::run(home, kxtest::kestrix2(), QStringList{"--nosplash"} + fileArgs + QStringList{"--screenshot", withFile});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QByteArray log = home.log();
    QVERIFY2(!log.contains("[headless]"), log.constData());
    // Read from the settings file of the program's own home. The list must hold the full path,
    // since the relative one would point nowhere when the program is next started from another
    // folder.
    QCOMPARE(QSettings(home.iniPath(), QSettings::IniFormat).value("Editor.recentlyLoadedDatafile").toStringList(),
             QStringList{file});

    // A fresh home, so the settings and the recent file left by the first run can't influence the
    // picture of the plain start.
    kxtest::Home plainHome;
    QCOMPARE(kxtest::run(plainHome, kxtest::kestrix2(), {"--nosplash", "--screenshot", without}).exitCode, 0);
    const QRect centre(700, 100, 700, 600);  // the tree instead of the welcome page
    QVERIFY(QImage(withFile).copy(centre) != QImage(without).copy(centre));
  }

  void logFilesAreNotReadAsTrees_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error");  // what Log-replay mode says of it
    // The text depends on the suffix: .fbl and .btlog reach a parser in the real program, each
    // with its own message for bad contents, while DB3 and sqll find none and are reported as
    // unknown, in the case they were written.
    QTest::newRow("run.fbl") << "run.fbl"
                             << "Log file is corrupted";
    QTest::newRow("run.btlog") << "run.btlog"
                               << "Corrupted file";
    QTest::newRow("run.DB3") << "run.DB3"
                             << "The file extension [DB3] is not recognized as a valid one";
    QTest::newRow("run.sqll") << "run.sqll"
                              << "The file extension [sqll] is not recognized as a valid one";
  }
  void logFilesAreNotReadAsTrees() {
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    kxtest::Home home;
    // Even a log that happens to hold tree XML is not opened in the editor.
    const QString path = writeFile(home.path() + "/" + fileName, treeFile(4, tree("T")));
    const kxtest::Run run =
        kxtest::run(home, kxtest::kestrix2(),
                    {"--nosplash", "--file", path, "--screenshot", home.path() + "/s.png", "--delay", "0"});
    QVERIFY(run.finished);
    // A file that can't be opened is reported in the log but is no failure of the program: it goes
    // on, takes the screenshot and ends normally.
    QCOMPARE(run.exitCode, 0);
    const QString log = QString::fromUtf8(home.log());
    // Log-replay mode reads it with the plug-in of its suffix, and refuses it.
    QVERIFY2(log.contains("[headless] \"Error loading File\" : \"" + error + "\""), qPrintable(log));
    QVERIFY(!log.contains("Log replay not available"));
    QVERIFY(!log.contains("Error parsing file"));
    QVERIFY(!log.contains("Not a valid XML file"));
  }

  void formatOfTheStartFile_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("iniLine");  // expected in the INI
    QTest::addColumn<QString>("logText");  // expected in the log; empty: none
    // QSettings escapes the colons of a key in an INI file as %3A, so Kestrix::format appears
    // there as Kestrix%3A%3Aformat.
    QTest::newRow("V3") << 3 << "Kestrix%3A%3Aformat=3"
                        << "";
    QTest::newRow("unknown version") << 7 << ""
                                     << "[headless] \"Wrong format in <root>\"";
  }
  void formatOfTheStartFile() {
    QFETCH(int, format);
    QFETCH(QString, iniLine);
    QFETCH(QString, logText);
    kxtest::Home home;
    const QString path = writeFile(home.path() + "/t.xml", treeFile(format, tree("T")));
    const kxtest::Run run =
        kxtest::run(home, kxtest::kestrix2(),
                    {"--nosplash", "--file", path, "--screenshot", home.path() + "/s.png", "--delay", "0"});
    QCOMPARE(run.exitCode, 0);
    const QString ini = QString::fromUtf8(home.ini());
    if (!iniLine.isEmpty()) QVERIFY2(ini.contains(iniLine), qPrintable(ini));
    // Checked for both rows: the unknown version 7 must not get into the settings, where the next
    // start would read it as the stored format.
    QVERIFY(!ini.contains("Kestrix%3A%3Aformat=7"));
    const QString log = QString::fromUtf8(home.log());
    if (!logText.isEmpty()) QVERIFY2(log.contains(logText), qPrintable(log));
  }
};

// The classes with Q_OBJECT are defined in this source file and not in a header, so their
// generated meta-object code has to be included here, after the class definitions; without it the
// test slots could not be found or linked.
KX_TEST(MainWindowTest)
KX_TEST(MainWindowDisplayTest)
KX_TEST(ProgramFileStartTest)

#include "tst_main_window.moc"
