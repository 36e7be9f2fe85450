/*
 * Tests the editor's welcome page and its recent-files menu by clicking tiles, opening files and
 * reading back widgets and settings. Each test builds its own Welcome, which pairs fresh data with
 * an editor and finds widgets by object name. What tests would otherwise share is the
 * application's QSettings, so both classes clear it before every test function and data row. A
 * test that needs a stored value writes it after that clearing and before it builds the page.
 */
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include "app/settings_table.h"
#include "editor_mode_fixtures.h"

using kxtest::treeDocument;
using kxtest::writeFile;

namespace {

struct Welcome {
  // Declared before the editor, which is given its address: members are destroyed in reverse
  // order, so the data outlives the editor.
  DataController data;
  EditorMode editor{&data, nullptr};
  // The format is set once the editor already exists, as member initialisers run before this body.
  explicit Welcome(BT::BTFormat format = BT::BTFormat::V4) { data.setFormat(format); }
  template <typename T>
  T* find(const char* name) {
    // The welcome page is searched first, then the side panel; the result is null if neither has a
    // child of that type and name.
    T* found = editor.welcomeWidget()->findChild<T*>(name);
    if (!found) found = editor.sideWidget()->findChild<T*>(name);
    return found;
  }
  QStringList menuTexts() {
    QStringList texts;
    // A separator becomes "|", so one list comparison covers entries, order and grouping.
    for (QAction* action : editor.recentFilesMenu()->actions()) texts << (action->isSeparator() ? "|" : action->text());
    return texts;
  }
};

// Each number gives its own file and tree ID: 3 writes f3.xml holding tree T3.
QString file(const QString& dir, int n) {
  return writeFile(dir + QString("/f%1.xml").arg(n),
                   treeDocument("<BehaviorTree ID=\"T" + QByteArray::number(n) + "\"><AlwaysSuccess/></BehaviorTree>"));
}

}  // namespace

// The welcome page's tiles.
class WelcomePageTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void noRecentProject() {
    Welcome page;
    auto* tile = page.find<QPushButton>("buttonWelcomeReload");
    QVERIFY(tile);
    QVERIFY(!tile->isEnabled());
    QCOMPARE(page.find<QLabel>("recentProjectLabel")->text(), QString("No recent project"));
    for (const char* name : {"buttonWelcomeEmpty", "buttonWelcomeLoad", "buttonTutorials", "buttonWelcomeReload"}) {
      auto* button = page.find<QPushButton>(name);
      QVERIFY2(button, name);
      QCOMPARE(button->size(), QSize(320, 56));
      const auto labels = button->findChildren<QLabel*>();
      QCOMPARE(labels.size(), 3);
      for (QLabel* label : labels) QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    QCOMPARE(page.editor.welcomeWidget()->objectName(), QString("editorWelcome"));
  }

  void lastProject_data() {
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("shownStart");
    QTest::newRow("short") << "p/proj.btproj"
                           << "~/p/proj.btproj";
    // The 150 characters of folders cannot fit the label, so the start is cut and the file name
    // stays readable.
    QTest::newRow("long") << QString("deep/").repeated(30) + "proj.btproj" << QString("…");
  }
  void lastProject() {
    QFETCH(QString, relative);
    QFETCH(QString, shownStart);
    const QString path = QDir::homePath() + "/" + relative;
    kestrix::settings::setValue(kestrix::settings::kPrevLoadedProject, path);
    Welcome page;
    auto* tile = page.find<QPushButton>("buttonWelcomeReload");
    const QString shown = page.find<QLabel>("recentProjectLabel")->text();
    QVERIFY2(shown.startsWith(shownStart), qPrintable(shown));
    QVERIFY(shown.endsWith("proj.btproj"));
    // Measured in the label's own font, as the limit is 200 pixels and not a number of characters.
    QVERIFY(QFontMetrics(page.find<QLabel>("recentProjectLabel")->font()).horizontalAdvance(shown) <= 200);
    QVERIFY(tile->isEnabled());
    // The tooltip and the property keep the full path even when the label shortens it.
    QCOMPARE(tile->toolTip(), path);
    QCOMPARE(tile->property("Editor::prevLoadedProject").toString(), path);
  }

  void newFileTile() {
    Welcome page;
    page.find<QPushButton>("buttonWelcomeEmpty")->click();
    QCOMPARE(page.data.trees().size(), std::size_t(1));
    QCOMPARE(QFileInfo(page.data.trees().begin()->first.file).fileName(), QString("untitled_1.xml"));
  }

  void tutorialsTile_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("V4") << 4;
    QTest::newRow("V3") << 3;
  }
  void tutorialsTile() {
    QFETCH(int, format);
    // The row's number serves both as the enum value and as the folder suffix: 3 expects
    // samples_v3 beside the test executable.
    Welcome page{BT::BTFormat(format)};
    page.find<QPushButton>("buttonTutorials")->click();
    QVERIFY(!page.data.trees().empty());
    const QString expected =
        QCoreApplication::applicationDirPath() + QString("/samples_v%1/tutorials.btproj").arg(format);
    QCOMPARE(kestrix::settings::value(kestrix::settings::kPrevLoadedProject).toString(), expected);
    // The last-project tile now offers it.
    QCOMPARE(page.find<QPushButton>("buttonWelcomeReload")->property("Editor::prevLoadedProject").toString(), expected);
  }
};

// The recent-files menu and its setting.
class RecentFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void order() {
    Welcome page;
    page.editor.init();
    QVERIFY(!page.find<QPushButton>("buttonRecent")->isEnabled());
    const QString dir = kxtest::freshDir("recent");
    QStringList opened;
    for (int n = 1; n <= 11; ++n) {
      opened.prepend(file(dir, n));
      QVERIFY(page.editor.openFile(opened.first()));
    }
    // Eleven files were opened, newest first, and ten are kept: f11 down to f2, with f1 dropped.
    QStringList expected = opened.mid(0, 10);
    QCOMPARE(kestrix::settings::value(kestrix::settings::kEditorRecentFiles).toStringList(), expected);
    QCOMPARE(page.menuTexts(), expected + QStringList({"|", "Clear"}));

    QVERIFY(page.editor.openFile(expected[4]));  // reopened: to the top, not twice
    // Index 4 is f7, so the order becomes f7, f11, f10, f9, f8, f6 and so on to f2.
    expected.move(4, 0);
    QCOMPARE(kestrix::settings::value(kestrix::settings::kEditorRecentFiles).toStringList(), expected);
    const auto actions = page.editor.recentFilesMenu()->actions();
    QCOMPARE(actions[0]->shortcut(), QKeySequence("Ctrl+Shift+R"));
    // The shortcut belongs to the top place, so the other nine files must have none after the
    // reordering.
    for (int i = 1; i < 10; ++i) QVERIFY(actions[i]->shortcut().isEmpty());
    QVERIFY(page.find<QPushButton>("buttonRecent")->isEnabled());

    // A failed open leaves the list as it was.
    QVERIFY(!page.editor.openFile(dir + "/missing.xml"));
    QCOMPARE(kestrix::settings::value(kestrix::settings::kEditorRecentFiles).toStringList(), expected);
  }

  void restoredAndCleared() {
    kestrix::settings::setValue(kestrix::settings::kEditorRecentFiles, QStringList{"a.xml", "b.xml"});
    Welcome page;
    page.editor.init();
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE(page.menuTexts(), (QStringList{"a.xml", "b.xml", "|", "Clear"}));
    page.editor.recentFilesMenu()->actions().last()->trigger();
    QCOMPARE(page.menuTexts(), (QStringList{"|", "Clear"}));
    // Passes for a missing setting as well as for a stored empty list.
    QVERIFY(kestrix::settings::value(kestrix::settings::kEditorRecentFiles).toStringList().isEmpty());
    QVERIFY(!page.find<QPushButton>("buttonRecent")->isEnabled());
  }
};

KX_TEST(WelcomePageTest)
KX_TEST(RecentFilesTest)

#include "tst_welcome.moc"
