// The editor with its own side panel: the form, and the project panel and the node-model palette
// driving the editor through their signals, as a user's clicks and menus do.
#include <tinyxml2.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItem>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/ProjectRecord.h"
#include "editor/ProjectTreeModel.h"
#include "editor/ProjectWidget.h"
#include "editor_mode_fixtures.h"
#include "kx_grab.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "panels/NodeModelEditorDialog.h"
#include "panels/NodeModelsPopup.h"
#include "panels/NodeModelsWidget.h"
#include "panels/NodesTreeModel.h"
#include "project_panel_fixtures.h"
#include "views/display_text.h"

using kestrix::NodeInstance;
using kestrix::TreeInstance;
using kxtest::readFile;
using kxtest::treeDocument;
using kxtest::writeFile;

namespace {

using kxtest::colourCount;

// Looks through all descendants of the parent, not just its direct children, for an object with
// this type and object name. A miss ends the whole run through qFatal, so callers can use the
// result without a null check. QVERIFY could not do this here, because it leaves a function with a
// plain return and this one must return a pointer.
template <typename T>
T* child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(name);
  if (!found) qFatal("no child %s", name);
  return found;
}

// Name and body are pasted in as they are, without XML escaping, so callers must pass text that is
// already valid in an attribute or as an element's content. tree("Other", "<AlwaysSuccess/>")
// gives <BehaviorTree ID="Other"><AlwaysSuccess/></BehaviorTree>.
QByteArray tree(const QByteArray& name, const QByteArray& body) {
  return "<BehaviorTree ID=\"" + name + "\">" + body + "</BehaviorTree>";
}

// The editor as the main window holds it: its own panel, no stand-ins.
struct PanelSetup;
QStandardItem* itemOf(PanelSetup& setup, const QStringList& texts);

struct PanelSetup {
  DataController data;
  // Must stay declared after data: members are built in order of declaration and destroyed in
  // reverse, so the controller exists before the editor takes its address and outlives it.
  EditorMode editor{&data, nullptr};

  // The constructor body runs after both members are built, so the editor already exists when the
  // format is set.
  PanelSetup() { data.setFormat(BT::BTFormat::V4); }

  QWidget* panel() { return editor.sideWidget(); }
  ProjectWidget& project() { return *editor.projectPanel(); }
  QPushButton* button(const char* name) { return child<QPushButton>(panel(), name); }
  ProjectRecord& record() { return editor.projectRecord(); }
  // The texts are those the panel shows, from the project row down, marks included. A change that
  // adds or removes a " *" therefore changes the path, and a test must use the new text from then
  // on. The index belongs to the view's sorting and filtering proxy, not to the tree model;
  // itemOf() maps it across.
  QModelIndex row(const QStringList& texts) { return kxtest::viewRow(project(), texts); }
  QStringList children(const QStringList& texts) { return kxtest::shownChildren(project(), row(texts)); }

  // Runs the entry of the row's context menu whose text is given.
  void runMenu(const QStringList& rowTexts, const QString& entry) {
    // The checks in this helper leave only the helper when they fail; the failure is recorded, but
    // the calling test carries on with its next line.
    const QModelIndex index = row(rowTexts);
    QVERIFY2(index.isValid(), qPrintable(rowTexts.join("/")));
    // The menu is built but never popped up, so no event loop blocks the test. The unique_ptr
    // keeps it and its actions alive until the triggered entry has run.
    const std::unique_ptr<QMenu> menu = project().contextMenu(index);
    QVERIFY(menu);
    for (QAction* action : menu->actions()) {
      if (action->text() != entry) continue;
      // trigger() does nothing on a disabled action, so without this check a greyed-out entry
      // would show up only later, as a puzzling difference in the project.
      QVERIFY2(action->isEnabled(), qPrintable(entry));
      // The entry may change the tree, which can leave the index above stale; the helper returns
      // at once and does not touch it again.
      action->trigger();
      return;
    }
    QFAIL(qPrintable("no menu entry " + entry));
  }

  // The names listed under a category of the palette.
  QStringList paletteNames(const QString& category) {
    // The model is found by type below the editor, so no view is needed. findItems() matches the
    // exact text of top-level rows only, and the names come from NameRole rather than from the
    // displayed text. A missing category and one without entries both give an empty list.
    auto* model = editor.findChild<NodesTreeModel*>();
    const QList<QStandardItem*> items = model->findItems(category);
    QStringList names;
    if (items.isEmpty()) return names;
    for (int row = 0; row < items.first()->rowCount(); ++row)
      names << items.first()->child(row)->data(NodesTreeModel::NameRole).toString();
    return names;
  }

  // A tree is looked up by file and name together: after a move to another file, the old pair
  // gives a null pointer and the new one finds the tree. Tests use the result as a yes or no for
  // that reason.
  TreeInstance::Ptr storedTree(const QString& file, const QString& name) { return data.getTree({file, name}, true); }

  void edit(const TreeID& id, const std::string& value) { kxtest::editPortValue(data, editor, id, value); }
};

// The project panel's item behind a row of its view.
QStandardItem* itemOf(PanelSetup& setup, const QStringList& texts) {
  // The view's index is mapped back through the proxy to reach the QStandardItem itself, which
  // tests need in order to set its text or to get an index of the source model for drag and drop.
  // A missing row is fatal because callers use the pointer unchecked.
  const QModelIndex index = setup.row(texts);
  if (!index.isValid()) qFatal("no row %s", qPrintable(texts.join("/")));
  const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(index.model());
  return setup.project().treeModel()->itemFromIndex(proxy->mapToSource(index));
}

// The smallest tree with a value that can be edited and found again. The value is the last
// attribute, which is why a test can read it as the last port value of the first node, and it
// appears literally in a saved file, as in value="2".
QByteArray blackboardTree(const QByteArray& name, const QByteArray& value = "1") {
  return tree(name, "<SetBlackboard output_key=\"{key}\" value=\"" + value + "\"/>");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class EditorPanelFormTest : public QObject {
  Q_OBJECT
 private slots:
  // The close button is the one that starts disabled: a fresh project holds no file, so there is
  // nothing to clear yet.
  void buttons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("shown");
    const QString icons = ":/resources/icons_svg/";
    QTest::newRow("load") << "buttonLoad"
                          << "Load a Project or a single XML file" << icons + "folder_open.svg" << true << true;
    QTest::newRow("recent") << "buttonRecent"
                            << "Recently Opened files" << icons + "undo.svg" << true << true;
    QTest::newRow("save") << "buttonSave"
                          << "Save current Project as" << icons + "save_as.svg" << true << true;
    QTest::newRow("export") << "buttonExport"
                            << "Export Project" << icons + "file_upload.svg" << true << true;
    QTest::newRow("close") << "buttonClose"
                           << "Clear Project" << icons + "delete_x.svg" << false << true;
  }
  void buttons() {
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    QFETCH(QString, icon);
    QFETCH(bool, enabled);
    QFETCH(bool, shown);
    PanelSetup setup;
    // isVisible() is true only when the widget and its ancestors are shown, so the panel has to be
    // shown before the visibility check below.
    setup.panel()->show();
    QPushButton* button = setup.button(qPrintable(name));
    QCOMPARE(button->toolTip(), toolTip);
    // The path starts with ":/", so this looks into the compiled-in resources and not on the disk.
    // It checks the expected resource; the next line checks that the button was given some icon.
    QVERIFY2(QFile::exists(icon), qPrintable(icon));
    QVERIFY(!button->icon().isNull());
    QVERIFY(button->text().isEmpty() && button->isFlat());
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(button->isVisible(), shown);
  }

  // Every icon the mode names is compiled in.
  void modeIcons() {
    PanelSetup setup;
    QStringList paths{setup.editor.iconPath()};
    for (const ToolButtonInfo& info : setup.editor.toolButtons()) paths << info.darkIconPath << info.lightIconPath;
    for (const QString& path : paths) {
      QVERIFY2(QFile::exists(path), qPrintable(path));
      // Rendering at a real size goes further than finding the file: an icon that is present but
      // cannot be drawn gives a null pixmap.
      QVERIFY2(!QIcon(path).pixmap(24, 24).isNull(), qPrintable(path));
    }
  }

  void layout() {
    PanelSetup setup;
    QWidget* panel = setup.panel();
    QCOMPARE(panel->objectName(), QString("editorPanel"));
    QCOMPARE(child<QLabel>(panel, "label")->text(), QString("Project: "));
    auto* splitter = child<QSplitter>(panel, "splitter");
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    // In a vertical splitter widget 0 is the upper one, so these two lines fix the order: the
    // project above, the node models below.
    QCOMPARE(splitter->widget(0), child<QWidget>(panel, "fInstances"));
    QCOMPARE(splitter->widget(1), child<QWidget>(panel, "fModels"));
    QCOMPARE(setup.editor.projectPanel()->objectName(), QString("projectWidget"));
    QCOMPARE(setup.editor.projectPanel()->parentWidget()->objectName(), QString("fInstances"));
    QCOMPARE(setup.editor.modelsPanel()->objectName(), QString("modelsWidget"));
    QCOMPARE(setup.editor.modelsPanel()->parentWidget()->objectName(), QString("fModels"));
    QCOMPARE(setup.button("buttonRecent")->menu(), setup.editor.recentFilesMenu());
    // QPushButton::setMenu() does not take ownership of the menu, so it needs another parent;
    // being a child of the panel, it is deleted together with it.
    QCOMPARE(setup.editor.recentFilesMenu()->parent(), panel);
    // The palette and the popup show the same models.
    auto* palette = child<QAbstractItemView>(setup.editor.modelsPanel(), "treeView");
    auto* popup = child<QAbstractItemView>(setup.editor.insertNodePopup(), "treeView");
    // Makes sure the palette really lists something, so that the row counts compared next cannot
    // agree merely because both models are empty.
    QCOMPARE(setup.paletteNames("Control").isEmpty(), false);
    QCOMPARE(palette->model()->rowCount(), popup->model()->rowCount());
  }

  // The main window's stacks own the panel and may destroy it before or after the editor.
  void ownership_data() {
    QTest::addColumn<bool>("panelFirst");
    QTest::newRow("panel goes first") << true;
    QTest::newRow("editor goes first") << false;
  }
  void ownership() {
    QFETCH(bool, panelFirst);
    DataController data;
    data.setFormat(BT::BTFormat::V4);
    auto* window = new QWidget;
    // Children are deleted in the order in which they were added to their parent. For the
    // editor-first case the stack is therefore created after the editor, so that deleting the
    // window destroys the editor first and the stack holding the panel second. In the other case
    // the stack is deleted by hand while the editor is still alive.
    auto* stack = panelFirst ? new QWidget(window) : nullptr;
    auto* editor = new EditorMode(&data, nullptr, window);
    if (!stack) stack = new QWidget(window);
    (new QVBoxLayout(stack))->addWidget(editor->sideWidget());
    // A QPointer becomes null when its widget is destroyed, whoever destroys it. That lets the
    // test see the panel go in both orders; a plain pointer would just dangle.
    QPointer<QWidget> panel = editor->sideWidget();
    QVERIFY(editor->openFile(writeFile(kxtest::freshDir("ownership") + "/t.xml", treeDocument(blackboardTree("T")))));
    if (panelFirst) {
      delete stack;
      QVERIFY(!panel);
      data.reloadBuiltinModels();  // the editor hears it without its panel
      // Clearing a project normally updates the panel's rows and buttons; here the editor has to
      // get through it with the panel and its child widgets already deleted.
      editor->clearProject(true, false);
    }
    delete window;
    QVERIFY(!panel);
  }
};

// ---------------------------------------------------------------------------------------------

class EditorPanelTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs before every test function and every data row, so settings left behind by one do not
  // affect the next.
  void init() { QSettings().clear(); }

  // A tree named in its file beyond what a line field takes by default: a rename starts from the
  // whole name, so that what the user adds goes after it.
  void longTreeNameRenamedWhole() {
    PanelSetup setup;
    // A QLineEdit holds 32767 characters by default. With 40000, a field left at that limit would
    // lose the last 7233, and the rename would start from a shortened name.
    const QByteArray name(40000, 'T');
    const QString file = writeFile(kxtest::freshDir("longrename") + "/t.xml", treeDocument(blackboardTree(name)));
    QVERIFY(setup.editor.openFile(file));
    setup.panel()->show();
    QVERIFY(QTest::qWaitForWindowExposed(setup.panel()));
    setup.runMenu({"Project *", "t", displayText(QString(name))}, "Rename");  // listed cut
    auto* view = setup.project().findChild<QTreeView*>("treeView");
    QVERIFY(view);
    // An item view places its in-place editor inside the viewport, so the field is found there. It
    // exists as soon as the menu entry has run.
    auto* field = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(field);
    QCOMPARE(field->text(), QString(name));
    // Moves the cursor to the end and drops any selection. insert() replaces selected text, so
    // with the name still selected the "2" would take its place instead of following it.
    field->end(false);
    field->insert("2");
    QTest::keyClick(field, Qt::Key_Return);  // taken once the key's event is handled
    QTRY_VERIFY_WITH_TIMEOUT(setup.storedTree(file, name + "2"), kxtest::kStateWaitMs);
    QVERIFY(!setup.storedTree(file, name));
  }

  // A tree file opened, edited, saved through the file's menu and closed with the close button.
  void openEditSaveClose() {
    PanelSetup setup;
    const QString dir = kxtest::freshDir("panelroundtrip");
    const QString file = writeFile(
        dir + "/robot.xml",
        treeDocument(blackboardTree("Main") + tree("Other", "<AlwaysSuccess/>") +
                     "<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"what\"/></Action></TreeNodesModel>"));
    QVERIFY(setup.editor.openFile(file));
    // The project row carries its mark as soon as a file is opened, and still does after the save
    // below, although the record then reports no modification. The mark on this row is thus not
    // the same thing as record().isModified().
    QCOMPARE(setup.children({"Project *"}), QStringList{"robot"});
    QCOMPARE(setup.children({"Project *", "robot"}), (QStringList{"Main", "Other"}));
    QVERIFY(setup.paletteNames("Action").contains("Grab"));
    // Trees of the open files are offered as subtrees in the palette, next to the models that the
    // file declares itself.
    QVERIFY(setup.paletteNames("SubTree").contains("Main"));
    QVERIFY(setup.button("buttonClose")->isEnabled());  // the project now holds a file

    // One edited value marks the tree and the file that holds it, but not the sibling tree. Saving
    // the file must take both marks away again.
    setup.edit({file, "Main"}, "2");
    QCOMPARE(setup.children({"Project *"}), QStringList{"robot *"});
    QCOMPARE(setup.children({"Project *", "robot *"}), (QStringList{"Main *", "Other"}));

    setup.runMenu({"Project *", "robot *"}, "Save");
    QCOMPARE(setup.children({"Project *"}), QStringList{"robot"});
    QCOMPARE(setup.children({"Project *", "robot"}), (QStringList{"Main", "Other"}));
    QVERIFY(readFile(file).contains("value=\"2\""));
    QVERIFY(!setup.record().isModified());

    // Capturing starts only now, so that the check at the end sees the messages of the close and
    // none from the opening, editing or saving before it.
    kxtest::LogCapture log;
    setup.button("buttonClose")->click();
    QVERIFY(setup.data.trees().empty());
    // An empty path stands for the top level. Closing does not empty the panel completely: a
    // project row stays, now without its mark and without files under it.
    QCOMPARE(setup.children({}), QStringList{"Project"});
    QVERIFY(setup.children({"Project"}).isEmpty());
    QVERIFY(!setup.button("buttonClose")->isEnabled());
    QCOMPARE(setup.editor.closeButtonToolTip(), QString("Clear Project"));
    QVERIFY(log.texts().filter("Unsaved changes discarded:").isEmpty());  // nothing was lost
  }

  // Without a display no question can be asked, so closing goes ahead and leaves one log message
  // that names the file whose changes were lost. EditorPanelQuestionTest covers the same close
  // with a display, where the user is asked.
  void closeDiscardsHeadless() {
    PanelSetup setup;
    const QString file = writeFile(kxtest::freshDir("paneldiscard") + "/t.xml", treeDocument(blackboardTree("T")));
    QVERIFY(setup.editor.openFile(file));
    setup.edit({file, "T"}, "2");
    kxtest::LogCapture log;
    setup.button("buttonClose")->click();
    QVERIFY(setup.data.trees().empty());
    QCOMPARE(log.texts().filter("Unsaved changes discarded:").size(), 1);
    QVERIFY(log.texts().filter("Unsaved changes discarded:").first().contains(file));
  }

  void projectButtons() {
    PanelSetup setup;
    const QString dir = kxtest::freshDir("panelproject");
    const QString file = writeFile(dir + "/t.xml", treeDocument(blackboardTree("T") + blackboardTree("U")));
    const QString project = writeFile(
        dir + "/p.btproj", "<root TRLIC_format=\"4\" project_name=\"Robots\"><include path=\"t.xml\"/></root>");
    QVERIFY(setup.editor.openFile(project));
    QVERIFY(setup.button("buttonClose")->isEnabled());  // a project with a file can be closed
    QCOMPARE(setup.editor.closeButtonToolTip(), QString("Close Project"));
    QCOMPARE(setup.children({}).first(), QString("Robots"));

    // Save (and export) follow the validity of every tree of the project.
    setup.editor.handleValidityChanged({file, "T"}, false);
    QVERIFY(!setup.button("buttonSave")->isEnabled() && !setup.button("buttonExport")->isEnabled());
    setup.editor.handleValidityChanged({file, "U"}, false);
    setup.editor.handleValidityChanged({file, "T"}, true);
    QVERIFY(!setup.button("buttonSave")->isEnabled());
    setup.editor.handleValidityChanged({file, "U"}, true);
    QVERIFY(setup.button("buttonSave")->isEnabled() && setup.button("buttonExport")->isEnabled());
    // isHidden() asks whether the button itself was hidden explicitly. isVisible() would be false
    // here in any case, because this test never shows the panel.
    QVERIFY(!setup.button("buttonExport")->isHidden());

    // The project panel's close entry and the close button do the same.
    setup.runMenu({"Robots"}, "Close");
    QVERIFY(setup.data.trees().empty());
    QCOMPARE(setup.editor.closeButtonToolTip(), QString("Clear Project"));
    QVERIFY(!setup.button("buttonClose")->isEnabled());
  }

  // The project panel's requests reach the editor, which changes the project they name.
  void treeAndFileRequests() {
    PanelSetup setup;
    const QString dir = kxtest::freshDir("panelrequests");
    const QString a = writeFile(dir + "/a.xml", treeDocument(blackboardTree("T") + blackboardTree("U")));
    const QString b = writeFile(dir + "/b.xml", treeDocument(blackboardTree("V")));
    QVERIFY(setup.editor.openFile(a));
    QVERIFY(setup.editor.openFile(b));

    // A file changed on disk is read again through the file's menu.
    writeFile(b, treeDocument(blackboardTree("V", "9") + blackboardTree("W")));
    setup.runMenu({"Project *", "b"}, "Reload");
    QCOMPARE(setup.children({"Project *", "b"}), (QStringList{"V", "W"}));
    // Checks the value as well as the names: V existed before the reload, so its row alone would
    // not show that its content was read again.
    QCOMPARE(setup.storedTree(b, "V")->nodes.front()->portValues.back(), std::string("9"));

    setup.runMenu({"Project *", "a", "U"}, "Remove");
    QVERIFY(!setup.storedTree(a, "U"));
    // Removing a tree changes the file that held it, so "a" gains its mark and has to be addressed
    // as "a *" from here on, while "b" is untouched.
    QCOMPARE(setup.children({"Project *"}), (QStringList{"a *", "b"}));

    setup.runMenu({"Project *", "b"}, "Remove from Project");
    QVERIFY(!setup.storedTree(b, "V") && !setup.storedTree(b, "W"));
    QCOMPARE(setup.record().loadedFiles(), std::set<QString>{a});

    // A tree dragged onto another file.
    const QString c = writeFile(dir + "/c.xml", treeDocument(blackboardTree("X")));
    QVERIFY(setup.editor.openFile(c));
    ProjectTreeModel* model = setup.project().treeModel();
    // mimeData() hands a new object to its caller and dropMimeData() does not take it over, so the
    // unique_ptr frees it. Both calls work on the tree model itself and need its own indexes,
    // hence itemOf() and not the proxy's rows.
    std::unique_ptr<QMimeData> payload(model->mimeData({itemOf(setup, {"Project *", "a *", "T"})->index()}));
    // Row -1 with a valid parent index means a drop onto the parent item itself, not between two
    // of its children.
    QVERIFY(model->dropMimeData(payload.get(), Qt::MoveAction, -1, 0, itemOf(setup, {"Project *", "c"})->index()));
    QVERIFY(setup.storedTree(c, "T"));
    QVERIFY(!setup.storedTree(a, "T"));
    QCOMPARE(setup.children({"Project *", "c *"}), (QStringList{"T", "X"}));  // the tree itself is unchanged

    // A tree renamed in place: the user's new text goes to the editor, which moves the tree.
    setup.runMenu({"Project *", "c *", "X"}, "Rename");
    // Setting the text on the item stands in for typing into the field: the model reports the
    // change, and the editor renames the stored tree. The rows are then sorted anew, so "Renamed"
    // comes before T, where X came after it, and the new name counts as a change to the tree.
    itemOf(setup, {"Project *", "c *", "X"})->setText("Renamed");
    QVERIFY(setup.storedTree(c, "Renamed"));
    QVERIFY(!setup.storedTree(c, "X"));
    QCOMPARE(setup.children({"Project *", "c *"}), (QStringList{"Renamed *", "T"}));
  }

  void newFileAndAddedFile() {
    PanelSetup setup;
    const QString dir = kxtest::freshDir("paneladd");
    const QString a = writeFile(dir + "/a.xml", treeDocument(blackboardTree("T")));
    setup.runMenu({"Project"}, "Add New File");
    QCOMPARE(setup.children({"Project *"}), QStringList{"untitled_1 *"});  // new, never written
    QCOMPARE(setup.record().newFiles().size(), std::size_t(1));

    kxtest::ScriptedQuestionsScope questions;
    // The answer is set before the menu entry runs, because the entry asks for the file while it
    // is being triggered. One folder seen afterwards means that the question was asked exactly
    // once.
    questions->fileAnswers = {a};
    setup.runMenu({"Project *"}, "Add File");
    QCOMPARE(questions->foldersSeen.size(), 1);
    // Rows are in order of name, not of arrival: "a" was added last and is listed first. It has no
    // mark, as it is unchanged since it was read.
    QCOMPARE(setup.children({"Project *"}), (QStringList{"a", "untitled_1 *"}));
  }

  // The include panel of a file: its list edited, and an include opened.
  void includes() {
    PanelSetup setup;
    // With automatic loading off, opening a.xml leaves b.xml unloaded, so its later arrival can
    // only come from the request emitted below.
    kestrix::settings::setValue(kestrix::settings::kAutoloadIncludes, QStringLiteral("never"));
    const QString dir = kxtest::freshDir("panelincludes");
    const QString a = writeFile(dir + "/a.xml", treeDocument("<include path=\"b.xml\"/>" + blackboardTree("T")));
    const QString b = writeFile(dir + "/b.xml", treeDocument(blackboardTree("B")));
    QVERIFY(setup.editor.openFile(a));
    QCOMPARE(setup.record().loadedFiles(), std::set<QString>{a});

    emit setup.project().openIncludeRequested(b);
    QCOMPARE(setup.record().loadedFiles(), (std::set<QString>{a, b}));

    // The list gains c.xml, which marks the file as modified; going back to the list the file was
    // read with clears the mark again. Modification is thus judged against the saved content, and
    // is not a flag that stays set after the first edit.
    emit setup.project().fileIncludesChanged(a, QStringList{"b.xml", "c.xml"});
    QVERIFY(setup.record().isFileModified(a));
    QCOMPARE(setup.children({"Project *"}), (QStringList{"a *", "b"}));
    emit setup.project().fileIncludesChanged(a, QStringList{"b.xml"});
    QCOMPARE(setup.children({"Project *"}), (QStringList{"a", "b"}));
  }

  void projectRenameAndReload() {
    PanelSetup setup;
    const QString dir = kxtest::freshDir("panelreload");
    const QString file = writeFile(dir + "/t.xml", treeDocument(blackboardTree("T")));
    const QString project = writeFile(
        dir + "/p.btproj", "<root TRLIC_format=\"4\" project_name=\"Robots\"><include path=\"t.xml\"/></root>");
    QVERIFY(setup.editor.openFile(project));
    setup.runMenu({"Robots"}, "Rename");
    // The rename changes only the project held in memory. The project file still says "Robots",
    // which is how the reload below can be seen to bring the old name back.
    itemOf(setup, {"Robots"})->setText("Rovers");
    QCOMPARE(setup.record().name, QString("Rovers"));
    QVERIFY(setup.record().isModified());

    kxtest::LogCapture log;
    setup.runMenu({"Rovers *"}, "Reload");  // headless: the changes go, and the log says so
    QCOMPARE(setup.record().name, QString("Robots"));
    QCOMPARE(setup.children({}), QStringList{"Robots"});
    QVERIFY(!setup.record().isModified());
    QCOMPARE(log.texts().filter("Unsaved changes discarded:").size(), 1);
    QVERIFY(setup.storedTree(file, "T"));
  }

  // The project save the panel asks for runs the save dialog through the questions seam.
  void projectSaveRequest() {
    PanelSetup setup;
    const QString file = writeFile(kxtest::freshDir("panelsave") + "/t.xml", treeDocument(blackboardTree("T")));
    QVERIFY(setup.editor.openFile(file));
    kxtest::ScriptedQuestionsScope questions;
    QString dialogClass;
    // Rejecting the dialog ends each save request without writing a project. The class name is
    // taken through the meta object, so the test needs no header of the dialog.
    questions->onDialog = [&](QDialog& dialog) {
      dialogClass = dialog.metaObject()->className();
      return int(QDialog::Rejected);
    };
    // Two ways in, the panel's signal and the editor's own save button, must each open one dialog,
    // which makes the count of two below.
    emit setup.project().projectSaveRequested();
    setup.button("buttonSave")->click();
    QCOMPARE(questions->dialogCount, 2);
    QCOMPARE(dialogClass, QString("SaveProjectDialog"));
  }

  // ---- the palette ----

  void paletteFollowsTheLibrary() {
    PanelSetup setup;
    QVERIFY(setup.paletteNames("Control").contains("Sequence"));
    tinyxml2::XMLDocument models;
    models.Parse("<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>");
    QVERIFY(setup.data.loadModels(models.FirstChildElement(), false, false));
    QVERIFY(setup.paletteNames("Action").contains("Grab"));
    // Parsing again replaces the document's content and invalidates elements taken from it
    // earlier, so the first child is fetched anew. The same ID now comes with another type: it has
    // to move from Action to Condition, not appear under both.
    models.Parse("<TreeNodesModel><Condition ID=\"Grab\"/></TreeNodesModel>");
    QVERIFY(setup.data.loadModels(models.FirstChildElement(), false, true));
    QVERIFY(!setup.paletteNames("Action").contains("Grab"));
    QCOMPARE(setup.paletteNames("Condition").count("Grab"), 1);
    setup.data.removeCustomModels(false);
    QVERIFY(!setup.paletteNames("Condition").contains("Grab"));
    setup.data.setFormat(BT::BTFormat::V3);  // a whole new library, listed once
    QCOMPARE(setup.paletteNames("Control").count("Sequence"), 1);
  }

  // Opening a project over another drops the first one's models from the palette and lists the
  // second one's in a few blocks of rows, not one row at a time (each row would shift every row
  // after it in the palette, its proxies and views); the rows are those of opening it alone.
  void replacingAProjectChangesThePaletteInBlocks_data() {
    QTest::addColumn<QString>("second");  // the tree names of the second project: "other" or "same"
    QTest::newRow("other trees") << "other";
    QTest::newRow("the same trees") << "same";
  }
  void replacingAProjectChangesThePaletteInBlocks() {
    QFETCH(QString, second);
    // The reference: this editor opens only the second project, and its palette is what the other
    // one must show after replacing the first project with the second.
    PanelSetup alone;  // the files below take its format
    PanelSetup setup;
    const QString dir = kxtest::freshDir("palette-blocks-" + second);
    // Writes a project of 60 files with one tree each, spread over the folders d0 to d3. Tree
    // numbers run against file numbers: for i = 5 the file is d1/t5.xml and the tree is F54. The
    // order of the files thus differs from the order of the names. Each project has its own
    // folder, so equal tree names do not mean equal files.
    const auto project = [&](const QString& name, const QByteArray& prefix) {
      QByteArray members;
      for (int i = 0; i < 60; ++i) {
        const QString member = QString("%1/d%2/t%3.xml").arg(name).arg(i % 4).arg(i);
        const QByteArray id = prefix + QByteArray::number(59 - i);
        writeFile(dir + "/" + member, kxtest::treeDocument(tree(id, "<AlwaysSuccess/>")));
        members += "<include path=\"" + member.toUtf8() + "\"/>";
      }
      return writeFile(dir + "/" + name + ".btproj", "<root TRLIC_format=\"4\" project_name=\"" + name.toUtf8() +
                                                         "\"><TreeNodesModel><Action ID=\"" + prefix +
                                                         "Grab\"/></TreeNodesModel>" + members + "</root>");
    };
    const QString first = project("first", "F");
    const QString next = project("second", second == "same" ? "F" : "S");
    QVERIFY(alone.editor.openFile(next));

    // Counted before a project is opened, so that the later checks can expect exactly 60 more,
    // whatever the library lists by itself.
    const qsizetype builtinSubtrees = setup.paletteNames("SubTree").size();
    QVERIFY(setup.editor.openFile(first));
    QCOMPARE(setup.paletteNames("SubTree").size(), builtinSubtrees + 60);
    auto* palette = setup.editor.findChild<NodesTreeModel*>();
    // The spies are attached after the first project has been loaded, so they count only the
    // signals of the replacement. They also rely on the palette keeping this one model object
    // instead of making a new one.
    QSignalSpy removed(palette, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(palette, &QAbstractItemModel::rowsInserted);
    QVERIFY(setup.editor.openFile(next));
    // Comparing the lists checks the order of the names too, so inserting in blocks must leave
    // each category arranged just as a fresh load does.
    for (const QString category : {"Action", "Condition", "Control", "Decorator", "SubTree"})
      QCOMPARE(setup.paletteNames(category), alone.paletteNames(category));
    QCOMPARE(setup.paletteNames("SubTree").size(), builtinSubtrees + 60);
    // A block of rows per category at most, each way.
    QVERIFY2(removed.size() <= 5, qPrintable(QString::number(removed.size())));
    // With other tree names, 60 new subtrees inserted one row at a time would give 60 signals
    // here, far above the limit.
    QVERIFY2(inserted.size() <= 10, qPrintable(QString::number(inserted.size())));
  }

  // The argument is a category for "create" and the name of an existing model for the other
  // requests. The empty title just means that the title is not checked.
  void modelDialogs_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("title");      // of the dialog shown; empty: the editable one
    QTest::addColumn<QString>("shownName");  // in the dialog's name field
    QTest::addColumn<QString>("added");      // the model the accepted dialog adds; empty: none
    QTest::newRow("create") << "create"
                            << "Condition"
                            << ""
                            << ""
                            << "IsReady";
    QTest::newRow("clone") << "clone"
                           << "Grab"
                           << ""
                           << "Grab_copy"
                           << "Grab_copy";
    QTest::newRow("view") << "view"
                          << "Grab"
                          << "Node Model (not editable)"
                          << "Grab"
                          << "";
    QTest::newRow("edit") << "edit"
                          << "Grab"
                          << ""
                          << "Grab"
                          << "";
  }
  void modelDialogs() {
    QFETCH(QString, request);
    QFETCH(QString, argument);
    QFETCH(QString, title);
    QFETCH(QString, shownName);
    QFETCH(QString, added);
    PanelSetup setup;
    tinyxml2::XMLDocument models;
    models.Parse("<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"what\"/></Action></TreeNodesModel>");
    QVERIFY(setup.data.loadModels(models.FirstChildElement(), false, false));

    kxtest::ScriptedQuestionsScope questions;
    QString shownTitle, name;
    QWidget* parent = nullptr;
    // Plays the user's part in the dialog. What is checked later is copied out here, while the
    // dialog exists. A dialog of another class is rejected, which leaves the captured values empty
    // for the checks to catch.
    questions->onDialog = [&](QDialog& dialog) {
      auto* editorDialog = qobject_cast<NodeModelEditorDialog*>(&dialog);
      if (!editorDialog) return int(QDialog::Rejected);
      shownTitle = dialog.windowTitle();
      parent = dialog.parentWidget();
      auto* field = child<QLineEdit>(&dialog, "lineeditName");
      name = field->text();
      // Only "create" opens with an empty name, so only there is one typed in. The other requests
      // are accepted as offered, which for a clone means the proposed "Grab_copy".
      if (name.isEmpty()) field->setText("IsReady");
      return int(QDialog::Accepted);
    };
    NodeModelsWidget* palette = setup.editor.modelsPanel();
    if (request == "create") emit palette->createCustomModelRequested(argument);
    if (request == "clone") emit palette->cloneModelRequested(argument);
    if (request == "view") emit palette->viewModelRequested(argument);
    if (request == "edit") emit palette->editModelRequested(argument);
    QCOMPARE(questions->dialogCount, 1);
    QCOMPARE(parent, setup.panel());
    QCOMPARE(name, shownName);
    if (!title.isEmpty()) QCOMPARE(shownTitle, title);
    if (!added.isEmpty()) {
      const auto model = setup.data.getModel(added);
      QVERIFY(model);
      // The expected category comes from the type of the stored model: "IsReady" must be under
      // Condition, as requested, and "Grab_copy" under Action, like its source. The count of one
      // also catches a model that is listed twice.
      QCOMPARE(setup.paletteNames(QString::fromLatin1(toStr((*model)->type))).count(added), 1);
      QVERIFY(setup.record().isProjectModified());
    } else {
      // Viewing a model, or accepting the edit dialog without changes, must neither add a model
      // nor lose the existing one.
      QCOMPARE(setup.data.customModelNames(), QStringList{"Grab"});
    }
  }

  void importModels() {
    PanelSetup setup;
    const QString file = writeFile(kxtest::freshDir("panelimport") + "/models.xml",
                                   treeDocument("<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>"));
    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers = {file};
    emit setup.editor.modelsPanel()->importModelRequested();
    QVERIFY(setup.paletteNames("Action").contains("Grab"));
    // The file is only a source of models: neither its trees nor the file itself become part of
    // the project.
    QVERIFY(setup.data.trees().empty());  // models only
    QVERIFY(setup.record().loadedFiles().empty());
  }

  // A picture of the side panel with the tutorial project loaded; $KX_GRAB_DIR keeps it.
  void picture() {
    PanelSetup setup;
    const QString samples = QDir::cleanPath(QStringLiteral(KX_TEST_DATA_DIR "/../../../samples/samples_v4"));
    QVERIFY(setup.editor.openFile(samples + "/tutorials.btproj"));
    // One value is changed so that the picture also shows the marks of a modified tree and file.
    setup.edit({samples + "/04_blackboard.xml", "BlackboardReferences"}, "changed");
    QWidget* panel = setup.panel();
    panel->resize(300, 700);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QCoreApplication::processEvents();
    const QImage image = panel->grab().toImage();
    kxtest::keepPicture(image, "editor_panel.png");
    // A blank or unpainted panel has only a few colours, so this low bound tells a drawn panel
    // from an empty one without depending on fonts or style.
    QVERIFY(colourCount(image) > 8);
  }
};

// ---------------------------------------------------------------------------------------------

// Runs with a display (see tests/editor/CMakeLists.txt): the unsaved-changes question asked when
// the user closes the project from the side panel.
class EditorPanelQuestionTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::DefaultButtonCloser> boxCloser;

 private slots:
  // A skip in initTestCase() skips all test functions of the class. The check comes first, so
  // boxCloser is created only where boxes can really appear; as a member it then stays alive for
  // all tests that follow.
  void initTestCase() {
    if (IsHeadless()) QSKIP("needs a display; run as editor.EditorPanelQuestionTest.xvfb");
    boxCloser = std::make_unique<kxtest::DefaultButtonCloser>();
  }
  void init() { QSettings().clear(); }

  // Both ways of closing are crossed with both answers, since the button and the menu entry must
  // ask the same question and respect its answer.
  void closeAsks_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("button, cancel") << false << int(QMessageBox::Cancel) << false;
    QTest::newRow("button, discard") << false << int(QMessageBox::Discard) << true;
    QTest::newRow("menu, cancel") << true << int(QMessageBox::Cancel) << false;
    QTest::newRow("menu, discard") << true << int(QMessageBox::Discard) << true;
  }
  void closeAsks() {
    QFETCH(bool, fromMenu);
    QFETCH(int, answer);
    QFETCH(bool, cleared);
    PanelSetup setup;
    const QString file = writeFile(kxtest::freshDir("panelquestion") + "/t.xml", treeDocument(blackboardTree("T")));
    QVERIFY(setup.editor.openFile(file));
    setup.edit({file, "T"}, "2");
    kxtest::ScriptedQuestionsScope questions;
    QString title;
    // Answers the box by returning one of its own buttons, and notes the title first. If no
    // question is asked, the title stays empty and the comparison below fails.
    questions->onBox = [&](QMessageBox& box) {
      title = box.windowTitle();
      return box.button(QMessageBox::StandardButton(answer));
    };
    if (fromMenu)
      setup.runMenu({"Project *"}, "Clear");
    else
      setup.button("buttonClose")->click();
    QCOMPARE(title, QString("Unsaved changes!"));
    QCOMPARE(setup.data.trees().empty(), cleared);
    // Cancel must leave everything as it was: the trees, the mark on the project row and the
    // enabled close button. Discard leads to the state of a fresh project.
    QCOMPARE(setup.children({}).first(), QString(cleared ? "Project" : "Project *"));
    QCOMPARE(setup.button("buttonClose")->isEnabled(), !cleared);
  }
};

// The test classes are defined in this .cpp file, so the generated moc code is included at the
// very end, where their definitions are already known.
KX_TEST(EditorPanelFormTest)
KX_TEST(EditorPanelTest)
KX_TEST(EditorPanelQuestionTest)
#include "tst_editor_panel.moc"
