// The editor with its own panel and a real view controller, as the main window holds them: what
// the views report reaches the editor, and what the editor decides shows in the views.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/ProjectRecord.h"
#include "editor/ProjectWidget.h"
#include "editor/XMLPreviewDialog.h"
#include "editor_mode_fixtures.h"
#include "editor_window_fixture.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "kx_grab.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "panels/GraphicNodeConfig.h"
#include "panels/NodeModelsWidget.h"
#include "panels/NodeModelsPopup.h"
#include "panels/XmlCodeView.h"
#include "project_panel_fixtures.h"
#include "views/GraphicsWidget.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"

using kestrix::NodeInstance;
using kxtest::readFile;
using kxtest::treeDocument;
using kxtest::writeFile;

namespace {

QByteArray tree(const QByteArray& name, const QByteArray& body) {
  return "<BehaviorTree ID=\"" + name + "\">" + body + "</BehaviorTree>";
}

using Window = kxtest::EditorWindow;

QString freshFile(const QString& dir, const QByteArray& body) {
  return writeFile(kxtest::freshDir(dir) + "/t.xml", treeDocument(body));
}

// The first node of the graph whose model has the ID.
NodeId nodeOfModel(const BehaviorTreeInstanceGraphModel& model, const std::string& modelId) {
  for (NodeId id : model.snapshotNodeIds())
    if (model.findNode(id)->instance->model->registrationId == modelId) return id;
  return InvalidNodeId;
}

// What a view shows of its tree: per node in id order its model, name and port values, marked
// when the node's model is not the one the library holds now under that ID (a SubTree node has a
// private model: the library must hold a SubTree model of its ID).
QStringList shownNodes(const BehaviorTreeInstanceGraphModel& model, const DataController& data) {
  QStringList rows;
  for (NodeId id : model.snapshotNodeIds()) {
    const NodeInstance& node = *model.findNode(id)->instance;
    QString row = QString::fromStdString(node.model->registrationId + " " + node.name);
    for (std::size_t i = 0; i < node.model->ports.size() && i < node.portValues.size(); ++i)
      row += QString::fromStdString(" " + node.model->ports[i].name + "=" + node.portValues[i]);
    const auto current = data.getModel(QString::fromStdString(node.model->registrationId));
    const bool onCurrent = current && (node.model->type == BT::NodeType::SubTree
                                           ? (*current)->type == BT::NodeType::SubTree
                                           : node.model == *current);
    if (!onCurrent) row += " [not the library's model]";
    rows << row;
  }
  return rows;
}

// The project's own models as "ID type port:default ...", by ID.
QStringList customModels(const DataController& data) {
  QStringList models;
  for (const auto& [id, model] : *data.modelLibrary()) {
    if (!model || model->hasFlag(kestrix::NodeModel::BuiltIn)) continue;
    QString text = QString::fromStdString(id) + " " + QString::fromLatin1(toStr(model->type));
    for (const auto& port : model->ports) text += QString::fromStdString(" " + port.name + ":" + port.defaultValue);
    models << text;
  }
  models.sort();
  return models;
}

}  // namespace

class EditorViewsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // Opening shows the main tree and the tree views; a tree the panel asks for gets its tab.
  void openAndShow() {
    Window w;
    const QString file = freshFile("viewsopen", tree("A", "<AlwaysSuccess/>") + tree("B", "<AlwaysFailure/>"));
    writeFile(file, treeDocument(tree("A", "<AlwaysSuccess/>") + tree("B", "<AlwaysFailure/>"),
                                 " main_tree_to_execute=\"B\""));
    QVERIFY(w.editor->openFile(file));
    QCOMPARE(w.views->currentTreeId(), TreeID(file, "B"));
    QCOMPARE(w.states.last().first().toInt(), 1);

    emit w.project().treeShowRequested(TreeID(file, "A"));
    QCOMPARE(w.views->currentTreeId(), TreeID(file, "A"));
    QVERIFY(w.views->isTreeLoaded(TreeID(file, "B")));

    // A path the main window was asked to open.
    const QString other = writeFile(kxtest::freshDir("viewsopen2") + "/u.xml", treeDocument(tree("U", "<Sleep/>")));
    emit w.views->openFileRequested(other);
    QCOMPARE(w.views->currentTreeId(), TreeID(other, "U"));

    w.editor->clearProject(true, false);  // every view goes with the project
    QVERIFY(!w.views->isTreeLoaded(TreeID(file, "A")));
    QCOMPARE(w.states.last().first().toInt(), 0);
  }

  // An edit made in a view marks the tree and its file; Save Current File writes it.
  void editInViewAndSave() {
    Window w;
    const QString file = freshFile("viewsedit", tree("T", "<Sequence><AlwaysSuccess/></Sequence>"));
    QVERIFY(w.editor->openFile(file));
    GraphicsWidget* view = w.viewOf(TreeID(file, "T"));
    QVERIFY(view);
    BehaviorTreeInstanceGraphModel* model = view->model();
    for (NodeId node : model->allNodeIds())
      if (model->findNode(node)->instance->name == "AlwaysSuccess")
        QVERIFY(model->changeNodeModel(node, "AlwaysFailure"));
    QTRY_COMPARE(w.children({"Project *"}), QStringList{"t *"});
    QCOMPARE(w.children({"Project *", "t *"}), QStringList{"T *"});

    w.editor->saveCurrentFileAction()->trigger();
    QCOMPARE(w.children({"Project *"}), QStringList{"t"});
    QVERIFY(readFile(file).contains("AlwaysFailure"));
    QVERIFY(!w.editor->projectRecord().isModified());
  }

  // Whatever reads the stored tree for the user right after an edit on the canvas sees that edit,
  // though the graph writes connection changes and moves back only after a short delay.
  void readersSeeTheLastEdit_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("reader");
    QTest::newRow("node inserted, then Ctrl+S") << "insert"
                                                << "save";
    QTest::newRow("children reordered, then Ctrl+S") << "reorder"
                                                     << "save";
    QTest::newRow("node inserted, then the XML preview") << "insert"
                                                         << "preview";
    QTest::newRow("children reordered, then the mode left") << "reorder"
                                                            << "leave";
  }
  void readersSeeTheLastEdit() {
    QFETCH(QString, edit);
    QFETCH(QString, reader);
    Window w;
    const QString file = freshFile(
        "viewsreaders", tree("T", R"(<Sequence><AlwaysSuccess name="first"/><Sleep name="second"/></Sequence>)"));
    QVERIFY(w.editor->openFile(file));
    BehaviorTreeInstanceGraphModel* model = w.viewOf(TreeID(file, "T"))->model();
    const auto idOf = [model](const std::string& name) {
      for (NodeId node : model->allNodeIds())
        if (model->findNode(node)->instance->name == name) return node;
      return InvalidNodeId;
    };
    if (edit == "insert") {
      model->insertNode("AlwaysFailure", QPointF(300, 400), idOf("Sequence"));
    } else {
      model->setNodePosition(idOf("second"), model->nodePosition(idOf("first")) - QPointF(0, 300));
    }
    const auto holdsEdit = [&](const QByteArray& text) {
      return edit == "insert" ? text.contains("AlwaysFailure") : text.indexOf("second") < text.indexOf("first");
    };

    if (reader == "save") {
      w.editor->saveCurrentFileAction()->trigger();
      QVERIFY2(holdsEdit(readFile(file)), readFile(file).constData());
      QVERIFY(!w.editor->projectRecord().isModified());
    } else if (reader == "preview") {
      w.editor->onShowPreviewXML(file);
      const QString text = w.editor->xmlPreviews().at(file)->codeView()->text();
      QVERIFY2(holdsEdit(text.toUtf8()), qPrintable(text));
    } else {
      kxtest::LogCapture log;
      QVERIFY(w.editor->canLeave(false));
      QCOMPARE(log.texts().filter("Unsaved changes discarded:").size(), 1);
      QVERIFY(log.texts().filter("Unsaved changes discarded:").first().contains(file));
    }
  }

  // A tree that names itself gets the banner once its view shows; fixing it removes it.
  void cycleErrorsReachTheViews() {
    Window w;
    const QString file = freshFile("viewscycle", tree("A", "<Sequence><SubTree ID=\"A\"/></Sequence>"));
    QVERIFY(w.editor->openFile(file));
    GraphicsWidget* view = w.viewOf(TreeID(file, "A"));
    QVERIFY(view);
    const auto bannerSays = [view](const QString& text) {
      for (const QLabel* label : view->findChildren<QLabel*>())
        if (label->text().contains(text)) return true;
      return false;
    };
    QTRY_VERIFY(bannerSays("This tree references itself (infinite recursion)"));
    QCOMPARE(w.editor->projectRecord().treeErrors(TreeID(file, "A")), std::set<int>{ProjectRecord::SelfReference});
  }

  // While the editor is current, a node's configuration request runs the dialog, and the popup
  // picks the node the view then inserts; once it is left, neither happens.
  void modeConnections() {
    Window w;
    const QString file = freshFile("viewsmode", tree("T", "<Sleep/>"));
    QVERIFY(w.editor->openFile(file));
    kxtest::ScriptedQuestionsScope questions;
    int configDialogs = 0;
    questions->onDialog = [&](QDialog& dialog) {
      configDialogs += qobject_cast<GraphicNodeConfig*>(&dialog) != nullptr;
      return int(QDialog::Accepted);
    };
    QSignalSpy edited(w.views, &ViewController::nodeInstanceUpdated);
    QSignalSpy inserted(w.views, &ViewController::insertNodeRequested);
    const auto node = std::make_shared<NodeInstance>(*w.data.getModel("Sleep"));
    const TreeID id(file, "T");

    const auto requestBoth = [&] {
      emit w.views->nodeConfigRequested(id, 3, node, BtGraphics::ClickedArea::Description, 0);
      NodeModelsPopup* popup = w.editor->insertNodePopup();
      QTimer::singleShot(0, popup, [popup] {
        if (!popup->popupMenu()->isVisible()) return;
        QTest::keyClicks(popup->findChild<QLineEdit*>("leFilter"), "AlwaysFailure");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (popup->popupMenu()->isVisible()) popup->popupMenu()->close();
      });
      emit w.views->insertNodePopupRequested(id, QPoint(40, 50), 7);
    };

    requestBoth();
    QCOMPARE(configDialogs, 1);
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.first().at(1).value<NodeId>(), NodeId(3));
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(1).toString(), QString("AlwaysFailure"));
    QCOMPARE(inserted.first().at(2).toPoint(), QPoint(40, 50));
    QCOMPARE(inserted.first().at(3).value<NodeId>(), NodeId(7));

    w.editor->deactivate();
    QVERIFY(w.data.trees().empty());
    requestBoth();
    QCOMPARE(configDialogs, 1);
    QCOMPARE(inserted.size(), 1);

    w.editor->activate();
    w.editor->activate();  // a second activation does not double the connections
    emit w.views->nodeConfigRequested(id, 3, node, BtGraphics::ClickedArea::Description, 0);
    QCOMPARE(configDialogs, 2);
  }

  // A picture of the editor's panel beside its views; $KX_GRAB_DIR keeps it.
  void picture() {
    Window w;
    const QString samples = QDir::cleanPath(QStringLiteral(KX_TEST_DATA_DIR "/../../../samples/samples_v4"));
    QVERIFY(w.editor->openFile(samples + "/05_several_trees.xml"));
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTest::qWait(50);
    const QImage image = w.window.grab().toImage();
    kxtest::keepPicture(image, "editor_window.png");
    QVERIFY(!image.isNull());
  }

  // A change of the models under a tree (a model edited or replaced by an import, a tree renamed)
  // is made outside the undo history of each view of a tree it touches: that history ends there,
  // as a load ends it. Undo and redo then neither undo the change in that tree nor bring back a
  // model or a port it removed, and what is saved is what the views show.
  void modelChangeEndsUndoHistory_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("newId");
    QTest::addColumn<QStringList>("portChanges");
    QTest::addColumn<QString>("gone");  // a model ID, or "model.port"
    QTest::addColumn<QString>("earlier");
    struct Change {
      const char* name;
      const char* newId;
      QStringList portChanges;
      const char* gone;
    };
    const Change changes[] = {
        {"model renamed", "WaterPlantV2", {}, "WaterPlant"},
        {"port renamed", "WaterPlant", {"amount_ml>volume_ml"}, "WaterPlant.amount_ml"},
        {"port added and removed", "WaterPlant", {">soil", "amount_ml>"}, "WaterPlant.amount_ml"},
        {"model replaced by an import", "WaterPlant", {}, "WaterPlant.amount_ml"},
        {"tree renamed", "RefillTank2", {}, "RefillTank"},
    };
    // The undoable edit made before the change in the tree that uses the model: a node renamed in
    // its view, the same in two views of the tree, or the model's node deleted (the tree then shows
    // no node of the model, but its history holds one).
    for (const Change& c : changes)
      for (const char* earlier : {"node renamed", "node renamed in two views", "model's node deleted"})
        QTest::addRow("%s, %s", c.name, earlier) << c.name << c.newId << c.portChanges << c.gone << earlier;
  }
  void modelChangeEndsUndoHistory() {
    QFETCH(QString, change);
    QFETCH(QString, newId);
    QFETCH(QStringList, portChanges);
    QFETCH(QString, gone);
    QFETCH(QString, earlier);
    const QString project = kxtest::copyTutorials("viewsmodelchange");
    const QString dir = QFileInfo(project).absolutePath();
    const TreeID use(dir + "/06_included_subtree.xml", "UseIncludedSubtree");
    const std::string changed = change == "tree renamed" ? "RefillTank" : "WaterPlant";
    Window w;
    QVERIFY(w.editor->loadProject(project, false));
    SplitWidget* split = w.views->splitWidget();
    split->setDuplicatesAllowed(true);
    w.views->onTreeShowRequested(use);
    if (earlier.endsWith("two views")) {
      split->onSplitRequested(split->currentTabWidget(), 0, 0);  // an empty pane on the right
      split->setCurrentTabWidget(split->tabWidgets().last());
      w.views->onTreeShowRequested(use);
    }
    const QList<GraphicsWidget*> views = split->graphicsWidgetsOfTree(use);
    QCOMPARE(views.size(), earlier.endsWith("two views") ? 2 : 1);
    for (GraphicsWidget* view : views) {
      BehaviorTreeInstanceGraphModel* model = view->model();
      if (earlier == "model's node deleted") {
        model->deleteSelection({}, {nodeOfModel(*model, changed)});
        model->pushUndoCommand(UndoCommandType::DeleteSelection, QVariant());
      } else {
        const NodeId sequence = nodeOfModel(*model, "Sequence");
        model->findNode(sequence)->instance->name = "water_the_fern";
        emit w.views->nodeInstanceUpdated(use, sequence);  // as the node dialog does
      }
      QVERIFY(view->undoAction()->isEnabled());
    }
    w.views->flushPendingEdits();

    kxtest::ScriptedQuestionsScope questions;
    questions->compareAnswer = Questions::ModelChoice::TakeNew;  // the import's question
    questions->confirmUpdateAnswer = true;                        // the model editor's
    questions->onDialog = [&](QDialog& dialog) {
      if (!dialog.findChild<QTableWidget*>("tableFiles")) kxtest::fillModelDialog(dialog, newId, portChanges);
      return int(QDialog::Accepted);  // the model editor, or the save dialog
    };
    if (change == "tree renamed") {
      emit w.project().treeRenameRequested(dir + "/subtrees/refill_tank.xml", "RefillTank", newId);
    } else if (change == "model replaced by an import") {
      questions->fileAnswers = {writeFile(
          dir + "/imported.xml",
          treeDocument("<TreeNodesModel><Action ID=\"WaterPlant\"><input_port name=\"location\" "
                       "type=\"Position2D\"/><input_port name=\"volume_ml\" default=\"300\" type=\"int\"/>"
                       "</Action></TreeNodesModel>"))};
      emit w.editor->modelsPanel()->importModelRequested();
    } else {
      emit w.editor->modelsPanel()->editModelRequested("WaterPlant");
    }
    w.views->flushPendingEdits();

    // What the user sees after the change.
    const auto showing = [&] {
      QList<QStringList> shown;
      for (GraphicsWidget* view : views) shown << shownNodes(*view->model(), w.data);
      return shown;
    };
    const QList<QStringList> seen = showing();
    const auto stored = kxtest::treeContents(w.data, dir);
    const QStringList models = customModels(w.data);
    const QString goneModel = gone.section('.', 0, 0), gonePort = gone.section('.', 1);
    const auto removedIsGone = [&](const QStringList& library) {
      const QStringList entries = library.filter(QRegularExpression("^" + goneModel + " "));
      if (gonePort.isEmpty()) return entries.isEmpty();
      return entries.size() == 1 && !entries.first().contains(" " + gonePort + ":");
    };
    QVERIFY2(removedIsGone(models), qPrintable(models.join("\n")));
    for (const QStringList& shown : seen) QVERIFY2(shown.filter("[not").isEmpty(), qPrintable(shown.join("\n")));

    // Ctrl+Z, then Ctrl+Shift+Z, in every view of the tree.
    using Action = QAction* (GraphicsWidget::*)() const;
    for (Action action : {&GraphicsWidget::undoAction, &GraphicsWidget::redoAction}) {
      for (GraphicsWidget* view : views) (view->*action)()->trigger();
      w.views->flushPendingEdits();
      QCOMPARE(showing(), seen);
      QCOMPARE(kxtest::treeContents(w.data, dir), stored);
      QVERIFY2(removedIsGone(customModels(w.data)), qPrintable(customModels(w.data).join("\n")));
    }
    for (GraphicsWidget* view : views) {
      QVERIFY(!view->undoAction()->isEnabled());
      QVERIFY(!view->redoAction()->isEnabled());
    }
    const QAction* shownUndo = split->undoButton()->defaultAction();  // the current tab's
    QVERIFY(shownUndo && !shownUndo->isEnabled());
    QVERIFY(w.editor->projectRecord().isTreeModified(use));  // still to be saved

    QVERIFY(w.editor->saveProject());
    QVERIFY(!w.editor->projectRecord().isModified());
    kxtest::EditorSetup fresh;
    QVERIFY(fresh.editor.loadProject(project, false));
    QCOMPARE(kxtest::treeContents(fresh.data, dir), stored);
    QCOMPARE(customModels(fresh.data), models);
  }

  // A tree the change does not touch keeps its history, and undoing a deletion there brings the
  // node back with its model, even after that model left the library.
  void untouchedTreeKeepsItsHistory() {
    const QString project = kxtest::copyTutorials("viewsuntouched");
    const QString dir = QFileInfo(project).absolutePath();
    const TreeID fallback(dir + "/02_fallback_retry.xml", "FallbackAndRetry");
    const TreeID use(dir + "/06_included_subtree.xml", "UseIncludedSubtree");
    Window w;
    QVERIFY(w.editor->loadProject(project, false));
    w.views->onTreeShowRequested(use);
    w.views->onTreeShowRequested(fallback);
    GraphicsWidget* view = w.viewOf(fallback);
    BehaviorTreeInstanceGraphModel* model = view->model();
    const QStringList before = shownNodes(*model, w.data);
    model->deleteSelection({}, {nodeOfModel(*model, "DriveInside")});
    model->pushUndoCommand(UndoCommandType::DeleteSelection, QVariant());
    w.views->flushPendingEdits();
    emit w.editor->modelsPanel()->removeModelRequested("DriveInside");  // no tree uses it now
    QVERIFY(!w.data.getModel("DriveInside"));

    kxtest::ScriptedQuestionsScope questions;
    questions->compareAnswer = Questions::ModelChoice::TakeNew;  // the import's question
    questions->confirmUpdateAnswer = true;                        // the model editor's
    questions->onDialog = [](QDialog& dialog) {
      kxtest::fillModelDialog(dialog, "WaterPlantV2", {});
      return int(QDialog::Accepted);
    };
    emit w.editor->modelsPanel()->editModelRequested("WaterPlant");
    QVERIFY(!w.data.getModel("WaterPlant"));

    QVERIFY(view->undoAction()->isEnabled());
    view->undoAction()->trigger();
    QVERIFY(w.data.getModel("DriveInside"));
    QCOMPARE(shownNodes(*model, w.data), before);
  }

  // A tree name that would break a tree, or change what SubTree nodes already there stand for, is
  // refused whichever way it comes: "Create subtree here" on a node, Add New Tree in the project
  // panel, a rename. The warning says why, and nothing changes: no tree, no model, no branch
  // replaced, no file marked. Other names, with blanks and XML characters, are taken.
  void treeNameRefused_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("treeName");  // shown, renamed, and holding the node
    QTest::addColumn<QString>("node");      // the branch made a subtree
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");  // empty: the name is taken
    struct Case {
      const char* what;
      const char* file;
      const char* tree;
      const char* node;
      const char* name;
      QString warning;
    };
    const QString included = "The included file \"%1\" already contains a tree with the same name";
    const Case cases[] = {
        {"Root", "subtrees/refill_tank.xml", "RefillTank", "go_and_fill", "Root",
         kxtest::headless("Invalid tree name", "The name 'Root' is forbidden")},
        {"held by an include", "06_included_subtree.xml", "UseIncludedSubtree", "FindPlant", "RefillTank",
         kxtest::headless("Duplicated Behavior Tree", included.arg("subtrees/refill_tank.xml"))},
        {"held two includes down", "06_included_subtree.xml", "UseIncludedSubtree", "FindPlant", "DeepTree",
         kxtest::headless("Duplicated Behavior Tree", included.arg("subtrees/deeper.xml"))},
        {"taken in the file", "05_several_trees.xml", "GardenRound", "choose_next", "CareForPlant",
         kxtest::headless("Duplicated Behavior Tree",
                          "The same file can not contain multiple trees with the same name")},
        {"a model's name", "06_included_subtree.xml", "UseIncludedSubtree", "FindPlant", "WaterPlant",
         kxtest::headless("A model with the same name exists.",
                          "A SubTree can not have the same name of an existing model.")},
        {"free name", "06_included_subtree.xml", "UseIncludedSubtree", "FindPlant", "Find & <Water> 2", QString()},
    };
    for (const char* operation : {"Create subtree here", "Add New Tree", "Rename"})
      for (const Case& c : cases)
        QTest::addRow("%s, %s", operation, c.what) << operation << c.file << c.tree << c.node << c.name << c.warning;
  }
  void treeNameRefused() {
    QFETCH(QString, operation);
    QFETCH(QString, file);
    QFETCH(QString, treeName);
    QFETCH(QString, node);
    QFETCH(QString, name);
    QFETCH(QString, warning);
    // The tutorials, with one more include level below refill_tank.xml, whose file includes the
    // first one again.
    const QString project = kxtest::copyTutorials("viewstreename");
    const QString dir = QFileInfo(project).absolutePath();
    writeFile(dir + "/subtrees/deeper.xml",
              "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"4\"><include path=\"../06_included_subtree.xml\"/>" +
                  tree("DeepTree", "<AlwaysSuccess/>") + "</root>");
    const QString refill = dir + "/subtrees/refill_tank.xml";
    writeFile(refill, readFile(refill).replace("<root TRLIC_format=\"4\">",
                                               "<root TRLIC_format=\"4\">\n  <include path=\"deeper.xml\"/>"));
    writeFile(project, readFile(project).replace("<include path=\"subtrees/refill_tank.xml\"/>",
                                                 "<include path=\"subtrees/refill_tank.xml\"/>\n"
                                                 "    <include path=\"subtrees/deeper.xml\"/>"));
    Window w;
    QVERIFY(w.editor->loadProject(project, false));
    QVERIFY(w.data.getTree(TreeID(dir + "/subtrees/deeper.xml", "DeepTree"), true));
    const TreeID shown(dir + "/" + file, treeName);
    w.views->onTreeShowRequested(shown);
    GraphicsWidget* view = w.viewOf(shown);
    QVERIFY(view);
    QVERIFY(!w.editor->projectRecord().isModified());
    const auto state = [&] {
      QStringList lines;
      for (const auto& [id, nodes] : kxtest::treeContents(w.data, dir))
        lines << id.file + "/" + id.name + ": " + nodes.join(", ");
      return lines + customModels(w.data) + shownNodes(*view->model(), w.data) + w.children({"Tutorials"});
    };
    const QStringList before = state();

    kxtest::ScriptedQuestionsScope questions;
    questions->textAnswers.push_back(name);
    const auto entry = [](const QString& text) {
      return [text](QMenu& menu) -> QAction* {
        for (QAction* action : menu.actions())
          if (action->text() == text) return action;
        return nullptr;
      };
    };
    kxtest::LogCapture log;
    if (operation == "Create subtree here") {
      NodeId branch = InvalidNodeId;
      for (NodeId id : view->model()->snapshotNodeIds())
        if (view->model()->findNode(id)->instance->name == node.toStdString()) branch = id;
      QVERIFY(branch != InvalidNodeId);
      questions->onMenu = entry(operation);
      view->onNodeContextMenu(branch, {});
      QCOMPARE(questions->textPrompts, QStringList{"Create Subtree|Name:"});
    } else if (operation == "Add New Tree") {
      const QModelIndex row = kxtest::viewRow(w.project(), {"Tutorials", QFileInfo(file).completeBaseName()});
      QVERIFY(row.isValid());
      const std::unique_ptr<QMenu> menu = w.project().contextMenu(row);
      QAction* add = menu ? entry(operation)(*menu) : nullptr;
      QVERIFY(add);
      add->trigger();
      QCOMPARE(questions->textPrompts, QStringList{"New Behavior Tree|Name:"});
    } else {
      // What the project panel sends when the row's name was edited in place.
      emit w.project().treeRenameRequested(shown.file, treeName, name);
    }
    w.views->flushPendingEdits();

    if (warning.isEmpty()) {  // taken: the check does not refuse more than it must
      QVERIFY2(log.texts().filter("[headless]").isEmpty(), qPrintable(log.texts().join("\n")));
      QVERIFY(w.data.getTree(TreeID(shown.file, name), true));
      QVERIFY(state() != before);
      return;
    }
    QCOMPARE(log.texts().filter("[headless]"), QStringList{warning});
    QCOMPARE(state(), before);
    QVERIFY(!w.editor->projectRecord().isModified());
  }

  // A view that turns invalid disables the project save until it is valid again.
  void validityFromViews() {
    Window w;
    const QString file = freshFile("viewsvalid", tree("T", "<Sequence><AlwaysSuccess/></Sequence>"));
    QVERIFY(w.editor->openFile(file));
    BehaviorTreeInstanceGraphModel* model = w.viewOf(TreeID(file, "T"))->model();
    QVERIFY(w.button("buttonSave")->isEnabled());
    for (const BtGraphics::ConnectionId& c : model->allConnectionIds()) {
      if (c.outNodeId == model->rootId()) continue;
      model->deleteConnection(c);
      break;
    }
    model->updateValidity();
    QTRY_VERIFY(!w.button("buttonSave")->isEnabled());
  }
};

KX_TEST(EditorViewsTest)
#include "tst_editor_views.moc"
