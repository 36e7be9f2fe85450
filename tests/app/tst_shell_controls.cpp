/*
 * Drives the main window's side buttons, Help menu and preferences and checks what they change:
 * button states, icons, stored settings, and how often the views restyle. The tests construct a
 * MainWindow, click or trigger a control, and answer the menu or dialog that opens from a scripted
 * handler. That handler runs while the click is still in progress, so it must be set beforehand;
 * it notes what it sees in local variables, which are checked once the click has returned. Stored
 * settings are shared through QSettings, so they are cleared before each test in the larger class.
 * The last class repeats the Help check with a real popup and needs a display.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include "app/ColorSelectorWidget.h"
#include "app/MainWindow.h"
#include "app/PreferenceDialog.h"
#include "app/ShortcutsDialog.h"
#include "app/ThemeEditorWidget.h"
#include "app/message_boxes.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "shell_fixture.h"
#include "views/GraphicsWidget.h"
#include "views/SplitWidget.h"
#include "views/editor_style.h"

using namespace shelltest;

namespace {

// Stands in for the desktop's browser.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Holds the addresses in call order and keeps duplicates, so comparing with a one-element list
  // also fails if a page is opened twice.
  QList<QUrl> opened;
 public slots:
  // QDesktopServices calls this by the name given to setUrlHandler, so it must stay a slot called
  // "open" that takes one QUrl.
  void open(const QUrl& url) { opened << url; }
};

// Describes a menu by object names in display order, with "-" for a separator, so the checks don't
// depend on the visible wording.
QStringList menuEntries(const QMenu& menu) {
  QStringList entries;
  for (QAction* action : menu.actions()) entries << (action->isSeparator() ? "-" : action->objectName());
  return entries;
}

// QIcon has no equality operator, so icons are compared as images rendered at one fixed size.
QImage pixels(const QIcon& icon) {
  return icon.pixmap(28, 28).toImage();
}

// Every tree view of the window with the number of steps on its undo stack.
QList<int> undoCounts(MainWindow& window) {
  // The counts follow the order in which the views are visited; compactMode compares two such
  // lists position by position.
  QList<int> counts;
  views(window).splitWidget()->forEachGraphicsWidget(
      [&](GraphicsWidget* view) { counts << int(view->model()->undoStack()->count()); });
  return counts;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. A failed QVERIFY or QCOMPARE returns from the function at once, so anything that must
// be undone has to be undone before the checks.
class ShellControlsTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs before each test function and each data row, so a choice stored by one test can't decide
  // how the next window starts.
  void init() { QSettings().clear(); }

  // The left column shows the view buttons, Help and the preferences; zoom and style reload stay
  // hidden (their handlers are there all the same).
  void leftColumn_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("visible");
    for (const char* shown : {"buttonCompact", "buttonLayout", "toolButtonHelp", "toolButtonPreferences"})
      QTest::newRow(shown) << shown << true;
    for (const char* hidden : {"buttonZoom", "buttonReloadStyle"}) QTest::newRow(hidden) << hidden << false;
  }
  void leftColumn() {
    QFETCH(QString, name);
    QFETCH(bool, visible);
    MainWindow window(nullptr, noEndpoints());
    window.show();
    auto* button = child<QWidget>(window, name);
    QVERIFY(button);
    // isVisibleTo asks whether the button would show along with the window, so the answer doesn't
    // depend on the window really being on screen.
    QCOMPARE(button->isVisibleTo(&window), visible);
  }

  // The hidden style button still reloads the style, from the development folder.
  void reloadStyleButton() {
    MainWindow window(nullptr, noEndpoints());
    QSignalSpy styled(&views(window), &ViewController::styleUpdated);
    // click() acts on a hidden button as well, as long as it is enabled.
    child<QPushButton>(window, "buttonReloadStyle")->click();
    QCOMPARE(styled.count(), 1);
  }

  void helpMenu() {
    MainWindow window(nullptr, noEndpoints());
    window.show();
    auto* help = child<QToolButton>(window, "toolButtonHelp");
    kxtest::ScriptedQuestionsScope questions;
    QStringList entries;
    bool checkedWhileOpen = false;
    // Returning null stands for closing the menu without a choice. The checked state has to be
    // read in here, because by the time click() returns the button is expected to be unchecked
    // again.
    questions->onMenu = [&](QMenu& menu) -> QAction* {
      entries = menuEntries(menu);
      checkedWhileOpen = help->isChecked();
      return nullptr;
    };
    QVERIFY(!help->isChecked());
    help->click();
    QCOMPARE(questions->menuCount, 1);
    QCOMPARE(entries,
             (QStringList{"actionKeyboardShortcuts", "-", "actionReportIssue", "actionAboutBT", "actionAboutKestrix"}));
    QVERIFY(checkedWhileOpen);
    QVERIFY(!help->isChecked());
  }

  // Without a web address the link is disabled; with one, choosing it opens the page once.
  void linkActions_data() {
    QTest::addColumn<QString>("issues");
    QTest::addColumn<QString>("trellic");
    QTest::newRow("default build") << ""
                                   << "";
    QTest::newRow("issue page only") << "https://issues.example/kestrix2"
                                     << "";
    QTest::newRow("both") << "https://issues.example/kestrix2"
                          << "https://trellic.example/";
  }
  void linkActions() {
    QFETCH(QString, issues);
    QFETCH(QString, trellic);
    NetworkEndpoints endpoints;
    endpoints.issuesUrl = issues;
    endpoints.trellicUrl = trellic;
    MainWindow window(nullptr, endpoints);
    auto* report = window.findChild<QAction*>("actionReportIssue");
    auto* aboutBt = window.findChild<QAction*>("actionAboutBT");
    // Each action depends on its own address only; the "issue page only" row would catch one
    // address enabling both.
    QCOMPARE(report->isEnabled(), !issues.isEmpty());
    QCOMPARE(aboutBt->isEnabled(), !trellic.isEmpty());

    UrlRecorder browser;
    // Sends https links to the recorder instead of a real browser.
    QDesktopServices::setUrlHandler("https", &browser, "open");
    kxtest::ScriptedQuestionsScope questions;
    // A disabled entry can't be chosen in a real menu, so the script picks the report action only
    // when it is enabled.
    questions->onMenu = [&](QMenu&) { return report->isEnabled() ? report : nullptr; };
    child<QToolButton>(window, "toolButtonHelp")->click();
    // The handler is registered for the whole process, so it is removed before the checks, which
    // may leave the function early.
    QDesktopServices::unsetUrlHandler("https");
    if (issues.isEmpty())
      QVERIFY(browser.opened.isEmpty());
    else
      QCOMPARE(browser.opened, QList<QUrl>{QUrl(issues)});
  }

  void about_data() {
    QTest::addColumn<QString>("issues");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("default build") << ""
                                   << "" << QStringList{"The Trellic", "Report issues here."}
                                   << QStringList{"href", "Contact us at:"};
    // The address ends up inside HTML, so its ampersand must be escaped: "a=1&b=2" is expected as
    // "a=1&amp;b=2" in the href.
    QTest::newRow("addresses") << "https://issues.example/k?a=1&b=2"
                               << "team@velmora.example"
                               << QStringList{"href=\"https://issues.example/k?a=1&amp;b=2\"",
                                              "href=\"mailto:team@velmora.example\"", "Contact us at:", "color:#0000ff"}
                               << QStringList{};
  }
  void about() {
    QFETCH(QString, issues);
    QFETCH(QString, email);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    NetworkEndpoints endpoints;
    endpoints.issuesUrl = issues;
    endpoints.contactEmail = email;
    MainWindow window(nullptr, endpoints);
    kxtest::ScriptedQuestionsScope questions;
    QString title, version, text;
    QSize minimum, maximum;
    // The values are copied out for checking later: QCOMPARE returns without a value on failure,
    // which a lambda returning int can't do.
    questions->onDialog = [&](QDialog& dialog) {
      title = dialog.windowTitle();
      minimum = dialog.minimumSize();
      maximum = dialog.maximumSize();
      version = dialog.findChild<QLabel*>("labelVersion")->text();
      text = dialog.findChild<QLabel*>("label_4")->text();
      return int(QDialog::Accepted);
    };
    window.findChild<QAction*>("actionAboutKestrix")->trigger();
    QCOMPARE(questions->dialogCount, 1);
    QCOMPARE(title, QString("About Kestrix 2"));
    // Equal minimum and maximum sizes mean the dialog can't be resized.
    QCOMPARE(minimum, QSize(600, 400));
    QCOMPARE(maximum, QSize(600, 400));
    QCOMPARE(version, QString("version 1.9.0"));
    for (const QString& part : present) QVERIFY2(text.contains(part), qPrintable(part + " in " + text));
    for (const QString& part : absent) QVERIFY2(!text.contains(part), qPrintable(part + " in " + text));
  }

  // Ctrl+H works with the menu bar hidden and opens the shortcut table with the window as parent.
  void shortcutTableFromTheKeyboard() {
    MainWindow window(nullptr, noEndpoints());
    window.show();
    window.activateWindow();
    // Shortcuts are only matched in the active window, so the key press must wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    kxtest::ScriptedQuestionsScope questions;
    QWidget* parent = nullptr;
    bool isTable = false;
    questions->onDialog = [&](QDialog& dialog) {
      isTable = qobject_cast<ShortcutsDialog*>(&dialog);
      parent = dialog.parentWidget();
      return int(QDialog::Rejected);
    };
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(questions->dialogCount, 1);
    QVERIFY(isTable);
    QCOMPARE(parent, &window);
  }

  // Compact mode stores the choice, restyles once and arranges every open view once.
  void compactMode() {
    MainWindow window(nullptr, noEndpoints());
    const QString path = writeFile(kxtest::tempDir() + "/two.xml", treeFile(movesTree("A") + movesTree("B")));
    QVERIFY(window.openFileInEditor(path).success);
    views(window).onTreeShowRequested(TreeID(path, "A"));
    views(window).onTreeShowRequested(TreeID(path, "B"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Opening the trees may already have left undo steps, so only the change from this starting
    // point is checked.
    const QList<int> before = undoCounts(window);
    QCOMPARE(before.size(), 2);

    QSignalSpy styled(&views(window), &ViewController::styleUpdated);
    auto* compact = child<QToolButton>(window, "buttonCompact");
    compact->click();
    QVERIFY(compact->isChecked());
    // Read as text because QSettings may hand back a bool or a string, depending on where the
    // value came from; both give "false".
    QCOMPARE(QSettings().value("Settings::ports_show").toString(), QString("false"));
    QCOMPARE(styled.count(), 1);
    // One arrangement adds one undo step per view, so counts of 0 and 0 would become 1 and 1. A
    // second arrangement with its own step would show as 2.
    QCOMPARE(undoCounts(window), (QList<int>{before[0] + 1, before[1] + 1}));

    compact->click();
    QCOMPARE(QSettings().value("Settings::ports_show").toString(), QString("true"));
    QCOMPARE(styled.count(), 2);
  }

  void layoutIcon() {
    MainWindow window(nullptr, noEndpoints());
    auto* layout = child<QToolButton>(window, "buttonLayout");
    const QImage horizontal = pixels(QIcon(":/resources/icons_svg/tree_horizontal_green.svg"));
    const QImage vertical = pixels(QIcon(":/resources/icons_svg/tree_vertical_green.svg"));
    // If both icons failed to load they would be equally blank and the comparisons below would
    // prove nothing.
    QVERIFY(horizontal != vertical);
    QCOMPARE(pixels(layout->icon()), horizontal);
    layout->click();
    QCOMPARE(pixels(layout->icon()), vertical);
    QCOMPARE(QSettings().value("Kestrix2::PortLayout").toInt(), 1);
    layout->click();
    QCOMPARE(pixels(layout->icon()), horizontal);
  }

  // A window started on the vertical layout shows the vertical icon at once.
  void storedVerticalLayout() {
    // Must be stored before the window is constructed, since the icon is checked without any
    // click.
    QSettings().setValue("Kestrix2::PortLayout", 1);
    MainWindow window(nullptr, noEndpoints());
    QCOMPARE(pixels(child<QToolButton>(window, "buttonLayout")->icon()),
             pixels(QIcon(":/resources/icons_svg/tree_vertical_green.svg")));
  }

  // ---- Preferences from the gear ----

  // A burst of theme changes restyles the views once; Cancel restyles once more with the stored
  // theme back in place.
  void themeBurstThenCancel() {
    QSettings().setValue("Settings::node_editor_theme", "darker");
    MainWindow window(nullptr, noEndpoints());
    QSignalSpy styled(&views(window), &ViewController::styleUpdated);
    QSignalSpy settingsUpdated(&views(window), &ViewController::settingsUpdated);
    kxtest::ScriptedQuestionsScope questions;
    // The value -1 can't be a real count or tab index here, so a handler that never ran makes the
    // checks fail.
    int afterBurst = -1, afterWait = -1, tab = -1;
    questions->onDialog = [&](QDialog& dialog) {
      if (!qobject_cast<PreferenceDialog*>(&dialog)) return int(QDialog::Rejected);
      tab = dialog.findChild<QTabWidget*>()->currentIndex();
      // setChecked(true) does nothing on a button already checked, so the two themes alternate to
      // make real changes.
      for (const char* radio : {"radioLightTheme", "radioDarkTheme", "radioLightTheme", "radioDarkTheme"})
        dialog.findChild<QRadioButton*>(radio)->setChecked(true);
      // No events have been processed since the burst, so the delayed restyle must not have run
      // yet.
      afterBurst = int(styled.count());
      // qWait keeps the event loop running, which lets the pending restyle happen; four changes
      // should give a count of 1.
      QTest::qWait(120);
      afterWait = int(styled.count());
      dialog.reject();
      return dialog.result();
    };
    child<QToolButton>(window, "toolButtonPreferences")->click();
    QCOMPARE(questions->dialogCount, 1);
    QCOMPARE(tab, 0);
    QCOMPARE(afterBurst, 0);
    QCOMPARE(afterWait, 1);
    // The spy counts from the start: one restyle for the burst and one for Cancel.
    QCOMPARE(styled.count(), 2);
    QCOMPARE(settingsUpdated.count(), 0);
    QCOMPARE(QSettings().value("Settings::node_editor_theme").toString(), QString("darker"));
  }

  // A custom theme the program refuses is told once per preview, not at every step of a colour
  // dragged through the colour dialog; a theme file imported meanwhile is a preview of its own.
  void refusedThemeToldOncePerPreview() {
    QJsonObject theme = QJsonDocument::fromJson(loadEditorStyle("dark", ":/resources").toUtf8()).object();
    QJsonObject embedded = theme.value("EmbeddedWidgetStyle").toObject();
    embedded.remove("control_type");  // the node widgets' style sheet needs it
    // toObject() returned a copy, so the shortened object has to be put back into the theme.
    theme.insert("EmbeddedWidgetStyle", embedded);
    const QByteArray refused = QJsonDocument(theme).toJson();
    const QString themeFile = kxtest::tempDir() + "/refused.btthm";
    QFile out(themeFile);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(refused);
    // Closing flushes the data, so the import reads a complete file.
    out.close();
    QSettings().setValue("Settings::node_editor_theme", "custom");
    // The stored theme and the file have the same content, so the second message can only come
    // from the import starting a new preview, not from a different fault in the theme.
    QSettings().setValue("Settings::user_custom_style", QString::fromUtf8(refused));
    MainWindow window(nullptr, noEndpoints());

    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers = {themeFile};
    kxtest::LogCapture log;
    const auto told = [&] { return int(log.texts().filter("[headless] \"Error\"").size()); };
    int afterSteps = -1, afterImport = -1;
    // Entered twice, one call inside the other: clicking the edit button in the preferences opens
    // the theme editor, which calls this handler again before the outer call has returned. Hence
    // the expected dialogCount of 2.
    questions->onDialog = [&](QDialog& dialog) {
      if (qobject_cast<PreferenceDialog*>(&dialog)) {
        dialog.findChild<QPushButton*>("buttonEditCustomTheme")->click();
        dialog.reject();
        return dialog.result();
      }
      auto* editor = dialog.findChild<ThemeEditorWidget*>();
      if (!editor) return int(QDialog::Rejected);
      const auto drag = [&] {
        for (int step = 1; step <= 4; ++step) {
          // The red value goes 40, 80, 120, 160, so each step differs from the one before.
          editor->findChild<ColorSelectorWidget*>("BackgroundColor")->setColor(QColor(step * 40, 0, 0));
          QTest::qWait(40);  // past the live preview's delay: every step restyles
        }
      };
      drag();
      afterSteps = told();
      editor->findChild<QPushButton*>("buttonImport")->click();
      drag();
      afterImport = told();
      return int(QDialog::Accepted);
    };
    window.showPreferences(0);
    QCOMPARE(questions->dialogCount, 2);
    QCOMPARE(afterSteps, 1);
    QCOMPARE(afterImport, 2);
    QCOMPARE(told(), 2);  // the preferences cancelled: the same refused theme, nothing new to tell
  }

  // Accepting applies the settings: the compact button follows "Show Ports".
  void acceptWithPortsHidden() {
    MainWindow window(nullptr, noEndpoints());
    auto* compact = child<QToolButton>(window, "buttonCompact");
    // Settings are empty at this point; checking the starting state shows that the later checked
    // state comes from accepting the dialog.
    QVERIFY(!compact->isChecked());
    QSignalSpy settingsUpdated(&views(window), &ViewController::settingsUpdated);
    QSignalSpy styled(&views(window), &ViewController::styleUpdated);
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = [&](QDialog& dialog) {
      dialog.findChild<QCheckBox*>("checkBoxShowPorts")->setChecked(false);
      dialog.accept();
      return dialog.result();
    };
    window.showPreferences(0);
    QVERIFY(compact->isChecked());
    QCOMPARE(QSettings().value("Settings::ports_show").toString(), QString("false"));
    QCOMPARE(settingsUpdated.count(), 1);
    QCOMPARE(styled.count(), 1);
  }

  void preferencesTab() {
    MainWindow window(nullptr, noEndpoints());
    kxtest::ScriptedQuestionsScope questions;
    int tab = -1;
    questions->onDialog = [&](QDialog& dialog) {
      tab = dialog.findChild<QTabWidget*>()->currentIndex();
      return int(QDialog::Rejected);
    };
    window.showPreferences(3);
    QCOMPARE(tab, 3);
  }
};

// The real Help popup, with a display: the button is checked while the popup is open, and no
// longer once it has closed, even while the chosen action runs its dialog.
class HelpMenuDisplayTest : public QObject {
  Q_OBJECT
 private slots:
  // QSKIP in initTestCase skips the whole class, not just one test.
  void initTestCase() {
    if (IsHeadless()) QSKIP("needs a display; run as app.HelpMenuDisplayTest.xvfb");
  }

  void checkedWhileOpen() {
    MainWindow window(nullptr, noEndpoints());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* help = child<QToolButton>(window, "toolButtonHelp");

    // Scripted dialogs, but the popup is the real one.
    struct RealMenu : kxtest::ScriptedQuestions {
      // The qualified call goes straight to the base implementation, past the scripted menu of
      // ScriptedQuestions.
      QAction* execMenu(QMenu& menu, const QPoint& at) override { return Questions::execMenu(menu, at); }
    };
    // install() takes ownership; the raw pointer is kept to set the handler and read the counts,
    // and is valid only while the object is installed or held by "ours" below.
    auto* questions = new RealMenu;
    std::unique_ptr<Questions> previous = Questions::install(std::unique_ptr<Questions>(questions));
    // Both start at the opposite of the expected value, so a popup or dialog that never appeared
    // fails the test.
    bool checkedInPopup = false, checkedInAbout = true;
    QStringList popupEntries;
    questions->onDialog = [&](QDialog&) {
      checkedInAbout = help->isChecked();
      return int(QDialog::Accepted);
    };
    // Chooses the last entry, About, from the keyboard once the popup is up.
    QTimer chooser;
    chooser.setInterval(20);
    // click() blocks while the popup is open, so the keys must come from a timer that fires inside
    // the popup's own event loop.
    connect(&chooser, &QTimer::timeout, [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup) return;
      // Stopped before the keys are sent, so that a later tick can't send them again.
      chooser.stop();
      popupEntries = menuEntries(*popup);
      checkedInPopup = help->isChecked();
      // With no entry highlighted yet, Up wraps round to the last one.
      QTest::keyClick(popup, Qt::Key_Up);
      QTest::keyClick(popup, Qt::Key_Return);
    });
    chooser.start();
    // Without this, a popup that missed its keys would block click() for good. The lambda captures
    // nothing, so it may fire after the test has returned.
    QTimer::singleShot(5000, [] {  // never leave a popup open
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    help->click();
    // The previous object goes back before the checks, so a failing check can't leave the scripted
    // one installed.
    const std::unique_ptr<Questions> ours = Questions::install(std::move(previous));  // kept for the checks

    QCOMPARE(popupEntries,
             (QStringList{"actionKeyboardShortcuts", "-", "actionReportIssue", "actionAboutBT", "actionAboutKestrix"}));
    QVERIFY(checkedInPopup);
    QCOMPARE(questions->dialogCount, 1);
    QVERIFY(!checkedInAbout);
    QVERIFY(!help->isChecked());
  }
};

KX_TEST(ShellControlsTest)
KX_TEST(HelpMenuDisplayTest)

#include "tst_shell_controls.moc"
