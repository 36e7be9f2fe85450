/*
 * Drives a ProjectWidget the way the editor and a user would and checks what comes back: the rows
 * shown, the data roles on its items and the signals it sends. Most tests follow one path: list
 * files with onFileLoaded, create a PanelLog, act on the panel, then compare the logged events and
 * the visible rows. The log starts only where it is created, so signals of the setup stay out of
 * the comparison. Rows are addressed by the texts shown from the project down, so a path has to
 * carry the " *" mark while a row is modified. The later classes cover context menus, in-place
 * renaming, a picture of the panel, and bulk loading with its cost.
 */
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

#include "editor/IncludeFilesWidget.h"
#include "editor/ProjectTreeModel.h"
#include "editor/ProjectWidget.h"
#include "kx_grab.h"
#include "kx_growth.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "project_panel_fixtures.h"

using Roles = ProjectTreeModel;
using kxtest::entry;
using kxtest::PanelLog;
using kxtest::shownChildren;
using kxtest::treeView;
using kxtest::trigger;
using kxtest::viewRow;

namespace {

// The panel shows a file by its name without folder and suffix, so these two appear as the rows
// "x" and "y".
const QString kX = "/p/x.xml";
const QString kY = "/p/y.xml";
// A path in the Qt resources, shown as "untitled". Such a file gets different menu entries from
// one on disk: Reload stays disabled, and Save sends the same request as "Save as...".
const QString kTemplate = ":/templates/untitled.xml";

// The entries of a menu as "text", "text (disabled)" or "-" for a separator.
QStringList entries(const QMenu& menu) {
  QStringList out;
  for (const QAction* action : menu.actions()) {
    // Separators are caught first, since their text says nothing about what they are.
    if (action->isSeparator())
      out << "-";
    else
      out << action->text() + (action->isEnabled() ? "" : " (disabled)");
  }
  return out;
}

// Finds the item behind a shown row. The view works on a proxy that sorts and filters, so the
// index has to be mapped back first: itemFromIndex only knows indexes of its own model. The cast
// is unchecked and relies on the view's model being a proxy.
QStandardItem* sourceItem(ProjectWidget& panel, const QStringList& row) {
  const QModelIndex index = viewRow(panel, row);
  auto* proxy = static_cast<QAbstractProxyModel*>(treeView(panel)->model());
  return panel.treeModel()->itemFromIndex(proxy->mapToSource(index));
}

IncludeFilesWidget* includePanel(ProjectWidget& panel) {
  // A panel released with deleteLater stays a child until its deferred delete is delivered.
  // Without this line findChild could return the panel of a row that is no longer current, and the
  // checks for "no panel" would fail.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // panels of earlier rows
  return panel.findChild<IncludeFilesWidget*>();
}

}  // namespace

// Tests the widget through its public methods. Each test builds its own ProjectWidget, so nothing
// carries over from one to the next and they can run in any order.
class ProjectWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  // Files sort by their names, not by the text shown: names alike in the part a row shows, or a
  // file marked as modified, keep the order of their whole names.
  void filesSortByTheirNames() {
    ProjectWidget panel;
    // Both long names begin with the same 600 characters and differ only in the one after them.
    // They are loaded as b then a, so the expected order a, b cannot come from the load order.
    const QString prefix = "/p/" + QString(600, u'n');
    panel.onFileLoaded(prefix + "b.xml", {"T"});
    panel.onFileLoaded(prefix + "a.xml", {"T"});
    panel.onFileLoaded("/p/m.xml", {"T"});
    panel.onFileLoaded("/p/m_.xml", {"T"});
    // Gives the row a " *" that its neighbour "m_" lacks, so the shown text and the name now
    // differ.
    panel.setFileModified("/p/m.xml", true);
    const QAbstractItemModel* shown = treeView(panel)->model();
    const QModelIndex project = viewRow(panel, {"Project"});
    QStringList paths;
    // The rows are compared by path and not by text, because the two long names may look the same
    // on screen.
    for (int row = 0; row < shown->rowCount(project); ++row)
      paths << shown->index(row, 0, project).data(Roles::FilePathRole).toString();
    QCOMPARE(paths, (QStringList{"/p/m.xml", "/p/m_.xml", prefix + "a.xml", prefix + "b.xml"}));
  }
  void newPanel() {
    ProjectWidget panel;
    QCOMPARE(shownChildren(panel, {}), QStringList{"Project"});
    QVERIFY(panel.findChild<QLineEdit*>("leFilter")->text().isEmpty());
    QVERIFY(panel.findChild<QWidget*>("frameOptions")->isHidden());
    // The frame for the include files exists from the start but is hidden. The panel inside it is
    // made only when a file row becomes current.
    QVERIFY(!includePanel(panel));
    QCOMPARE(panel.projectPath(), QString());
    QCOMPARE(panel.projectName(), QString("Project"));
  }

  void fileLoadedListsEachTreeOnceSortedAndExpanded() {
    ProjectWidget panel;
    // "B" comes twice and before "A", so this one call covers both dropping duplicates and
    // sorting.
    panel.onFileLoaded(kX, {"B", "A", "B"});
    panel.onFileLoaded(kY, {"Main"});
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project"})), (QStringList{"x", "y"}));
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "x"})), (QStringList{"A", "B"}));
    QVERIFY(treeView(panel)->isExpanded(viewRow(panel, {"Project"})));
    QVERIFY(treeView(panel)->isExpanded(viewRow(panel, {"Project", "x"})));
    QVERIFY(treeView(panel)->isExpanded(viewRow(panel, {"Project", "y"})));
  }

  // Setting a tree that is already the main tree clears it; setting another one moves the mark.
  // Traced here: A gives A, B gives B, and B again gives an empty name.
  void mainTreeToggles() {
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"A", "B"});
    panel.setMainTree(kX, "A");
    QCOMPARE(panel.mainTree(kX), QString("A"));
    panel.setMainTree(kX, "B");
    QCOMPARE(panel.mainTree(kX), QString("B"));
    // Moving the mark has to clear the role on the old tree too, or two trees of one file would
    // count as main.
    QVERIFY(!sourceItem(panel, {"Project", "x", "A"})->data(Roles::MainTreeRole).toBool());
    panel.setMainTree(kX, "B");
    QCOMPARE(panel.mainTree(kX), QString());
    // A file that is not listed answers with an empty name, the same as a listed file without a
    // main tree.
    QCOMPARE(panel.mainTree("/p/unlisted.xml"), QString());
  }

  // The project can be closed when it has a path or is modified. Only the row with neither expects
  // false.
  void projectCanBeClosed_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("canBeClosed");
    QTest::newRow("no path, not modified") << "" << false << false;
    QTest::newRow("path, not modified") << "/p/project.btproj" << false << true;
    QTest::newRow("no path, modified") << "" << true << true;
    QTest::newRow("path, modified") << "/p/project.btproj" << true << true;
  }

  void projectCanBeClosed() {
    QFETCH(QString, path);
    QFETCH(bool, modified);
    QFETCH(bool, canBeClosed);
    ProjectWidget panel;
    panel.setProjectPath(path);
    // Created after setProjectPath, so that only the signal of setProjectModified is compared.
    PanelLog log(panel);
    panel.setProjectModified(modified);
    // Exactly one signal is expected in all four rows, also where false is set on a project that
    // was not modified before.
    QCOMPARE(log.events, QStringList{QString("projectCanBeClosed %1").arg(canBeClosed ? "true" : "false")});
    QCOMPARE(panel.treeModel()->isProjectModified(), modified);
  }

  // Without the second argument a file goes silently; with true, its trees are reported first and
  // the file last. Each tree brings its own fileStateChanged, so a file with two trees gives five
  // events.
  void fileRemoval() {
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"B", "A"});
    panel.onFileLoaded(kY, {"C"});
    PanelLog log(panel);
    panel.onFileRemoved(kY);
    QCOMPARE(log.events, QStringList());
    panel.onFileRemoved(kX, true);
    // The trees are reported in the order they were loaded, B then A, and not in the sorted order
    // the view shows.
    QCOMPARE(log.events, (QStringList{"treeRemoved /p/x.xml B", "fileStateChanged /p/x.xml", "treeRemoved /p/x.xml A",
                                      "fileStateChanged /p/x.xml", "fileRemoved /p/x.xml"}));
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project"})), QStringList());
    log.events.clear();
    panel.onFileRemoved(kX, true);  // no longer listed
    QCOMPARE(log.events, QStringList());
  }

  // Saving to the same path takes the " *" off the file and off all its trees at once, and sends
  // no signal.
  void savedFileSamePathClearsMarks() {
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"A", "B"});
    panel.setFileModified(kX, true);
    panel.setTreeModified({kX, "A"}, true);
    panel.setTreeModified({kX, "B"}, true);
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "x *"})), (QStringList{"A *", "B *"}));
    PanelLog log(panel);
    panel.updateSavedFile(kX, kX);
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "x"})), (QStringList{"A", "B"}));
    QCOMPARE(log.events, QStringList());
  }

  // When the path changes, the old entry leaves with the same signals as a removal, while the
  // entry under the new path stays as it was listed.
  void savedFileNewPathDropsTheOldEntry() {
    ProjectWidget panel;
    panel.onFileLoaded(kTemplate, {"A"});
    panel.onFileLoaded(kX, {"A"});  // the editor lists the new path first
    PanelLog log(panel);
    panel.updateSavedFile(kTemplate, kX);
    QCOMPARE(log.events,
             (QStringList{"treeRemoved :/templates/untitled.xml A", "fileStateChanged :/templates/untitled.xml",
                          "fileRemoved :/templates/untitled.xml"}));
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project"})), QStringList{"x"});
    log.events.clear();
    // An old path that is not listed changes nothing, even though the new path is.
    panel.updateSavedFile("/p/unlisted.xml", kX);
    QCOMPARE(log.events, QStringList());
  }

  // Only a tree row asks to be shown. File and project rows have to stay silent.
  void doubleClick_data() {
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("tree") << QStringList{"Project", "x", "B"} << QStringList{"treeShowRequested /p/x.xml B"};
    QTest::newRow("file") << QStringList{"Project", "x"} << QStringList();
    QTest::newRow("project") << QStringList{"Project"} << QStringList();
  }

  void doubleClick() {
    QFETCH(QStringList, row);
    QFETCH(QStringList, expected);
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"A", "B"});
    panel.show();
    // The click goes to a position on screen, so the view needs its window exposed and its rows
    // laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTreeView* view = treeView(panel);
    const QModelIndex index = viewRow(panel, row);
    PanelLog log(panel);
    kxtest::doubleClick(view, index);
    QCOMPARE(log.events, expected);
    // The double click must leave no row selected, whichever kind of row was hit.
    QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
  }

  // clear(true) reports each file as a removal would, then says once that the project can no
  // longer be closed. Name, path and modified state fall back to those of a new panel.
  void clearRemovesEverythingWithSignals() {
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"A"});
    panel.onFileLoaded(kY, {"C"});
    panel.setProjectName("Warehouse");
    panel.setProjectPath("/p/warehouse.btproj");
    panel.setProjectModified(true);
    PanelLog log(panel);
    panel.clear(true);
    QCOMPARE(log.events, (QStringList{"treeRemoved /p/x.xml A", "fileStateChanged /p/x.xml", "fileRemoved /p/x.xml",
                                      "treeRemoved /p/y.xml C", "fileStateChanged /p/y.xml", "fileRemoved /p/y.xml",
                                      "projectCanBeClosed false"}));
    QCOMPARE(shownChildren(panel, {}), QStringList{"Project"});
    QCOMPARE(panel.projectName(), QString("Project"));
    QCOMPARE(panel.projectPath(), QString());
    // The tooltip carries the project name as well, so it has to be reset along with the text.
    QCOMPARE(panel.treeModel()->item(0)->toolTip(), QString("Project"));
    // A file listed again after a clear is a fresh entry.
    panel.onFileLoaded(kX, {"A"});
    // The file is looked up by its path. The mark only shows up on "x *" if the lookup finds the
    // new row and not the one dropped by clear.
    panel.setFileModified(kX, true);
    QVERIFY(viewRow(panel, {"Project", "x *"}).isValid());
  }

  // The filter ignores case: "MOVE" finds both "MoveBase" and "moveit". The file "x" does not
  // match itself but stays, since it holds a matching tree, and of its trees only that one is
  // shown.
  void filterKeepsProjectAndFiles() {
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"MoveBase", "Patrol"});
    panel.onFileLoaded("/p/moveit.xml", {"Dock"});
    panel.findChild<QLineEdit*>("leFilter")->setText("MOVE");
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project"})), (QStringList{"moveit", "x"}));
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "x"})), QStringList{"MoveBase"});
    // A matching file name keeps all its trees.
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "moveit"})), QStringList{"Dock"});
    // Filtering hides rows without removing them, so clearing the text brings "Patrol" back.
    panel.findChild<QLineEdit*>("leFilter")->clear();
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "x"})), (QStringList{"MoveBase", "Patrol"}));
  }

  // Validation results and hierarchy errors both turn a tree red, but only a failed validation
  // counts for hasInvalidTrees. That difference matters because invalid trees block saving in the
  // file's menu.
  void treeStatesFollowTheEditor() {
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"A", "B"});
    QVERIFY(!panel.hasInvalidTrees());
    panel.onValidationChanged({kX, "A"}, false);
    QVERIFY(panel.hasInvalidTrees());
    QCOMPARE(viewRow(panel, {"Project", "x", "A"}).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // A is made valid again before B gets its hierarchy error, so the next check sees the effect
    // of that error alone.
    panel.onValidationChanged({kX, "A"}, true);
    panel.setTreeHierarchyError({kX, "B"}, true);
    QVERIFY(!panel.hasInvalidTrees());
    QCOMPARE(viewRow(panel, {"Project", "x", "B"}).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // Unlisted files and trees change nothing.
    panel.onValidationChanged({kY, "A"}, false);
    panel.onValidationChanged({kX, "Missing"}, false);
    panel.setFileIncludes(kY, {"a.xml"});
    QVERIFY(!panel.hasInvalidTrees());

    panel.setFileIncludes(kX, {"inc/a.xml"});
    QStandardItem* file = sourceItem(panel, {"Project", "x"});
    QVERIFY(file->data(Roles::HasIncludesRole).toBool());
    QCOMPARE(file->data(Roles::IncludesRole).toStringList(), QStringList{"inc/a.xml"});

    // The rename has to sort the row anew: "A" stood before "B", "Charge" comes after it. Name
    // role and tooltip must follow the text, or later lookups by name would still find the old
    // one.
    panel.renameTree({kX, "A"}, "Charge");
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "x"})), (QStringList{"B", "Charge"}));
    QStandardItem* renamed = sourceItem(panel, {"Project", "x", "Charge"});
    QCOMPARE(renamed->data(Roles::NameRole).toString(), QString("Charge"));
    QCOMPARE(renamed->toolTip(), QString("Charge"));
  }

  void addTreeListsUnderItsFile() {
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"A"});
    // Adding the same tree twice lists it once.
    panel.addTree({kX, "New"});
    panel.addTree({kX, "New"});
    // This file was never loaded, so addTree has to create its row before it can list the tree
    // below it.
    panel.addTree({kTemplate, "Main"});
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "x"})), (QStringList{"A", "New"}));
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "untitled"})), QStringList{"Main"});
    panel.setMainTree(kTemplate, "Main");  // the new file is listed under its path
    QCOMPARE(panel.mainTree(kTemplate), QString("Main"));
  }

  // The panel for include files lives only while a file row is current. It is filled from the
  // includes stored on the item and writes its edits back there, so they survive a change of row.
  void includePanelFollowsTheCurrentRow() {
    ProjectWidget panel;
    panel.onFileLoaded(kX, {"A"});
    panel.setFileIncludes(kX, {"inc/a.xml", "/abs/b.xml"});
    QTreeView* view = treeView(panel);
    QWidget* frame = panel.findChild<QWidget*>("frameOptions");

    view->setCurrentIndex(viewRow(panel, {"Project", "x"}));
    IncludeFilesWidget* includes = includePanel(panel);
    QVERIFY(includes);
    QVERIFY(!frame->isHidden());
    QCOMPARE(includes->findChild<QTableWidget*>("tableWidget")->rowCount(), 2);

    PanelLog log(panel);
    // The button appends an empty include. That is why the logged list ends with a comma and the
    // stored one with an empty string.
    includes->findChild<QToolButton*>("toolButtonAdd")->click();
    QCOMPARE(log.events,
             (QStringList{"fileIncludesChanged /p/x.xml [inc/a.xml,/abs/b.xml,]", "fileStateChanged /p/x.xml"}));
    QCOMPARE(sourceItem(panel, {"Project", "x"})->data(Roles::IncludesRole).toStringList(),
             (QStringList{"inc/a.xml", "/abs/b.xml", ""}));

    view->setCurrentIndex(viewRow(panel, {"Project", "x", "A"}));
    QVERIFY(frame->isHidden());
    QVERIFY(!includePanel(panel));
    view->setCurrentIndex(viewRow(panel, {"Project", "x"}));
    // Three rows and not two: the new panel is built from the stored list, which kept the empty
    // entry added above.
    QCOMPARE(includePanel(panel)->findChild<QTableWidget*>("tableWidget")->rowCount(), 3);
    view->setCurrentIndex(viewRow(panel, {"Project"}));
    QVERIFY(frame->isHidden());
  }
};

// Tests the context menus by their entries and by the signals these send. Rows are named by their
// shown text, so a test that marks something as modified has to look for "x *" or "A *"
// afterwards.
class ProjectMenuTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProjectWidget> panel;

 private slots:
  // QTest calls this before each test function and before each row of a data table, so every row
  // starts with two unmodified files: one on disk and one from the resources.
  void init() {
    panel = std::make_unique<ProjectWidget>();
    panel->onFileLoaded(kX, {"A", "B"});
    panel->onFileLoaded(kTemplate, {"Main"});
  }
  void cleanup() { panel.reset(); }

  // The setup column names a state that menus() compares word for word. A text it does not know
  // would set up nothing, and the row would then test the plain panel.
  void menus_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QStringList>("expected");
    const QStringList project = {"Project"};
    const QStringList file = {"Project", "x"};
    const QStringList tree = {"Project", "x", "A"};
    const QStringList fileEntries = {"Add New Tree", "-", "Reload",           "Save",
                                     "Save as...",   "-", "Show XML preview", "Remove from Project"};
    // Without a path there is nothing to reload, and without changes nothing to clear. A modified
    // project enables Clear, and a path enables Reload and turns Clear into Close.
    QTest::newRow("new project") << "" << project << QStringList{"Rename", "Add New File",      "Add File",
                                                                 "-",      "Reload (disabled)", "Clear (disabled)"};
    QTest::newRow("modified new project")
        << "project modified" << QStringList{"Project *"}
        << QStringList{"Rename", "Add New File", "Add File", "-", "Reload (disabled)", "Clear"};
    QTest::newRow("project with a path") << "project path" << project
                                         << QStringList{"Rename", "Add New File", "Add File", "-", "Reload", "Close"};
    QTest::newRow("file on disk") << "" << file << fileEntries;
    QTest::newRow("resource file") << "" << QStringList{"Project", "untitled"}
                                   << QStringList{"Add New Tree", "-", "Reload (disabled)", "Save",
                                                  "Save as...",   "-", "Show XML preview",  "Remove from Project"};
    // One invalid tree disables both ways of saving the whole file, while Reload and Remove stay
    // open as ways out.
    QTest::newRow("file with an invalid tree")
        << "B invalid" << file << QStringList{"Add New Tree",          "-", "Reload",           "Save (disabled)",
                                              "Save as... (disabled)", "-", "Show XML preview", "Remove from Project"};
    QTest::newRow("tree") << "" << tree
                          << QStringList{"Set as 'main_tree_to_execute'", "Rename", "-", "Reload (disabled)", "Remove"};
    // A tree can be reloaded only once it is modified, and only if its file is on disk. The next
    // row shows that a modified tree of a resource file still cannot.
    QTest::newRow("modified tree") << "A modified" << QStringList{"Project", "x", "A *"}
                                   << QStringList{"Set as 'main_tree_to_execute'", "Rename", "-", "Reload", "Remove"};
    QTest::newRow("modified tree of a resource file")
        << "Main modified" << QStringList{"Project", "untitled", "Main *"}
        << QStringList{"Set as 'main_tree_to_execute'", "Rename", "-", "Reload (disabled)", "Remove"};
    QTest::newRow("main tree") << "A main" << tree
                               << QStringList{"Remove 'main_tree_to_execute'", "Rename", "-", "Reload (disabled)",
                                              "Remove"};
  }

  void menus() {
    QFETCH(QString, setup);
    QFETCH(QStringList, row);
    QFETCH(QStringList, expected);
    if (setup == "project modified") panel->setProjectModified(true);
    if (setup == "project path") panel->setProjectPath("/p/warehouse.btproj");
    if (setup == "B invalid") panel->onValidationChanged({kX, "B"}, false);
    if (setup == "A modified") panel->setTreeModified({kX, "A"}, true);
    if (setup == "Main modified") panel->setTreeModified({kTemplate, "Main"}, true);
    if (setup == "A main") panel->setMainTree(kX, "A");
    // contextMenu hands over a menu that has not been opened, so its entries can be read without
    // any event loop.
    const std::unique_ptr<QMenu> menu = panel->contextMenu(viewRow(*panel, row));
    QVERIFY(menu);
    QCOMPARE(entries(*menu), expected);
    // A place without a row gives no menu at all, not an empty one.
    QVERIFY(!panel->contextMenu(QModelIndex()));
  }

  // The number after the path in fileSaveRequest is 0 only for Save on a file on disk. "Save
  // as..." sends 1, and so does Save on a resource file.
  void entriesEmit_data() {
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    const QStringList project = {"Project"};
    QTest::newRow("add new file") << project << "Add New File" << QStringList{"addEmptyFileRequested"};
    QTest::newRow("add file") << project << "Add File" << QStringList{"addFileRequested"};
    QTest::newRow("save on disk") << QStringList{"Project", "x"} << "Save" << QStringList{"fileSaveRequest /p/x.xml 0"};
    QTest::newRow("save resource") << QStringList{"Project", "untitled"} << "Save"
                                   << QStringList{"fileSaveRequest :/templates/untitled.xml 1"};
    QTest::newRow("save as") << QStringList{"Project", "x"} << "Save as..."
                             << QStringList{"fileSaveRequest /p/x.xml 1"};
    QTest::newRow("preview") << QStringList{"Project", "x"} << "Show XML preview"
                             << QStringList{"showXMLPreview /p/x.xml"};
    // Neither file is modified here, so Reload and Remove act at once without a question.
    QTest::newRow("reload unmodified file") << QStringList{"Project", "x"} << "Reload"
                                            << QStringList{"fileReloadRequest /p/x.xml", "fileStateChanged /p/x.xml"};
    QTest::newRow("remove unmodified file")
        << QStringList{"Project", "x"} << "Remove from Project"
        << QStringList{"treeRemoved /p/x.xml A", "fileStateChanged /p/x.xml", "treeRemoved /p/x.xml B",
                       "fileStateChanged /p/x.xml", "fileRemoved /p/x.xml"};
  }

  void entriesEmit() {
    QFETCH(QStringList, row);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    PanelLog log(*panel);
    QVERIFY(trigger(*panel, row, text));
    QCOMPARE(log.events, expected);
  }

  // With a path set, Reload is enabled and the last entry reads "Close" instead of "Clear". Both
  // only send a request: the log holds no treeRemoved or fileRemoved.
  void projectEntriesWithAPath() {
    panel->setProjectPath("/p/warehouse.btproj");
    PanelLog log(*panel);
    QVERIFY(trigger(*panel, {"Project"}, "Reload"));
    QVERIFY(trigger(*panel, {"Project"}, "Close"));
    QCOMPARE(log.events, (QStringList{"projectReloadRequest", "projectCloseRequest"}));
  }

  // A file with unsaved changes (modified, or a tree of it shown in an invalid state) is kept:
  // headless the question's default is No.
  void modifiedFileIsKeptWhenHeadless_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("invalidTree");
    QTest::newRow("reload, modified") << "Reload" << false;
    QTest::newRow("remove, modified") << "Remove from Project" << false;
    QTest::newRow("reload, invalid tree") << "Reload" << true;
    QTest::newRow("remove, invalid tree") << "Remove from Project" << true;
  }

  void modifiedFileIsKeptWhenHeadless() {
    QFETCH(QString, text);
    QFETCH(bool, invalidTree);
    if (invalidTree)
      panel->onValidationChanged(TreeID(kX, "B"), false);
    else
      panel->setFileModified(kX, true);
    // An invalid tree leaves the file's text alone, while setFileModified adds " *", so the row
    // has to be looked up by a different text in each case.
    const QStringList file{"Project", invalidTree ? "x" : "x *"};
    PanelLog log(*panel);
    // Has to exist before the entry is triggered, since without a screen the question appears only
    // as a log message.
    kxtest::LogCapture capture;
    QVERIFY(trigger(*panel, file, text));
    QCOMPARE(capture.texts(), QStringList{"[headless] \"The file is not saved!\" : "
                                          "\"If you continue, unsaved changes will be lost!\\nAre you sure?\""});
    QCOMPARE(log.events, QStringList());
    QCOMPARE(shownChildren(*panel, viewRow(*panel, file)), (QStringList{"A", "B"}));
  }

  void addNewTreeAsksForAName() {
    kxtest::ScriptedQuestionsScope questions;
    // One answer for each of the three triggers below, in this order: std::nullopt stands for a
    // cancelled dialog, the empty string for one confirmed without a name.
    questions->textAnswers = {std::nullopt, QString(), QString("Dock")};
    PanelLog log(*panel);
    QVERIFY(trigger(*panel, {"Project", "x"}, "Add New Tree"));  // cancelled
    QVERIFY(trigger(*panel, {"Project", "x"}, "Add New Tree"));  // empty
    QCOMPARE(log.events, QStringList());
    QVERIFY(trigger(*panel, {"Project", "x"}, "Add New Tree"));
    QCOMPARE(log.events, (QStringList{"treeAddRequested /p/x.xml Dock", "fileStateChanged /p/x.xml"}));
    QCOMPARE(questions->textPrompts.value(0), QString("New Behavior Tree|Name:"));
    // The editor lists the tree when it makes it.
    QCOMPARE(shownChildren(*panel, viewRow(*panel, {"Project", "x"})), (QStringList{"A", "B"}));
  }

  // Each step depends on the one before: the first change marks the file, so later paths use "x
  // *", and once B is the main tree its entry reads "Remove" instead of "Set as".
  void starEntryMovesTheMainTreeAndMarksTheFile() {
    PanelLog log(*panel);
    QVERIFY(trigger(*panel, {"Project", "x", "A"}, "Set as 'main_tree_to_execute'"));
    QCOMPARE(panel->mainTree(kX), QString("A"));
    QVERIFY(viewRow(*panel, {"Project", "x *"}).isValid());
    QVERIFY(trigger(*panel, {"Project", "x *", "B"}, "Set as 'main_tree_to_execute'"));
    QCOMPARE(panel->mainTree(kX), QString("B"));
    QVERIFY(trigger(*panel, {"Project", "x *", "B"}, "Remove 'main_tree_to_execute'"));
    QCOMPARE(panel->mainTree(kX), QString());
    // The file names its main tree: each change is a change of the file (its preview follows).
    QCOMPARE(log.events, QStringList(3, "fileStateChanged /p/x.xml"));
  }

  void treeEntries() {
    // Reload of a tree is disabled until the tree is modified, so the mark is needed for the entry
    // to work at all.
    panel->setTreeModified({kX, "A"}, true);
    PanelLog log(*panel);
    // This only sends a request. The tree keeps its " *" until someone answers it, which is why
    // the next trigger still looks for "A *".
    QVERIFY(trigger(*panel, {"Project", "x", "A *"}, "Reload"));
    QCOMPARE(log.events, (QStringList{"treeReloadRequested /p/x.xml A", "fileStateChanged /p/x.xml"}));
    log.events.clear();
    // Removed at once, unsaved changes or not.
    QVERIFY(trigger(*panel, {"Project", "x", "A *"}, "Remove"));
    QCOMPARE(log.events, (QStringList{"treeRemoved /p/x.xml A", "fileStateChanged /p/x.xml"}));
    QCOMPARE(shownChildren(*panel, viewRow(*panel, {"Project", "x"})), QStringList{"B"});
  }

  void rightClickOpensTheMenuOfTheRowOnly() {
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QTreeView* view = treeView(*panel);
    kxtest::ScriptedQuestionsScope questions;
    QStringList shown;
    // Runs when the panel opens a menu: it notes the first entry as proof of which row the menu
    // belongs to, then picks Remove. A second menu would add a second text and fail the comparison
    // below.
    questions->onMenu = [&](QMenu& menu) {
      shown << entries(menu).value(0);
      return entry(menu, "Remove");
    };
    PanelLog log(*panel);
    // onCustomMenu takes a position within the viewport, which is also what visualRect returns, so
    // no mapping is needed.
    panel->onCustomMenu(view->visualRect(viewRow(*panel, {"Project", "x", "B"})).center());
    panel->onCustomMenu(QPoint(5, view->viewport()->height() - 5));  // below the rows
    QCOMPARE(shown, QStringList{"Set as 'main_tree_to_execute'"});
    QCOMPARE(log.events, (QStringList{"treeRemoved /p/x.xml B", "fileStateChanged /p/x.xml"}));
  }
};

// In-place renaming through the Rename entries and the view's editor.
class ProjectRenameTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProjectWidget> panel;

  void rename(const QStringList& row, const QString& text) { kxtest::renameRow(*panel, row, text); }

 private slots:
  // The rows are edited in place, so the window must be shown and exposed before the view can open
  // its editor. The project is renamed here too, which makes "Warehouse" the first part of each
  // path.
  void init() {
    panel = std::make_unique<ProjectWidget>();
    panel->onFileLoaded(kX, {"A", "B"});
    panel->setProjectName("Warehouse");
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
  }
  void cleanup() { panel.reset(); }

  // Unchanged and empty texts are dropped without a signal. A new tree name is only requested and
  // the old one stays shown, while a new project name applies at once.
  void renaming_data() {
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("shownAfter");
    const QStringList tree = {"Warehouse", "x", "A"};
    const QStringList project = {"Warehouse"};
    QTest::newRow("tree, same text") << tree << "A" << QStringList() << tree;
    QTest::newRow("tree, empty text") << tree << "" << QStringList() << tree;
    // The row keeps the old name until the editor accepts the new one.
    QTest::newRow("tree, other text") << tree << "Charge"
                                      << QStringList{"treeRenameRequested /p/x.xml A Charge",
                                                     "fileStateChanged /p/x.xml"}
                                      << tree;
    QTest::newRow("project, empty text") << project << "" << QStringList() << project;
    QTest::newRow("project, other text") << project << "Depot" << QStringList{"projectRenamed Depot"}
                                         << QStringList{"Depot"};
  }

  void renaming() {
    QFETCH(QStringList, row);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, shownAfter);
    PanelLog log(*panel);
    rename(row, text);
    QCOMPARE(log.events, expected);
    QVERIFY(viewRow(*panel, shownAfter).isValid());
    // Text, name role and tooltip have to agree after each edit, also after a refused one: an
    // empty text must not remain in any of them.
    const QStandardItem* item = sourceItem(*panel, shownAfter);
    QCOMPARE(item->data(Roles::NameRole).toString(), shownAfter.last());
    QCOMPARE(item->toolTip(), shownAfter.last());
  }

  void editorAcceptsTheNewName() {
    // Plays the part of the editor and accepts the request by calling renameTree from within the
    // signal. The panel is the receiver as well, so the connection ends with it.
    connect(panel.get(), &ProjectWidget::treeRenameRequested, panel.get(),
            [this](QString file, QString oldName, QString newName) {
              panel->renameTree({file, oldName}, newName);
            });
    PanelLog log(*panel);
    rename({"Warehouse", "x", "A"}, "Charge");
    QCOMPARE(shownChildren(*panel, viewRow(*panel, {"Warehouse", "x"})), (QStringList{"B", "Charge"}));
    // One request and one state change. The rename made in answer to the request must not be taken
    // for another edit, or the log would grow beyond these two.
    QCOMPARE(log.events.size(), 2);
  }

  void unchangedEditLeavesNoTrap() {
    // An edit that changes nothing leaves its flag set; later changes made by the editor must
    // still not be taken for a rename by the user.
    rename({"Warehouse", "x", "A"}, "A");
    // Starts after the first unchanged edit, so it covers the changes made through the panel's
    // methods and the unchanged edit of the project, none of which may send a signal.
    PanelLog log(*panel);
    panel->renameTree({kX, "A"}, "Charge");
    QCOMPARE(shownChildren(*panel, viewRow(*panel, {"Warehouse", "x"})), (QStringList{"B", "Charge"}));
    rename({"Warehouse"}, "Warehouse");
    panel->setProjectName("Depot");
    QCOMPARE(panel->projectName(), QString("Depot"));
    QVERIFY(viewRow(*panel, {"Depot"}).isValid());
    QCOMPARE(log.events, QStringList());
  }
};

// The panel as a user sees it; saved under $KX_GRAB_DIR when that is set, so a person can look.
class ProjectPanelLookTest : public QObject {
  Q_OBJECT
 private slots:
  void filledPanel() {
    const QString folder = QDir(kxtest::tempDir()).filePath("look");
    QDir().mkpath(folder + "/common");
    // Creates an empty file, closed again when the temporary ends. Of the two includes set below,
    // this one exists and missing.xml does not, so the picture contains both cases.
    QFile(folder + "/common/skills.xml").open(QIODevice::WriteOnly);
    const QString robot = folder + "/robot.arm.xml";
    const QString warehouse = folder + "/warehouse.xml";

    ProjectWidget panel;
    panel.resize(300, 420);
    panel.setProjectName("Warehouse robots");
    panel.setProjectPath(folder + "/warehouse.btproj");
    panel.onFileLoaded(robot, {"PickAndPlace", "Grasp", "Release"});
    panel.onFileLoaded(warehouse, {"Patrol", "Dock", "Charge"});
    panel.setMainTree(robot, "PickAndPlace");
    panel.setTreeModified({robot, "Grasp"}, true);
    panel.setFileModified(robot, true);
    panel.setProjectModified(true);
    panel.onValidationChanged({warehouse, "Dock"}, false);
    panel.setFileIncludes(warehouse, {"common/skills.xml", "missing.xml"});
    treeView(panel)->setCurrentIndex(viewRow(panel, {"Warehouse robots *", "warehouse"}));
    // Clearing the selection leaves the current row as it is, so the include panel stays open
    // while the highlight no longer covers the row's colours.
    treeView(panel)->clearSelection();

    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    const QImage image = panel.grab().toImage();
    kxtest::keepPicture(image, "project_panel.png");

    QVERIFY(!image.isNull());
    // The invalid tree's text is drawn in red.
    const QRect dock = treeView(panel)->visualRect(viewRow(panel, {"Warehouse robots *", "warehouse", "Dock"}));
    // Takes only the rectangle of the "Dock" row, so red drawn elsewhere in the panel cannot
    // satisfy the check.
    const QImage row = treeView(panel)->viewport()->grab(dock).toImage();
    bool red = false;
    for (int y = 0; y < row.height() && !red; ++y)
      for (int x = 0; x < row.width() && !red; ++x) {
        const QColor c = row.pixelColor(x, y);
        // One clearly red pixel is enough and ends both loops. The limits leave some room for
        // smoothed text: (230, 40, 40) passes, a pale edge such as (255, 128, 128) does not.
        red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
      }
    QVERIFY(red);
    QVERIFY(includePanel(panel)->isVisible());
  }
};

// Big projects: listing and dropping files costs in proportion to their number.
namespace {

// File paths whose panel order (by name) is not their order here (by folder): each file is put
// among the others.
inline QStringList bigProjectPaths(int files) {
  QStringList out;
  for (int i = 0; i < files; ++i) {
    // The number is padded to six digits and reversed, so neighbours in the list land far apart in
    // the panel. For example, 1 gives t100000 and 10 gives t010000, which sorts before it; 12
    // gives /p/d12/t210000.xml. The fixed width keeps the names distinct.
    QString digits = QString::number(i).rightJustified(6, u'0');
    std::reverse(digits.begin(), digits.end());
    out << QString("/p/d%1/t%2.xml").arg(i % 16).arg(digits);
  }
  return out;
}

// Checks the project row and the file rows and stops at the first collapsed one. Tree rows are not
// looked at. The indexes come from the view's own model, as isExpanded requires.
inline bool everyRowExpanded(ProjectWidget& panel) {
  QTreeView* view = treeView(panel);
  const QModelIndex project = view->model()->index(0, 0);
  if (!view->isExpanded(project)) return false;
  for (int row = 0; row < view->model()->rowCount(project); ++row)
    if (!view->isExpanded(view->model()->index(row, 0, project))) return false;
  return true;
}

}  // namespace

// Compares the time for two project sizes instead of setting a limit in milliseconds, so the
// result depends little on the speed of the machine.
class ProjectPanelGrowthTest : public QObject {
  Q_OBJECT
 private slots:
  // Four times the files cost at most about six times the time: listing a bulk of files (as the
  // editor does when it loads a project), dropping them with their signals, listing them again
  // and dropping them silently.
  void loadAndClearGrowLinearly() {
    const auto measure = [](int files) {
      ProjectWidget panel;
      panel.resize(300, 800);
      panel.show();
      // Built before the clock starts, as are the panel and its window, so the time covers only
      // the panel's work on the files.
      const QStringList listed = bigProjectPaths(files);
      const auto fill = [&] {
        // holdOrder brackets the bulk and has to be released before the events are processed. Work
        // the panel has put off then runs inside the timed part and is counted.
        panel.holdOrder(true);
        for (const QString& path : listed) panel.onFileLoaded(path, {"B", "A"});
        panel.holdOrder(false);
        QCoreApplication::processEvents();
      };
      return kxtest::milliseconds([&] {
        fill();
        panel.clear(true);
        fill();
        panel.clear(false);
        QCoreApplication::processEvents();
      });
    };
    // At the sizes of big projects; beyond, the cache misses of a few hundred thousand rows weigh
    // on both sizes unevenly. The best of five runs of each, so that a busy moment spoils neither.
    const kxtest::Growth growth = kxtest::measureTimedGrowth(5000, 20000, measure, 5);
    // Printed on success as well, so the measured times can be read without a failure.
    qInfo().noquote() << growth.text();
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }
};

// Files listed in a bulk: the panel's order and its expanded rows once it ends.
class ProjectPanelBulkTest : public QObject {
  Q_OBJECT
 private slots:
  // What a bulk leaves: files and trees in the order of their names, every row expanded, also
  // those collapsed before the next load.
  void bulkLeavesRowsSortedAndExpanded() {
    ProjectWidget panel;
    panel.show();
    // The paths do not come in the order of their names, and each file lists "B" before "A", so a
    // bulk that skipped the final sorting would be noticed on both levels.
    const QStringList listed = bigProjectPaths(40);
    panel.holdOrder(true);
    for (const QString& path : listed) panel.onFileLoaded(path, {"B", "A"});
    panel.holdOrder(false);
    const QStringList files = shownChildren(panel, viewRow(panel, {"Project"}));
    QCOMPARE(files.size(), 40);
    QVERIFY(std::is_sorted(files.begin(), files.end()));
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", files.first()})), (QStringList{"A", "B"}));
    QVERIFY(everyRowExpanded(panel));
    // One file and the project itself are collapsed. The single load that follows, outside a bulk,
    // has to expand these again and not just the row it adds.
    treeView(panel)->collapse(viewRow(panel, {"Project", files[3]}));
    treeView(panel)->collapse(viewRow(panel, {"Project"}));
    panel.onFileLoaded("/p/new.xml", {"C"});
    QVERIFY(everyRowExpanded(panel));
    QCOMPARE(panel.treeModel()->fileItems().size(), 41);

    // The filter holds for the rows of a bulk, also for a tree whose name changed meanwhile.
    panel.findChild<QLineEdit*>("leFilter")->setText("A");
    panel.holdOrder(true);
    panel.onFileLoaded("/p/more.xml", {"B", "A", "C"});
    // "C" does not match the filter when it is loaded, but "CA" does. It may only appear if the
    // rows are judged by their names at the end of the bulk; "B" stays hidden.
    panel.renameTree(TreeID("/p/more.xml", "C"), "CA");
    panel.holdOrder(false);
    QCOMPARE(shownChildren(panel, viewRow(panel, {"Project", "more"})), (QStringList{"A", "CA"}));
  }
};

// All six test classes above are named here. The moc include comes after them because the
// generated code needs their full definitions.
KX_TEST(ProjectWidgetTest)
KX_TEST(ProjectPanelGrowthTest)
KX_TEST(ProjectPanelBulkTest)
KX_TEST(ProjectMenuTest)
KX_TEST(ProjectRenameTest)
KX_TEST(ProjectPanelLookTest)
#include "tst_project_widget.moc"
