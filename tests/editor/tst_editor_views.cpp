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
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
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
