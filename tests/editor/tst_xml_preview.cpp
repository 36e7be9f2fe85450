// The XML preview of a tree file: a live window with what saving the file would write, beside
// the editor with its own panel and real tree views.
#include <QAbstractItemModel>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "app/settings_table.h"
#include "editor/EditorMode.h"
#include "editor/IncludeFilesWidget.h"
#include "editor/ProjectRecord.h"
#include "editor/XMLPreviewDialog.h"
#include "editor_mode_fixtures.h"
#include "editor_window_fixture.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "panels/XmlCodeView.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"

using kxtest::copyExportFixture;
using kxtest::writeFile;

namespace {

struct PreviewSetup : kxtest::EditorWindow {
  QString dir;

  explicit PreviewSetup(const QString& name) : dir(copyExportFixture(name)) {
    if (!editor->loadProject(dir + "/garden.btproj", false)) qFatal("fixture project not loaded");
  }

  QString file(const QString& name) const { return dir + "/" + name; }
  XMLPreviewDialog* preview(const QString& path) const {
    const auto entry = editor->xmlPreviews().find(path);
    return entry == editor->xmlPreviews().end() ? nullptr : entry->second.data();
  }
  QString text(const QString& path) const { return preview(path)->codeView()->text(); }
  QString saved(const QString& path) const { return QString::fromUtf8(*editor->buildTreeXml(path)); }

  // Runs the entry of a row's context menu in the project panel, as the user does.
  bool runMenu(const QStringList& row, const QString& entry) {
    const std::unique_ptr<QMenu> menu = project().contextMenu(kxtest::viewRow(project(), row));
    if (!menu) return false;
    for (QAction* action : menu->actions()) {
      if (action->text() != entry) continue;
      action->trigger();
      return true;
    }
    return false;
  }

  // Types a value into the "value" port of the tree's SetBlackboard node shown in its view, as
  // the user does.
  void editValuePort(const TreeID& id, const QString& value) {
    views->onTreeShowRequested(id);
    GraphicsWidget* view = viewOf(id);
    QVERIFY(view);
    BehaviorTreeInstanceGraphModel* model = view->model();
    for (NodeId node : model->allNodeIds()) {
      const GraphNode* graphNode = model->findNode(node);
      if (graphNode->instance->model->registrationId != "SetBlackboard") continue;
      NodeWidget* widget = graphNode->widget;  // made now if the node is only drawn
      QVERIFY(widget);
      PortEdit* editor = widget->portRowAt(1).editor;
      editor->setPlainText(value);
      emit editor->editingFinished();
      return;
    }
    QFAIL("no SetBlackboard node");
  }
};

// The first line of the text shown at the top of the view.
int firstVisibleLine(XmlCodeView* view) {
  return view->cursorForPosition(QPoint(2, 2)).blockNumber();
}

}  // namespace

class XmlPreviewTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // Opened from the file's menu in the project panel: one window per file.
  void open() {
    PreviewSetup s("previewopen");
    const QString a = s.file("a.xml");
    QVERIFY(s.runMenu({"Garden", "a"}, "Show XML preview"));
    XMLPreviewDialog* window = s.preview(a);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("XML preview"));
    QCOMPARE(window->findChild<QLabel*>()->text(), a);
    QVERIFY(window->findChild<QLabel*>()->wordWrap());
    QVERIFY(window->codeView()->isReadOnly());
    QVERIFY(window->codeView()->wordWrap());
    QCOMPARE(window->codeView()->wordWrapMode(), QTextOption::WordWrap);
    QCOMPARE(window->codeView()->text(), s.saved(a));
    QVERIFY(s.text(a).contains("main_tree_to_execute=\"Water\""));
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(window->parentWidget(), s.editor->sideWidget());
    QVERIFY(window->isWindow());

    // A second request leaves the one window.
    QVERIFY(s.runMenu({"Garden", "a"}, "Show XML preview"));
    s.editor->onShowPreviewXML(a);
    QCOMPARE(s.editor->xmlPreviews().size(), std::size_t(1));
    QCOMPARE(s.preview(a), window);
    QCOMPARE(window->parentWidget()->findChildren<XMLPreviewDialog*>().size(), 1);

    // Each file has its own.
    s.editor->onShowPreviewXML(s.file("b.xml"));
    QCOMPARE(s.editor->xmlPreviews().size(), std::size_t(2));
    QCOMPARE(s.text(s.file("b.xml")), s.saved(s.file("b.xml")));
  }

  void refresh_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<QString>("shown");  // a text the refreshed preview holds
    QTest::newRow("port edit in a tree of the file") << "edit a" << true << "value=\"401\"";
    QTest::newRow("port edit in another file") << "edit b" << false << "";
    QTest::newRow("tree added to the file") << "add tree" << true << "<BehaviorTree ID=\"Extra\">";
    QTest::newRow("include added to the file") << "include" << true << "<include path=\"c.xml\"/>";
  }
  void refresh() {
    QFETCH(QString, change);
    QFETCH(bool, refreshed);
    QFETCH(QString, shown);
    PreviewSetup s("previewrefresh");
    const QString a = s.file("a.xml");
    s.editor->onShowPreviewXML(a);
    const QString before = s.text(a);
    kxtest::ScriptedQuestionsScope questions;
    if (change == "edit a") {
      s.editValuePort({a, "Water"}, "401");
    } else if (change == "edit b") {
      s.editValuePort({s.file("b.xml"), "Feed"}, "grain");
      QTRY_VERIFY(s.saved(s.file("b.xml")).contains("grain"));
    } else if (change == "add tree") {
      questions->textAnswers = {QString("Extra")};
      QVERIFY(s.runMenu({"Garden", "a"}, "Add New Tree"));
    } else {
      QTreeView* view = kxtest::treeView(s.project());
      view->setCurrentIndex(kxtest::viewRow(s.project(), {"Garden", "a"}));
      auto* includes = s.project().findChild<IncludeFilesWidget*>();
      QVERIFY(includes);
      includes->findChild<QToolButton*>("toolButtonAdd")->click();
      auto* table = includes->findChild<QTableWidget*>();
      QVERIFY(table->model()->setData(table->model()->index(0, 0), "c.xml", Qt::EditRole));
    }
    if (refreshed) {
      QTRY_VERIFY2(s.text(a).contains(shown), qPrintable(s.text(a)));
      QCOMPARE(s.text(a), s.saved(a));
    } else {
      QCOMPARE(s.text(a), before);
    }
  }

  // Changes that alter what a save of the file writes, though no tree's nodes change: the preview
  // follows each at once and shows exactly what a save writes.
  void followsWhatASaveWrites_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("main tree set") << "set main";
    QTest::newRow("main tree removed") << "remove main";
    QTest::newRow("model given a port") << "model port";
    QTest::newRow("model given another ID") << "model id";
  }
  void followsWhatASaveWrites() {
    QFETCH(QString, change);
    PreviewSetup s("previewsaved");
    QString file = s.file(change == "set main" ? "b.xml" : "a.xml");
    if (change.startsWith("model")) {
      // The tree that uses the model is not shown: no view writes it back.
      file = writeFile(s.dir + "/g.xml",
                       kxtest::treeDocument(kxtest::tree("Hold", R"(<Sequence><Grab what="cup"/></Sequence>)") +
                                                kxtest::tree("Main", "<AlwaysSuccess/>") +
                                                R"(<TreeNodesModel><Action ID="Grab"><input_port name="what"/>)"
                                                "</Action></TreeNodesModel>",
                                            R"( main_tree_to_execute="Main")"));
      QVERIFY(s.editor->openFile(file));
      QVERIFY(!s.views->isTreeLoaded(TreeID(file, "Hold")));
    }
    s.editor->onShowPreviewXML(file);
    const QString before = s.text(file);
    QCOMPARE(before, s.saved(file));
    kxtest::ScriptedQuestionsScope questions;
    questions->confirmUpdateAnswer = true;
    if (change == "set main") {
      QVERIFY(s.runMenu({"Garden", "b", "Feed"}, "Set as 'main_tree_to_execute'"));
    } else if (change == "remove main") {
      QVERIFY(s.runMenu({"Garden", "a", "Water"}, "Remove 'main_tree_to_execute'"));
    } else {
      questions->onDialog = [change](QDialog& dialog) {
        if (change == "model port")
          dialog.findChild<QPushButton*>("buttonAdd")->click();
        else
          dialog.findChild<QLineEdit*>("lineeditName")->setText("Take");
        return int(QDialog::Accepted);
      };
      s.editor->handleEditModel("Grab");
      QCOMPARE(questions->dialogCount, 1);
    }
    QVERIFY(s.saved(file) != before);
    QTRY_COMPARE(s.text(file), s.saved(file));
  }

  // A preview goes with its file, however the file leaves the editor; a new request opens a
  // new window.
  void closes_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("closed by the user") << "user";
    QTest::newRow("file removed from the project") << "remove";
    QTest::newRow("another project loaded") << "load";
    QTest::newRow("file saved under another path") << "save as";
    QTest::newRow("project closed") << "close";
  }
  void closes() {
    QFETCH(QString, how);
    PreviewSetup s("previewcloses");
    const QString a = s.file("a.xml");
    s.editor->onShowPreviewXML(a);
    s.editor->onShowPreviewXML(s.file("b.xml"));
    QPointer<XMLPreviewDialog> window = s.preview(a);
    QSignalSpy closed(window.data(), &XMLPreviewDialog::closedEvent);
    kxtest::ScriptedQuestionsScope questions;
    questions->onBox = [](QMessageBox& box) { return box.button(QMessageBox::Discard); };
    const QString other = copyExportFixture("previewclosesother");
    if (how == "user") {
      window->close();
    } else if (how == "remove") {
      QVERIFY(s.runMenu({"Garden", "a"}, "Remove from Project"));
    } else if (how == "load") {
      QVERIFY(s.editor->loadProject(other + "/garden.btproj", false));
    } else if (how == "save as") {
      QVERIFY(s.editor->saveFile(a, s.file("renamed.xml"), false));
    } else {
      QVERIFY(s.runMenu({"Garden"}, "Close"));
    }
    QCOMPARE(closed.size(), 1);
    QVERIFY(!s.editor->xmlPreviews().contains(a));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);  // deleted once closed
    // The other file's preview stays only while its file does.
    QCOMPARE(s.editor->xmlPreviews().contains(s.file("b.xml")), how == "user" || how == "remove" || how == "save as");

    if (how == "user" || how == "remove") {
      s.editor->onShowPreviewXML(a);
      QVERIFY(s.preview(a));
      QCOMPARE(s.text(a), s.saved(a));
    }
  }

  // A closed window goes at the next turn of the event loop; a preview of the same file opened
  // before then stays listed when the old window goes.
  void reopenedBeforeTheClosedWindowGoes() {
    PreviewSetup s("previewreopened");
    const QString a = s.file("a.xml");
    s.editor->onShowPreviewXML(a);
    QPointer<XMLPreviewDialog> closed = s.preview(a);
    closed->close();
    QVERIFY(closed);
    s.editor->onShowPreviewXML(a);
    QPointer<XMLPreviewDialog> reopened = s.preview(a);
    QVERIFY(reopened);
    QVERIFY(reopened != closed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!closed);
    QCOMPARE(s.preview(a), reopened.data());
    // The panel going first takes the new window and its entry with it.
    delete s.editor->sideWidget();
    QVERIFY(!reopened);
    QVERIFY(s.editor->xmlPreviews().empty());
    s.editor->clearProject(true, false);
  }

  void geometry() {
    PreviewSetup s("previewgeometry");
    s.editor->onShowPreviewXML(s.file("a.xml"));
    XMLPreviewDialog* first = s.preview(s.file("a.xml"));
    first->resize(700, 500);
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(QSettings().contains(kestrix::settings::kXmlPreviewDialogGeometry));
    s.editor->onShowPreviewXML(s.file("b.xml"));
    QCOMPARE(s.preview(s.file("b.xml"))->size(), QSize(700, 500));
  }

  // A refresh keeps the reader's place in a long file.
  void keepsThePlace() {
    PreviewSetup s("previewplace");
    QByteArray body;
    for (int i = 0; i < 150; ++i)
      body += "<SetBlackboard output_key=\"k" + QByteArray::number(i) + "\" value=\"" + QByteArray::number(i) + "\"/>";
    const QString file =
        writeFile(s.dir + "/long.xml", kxtest::treeDocument(kxtest::tree("Long", "<Sequence>" + body + "</Sequence>")));
    QVERIFY(s.editor->openFile(file));
    s.editor->onShowPreviewXML(file);
    XMLPreviewDialog* window = s.preview(file);
    window->resize(500, 300);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QScrollBar* bar = window->codeView()->verticalScrollBar();
    QVERIFY(bar->maximum() > 100);
    bar->setValue(bar->maximum() / 2);
    const int line = firstVisibleLine(window->codeView());
    QVERIFY(line > 100);
    s.editValuePort({file, "Long"}, "changed");
    QTRY_VERIFY(s.text(file).contains("value=\"changed\""));
    QCOMPARE(firstVisibleLine(window->codeView()), line);

    // A shorter text: the place is clamped to its end.
    window->onSetXML("<root/>\n");
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(firstVisibleLine(window->codeView()), 0);
  }

  // The windows go with the editor's panel; whichever of the two goes first, nothing is left
  // that calls the other.
  void ownership_data() {
    QTest::addColumn<bool>("panelFirst");
    QTest::newRow("panel first") << true;
    QTest::newRow("editor first") << false;
  }
  void ownership() {
    QFETCH(bool, panelFirst);
    auto s = std::make_unique<PreviewSetup>("previewowner");
    s->editor->onShowPreviewXML(s->file("a.xml"));
    QPointer<XMLPreviewDialog> window = s->preview(s->file("a.xml"));
    if (panelFirst) {
      delete s->editor->sideWidget();
      QVERIFY(!window);
      QVERIFY(s->editor->xmlPreviews().empty());
      s->editor->clearProject(true, false);
    } else {
      ProjectWidget* panel = s->editor->projectPanel();
      delete s->editor;
      s->editor = nullptr;
      QVERIFY(!window);
      emit panel->fileStateChanged(s->file("a.xml"));
    }
    s.reset();
    QVERIFY(QSettings().contains(kestrix::settings::kXmlPreviewDialogGeometry));
  }
};

KX_TEST(XmlPreviewTest)
#include "tst_xml_preview.moc"
