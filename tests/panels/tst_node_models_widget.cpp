/*
 * Tests the model palette as a user meets it: a tree of five categories with models below them, a
 * filter, two buttons, context menus and double clicks. Fixture fills the host with a small
 * library and shows the panel, so rows have real positions to click; helpers turn a row's text
 * into an index of the filtered model and then into a viewport point. What the palette asks for
 * ends up as text in host.requests, which the tests compare. Tests that choose a menu entry put a
 * scripted-questions object in scope before they click.
 */
#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "model_panel_host.h"

using BT::NodeType;
using modelhost::child;
using modelhost::Host;
using modelhost::treeOf;

namespace {

// The rows the palette's view shows: "Category" and "Category/Model", top to bottom.
QStringList visibleRows(NodeModelsWidget* palette) {
  // Reads the view's model, not its pixels: rows scrolled out of sight or under a collapsed
  // category are listed too, while rows the filter removed are not.
  const QAbstractItemModel* shown = treeOf(palette)->model();
  QStringList rows;
  for (int row = 0; row < shown->rowCount(); ++row) {
    const QModelIndex category = shown->index(row, 0);
    rows << category.data().toString();
    for (int c = 0; c < shown->rowCount(category); ++c)
      rows << category.data().toString() + "/" + shown->index(c, 0, category).data().toString();
  }
  return rows;
}

// The view index of a category ("Action") or of a model ("MoveBase"); invalid when not shown.
QModelIndex viewIndex(NodeModelsWidget* palette, const QString& text) {
  // Rows are tried top to bottom, each category before its models, and the whole text has to
  // match: "Sequence" does not find ReactiveSequence. A name present in two categories gives the
  // upper one. The index belongs to the filtered model, so fetch it anew after the filter or the
  // models change.
  const QAbstractItemModel* shown = treeOf(palette)->model();
  for (int row = 0; row < shown->rowCount(); ++row) {
    const QModelIndex category = shown->index(row, 0);
    if (category.data().toString() == text) return category;
    for (int c = 0; c < shown->rowCount(category); ++c)
      if (shown->index(c, 0, category).data().toString() == text) return shown->index(c, 0, category);
  }
  return {};
}

QPoint rowCentre(NodeModelsWidget* palette, const QString& text) {
  QTreeView* tree = treeOf(palette);
  const QModelIndex index = viewIndex(palette, text);
  // Scroll first, because visualRect() gives the position in the viewport as it is scrolled now.
  // The text must name a shown row, or there is no rectangle to take the centre of.
  tree->scrollTo(index);
  return tree->visualRect(index).center();
}

// A right click as the window system delivers it: a context-menu event on the view's viewport.
void rightClick(NodeModelsWidget* palette, const QPoint& viewportPos) {
  QWidget* viewport = treeOf(palette)->viewport();
  // The event carries the position twice, in viewport and in screen coordinates, and both must
  // describe the same point. sendEvent() delivers it synchronously, so the palette's direct
  // reaction is over when this function returns.
  QContextMenuEvent event(QContextMenuEvent::Mouse, viewportPos, viewport->mapToGlobal(viewportPos));
  QApplication::sendEvent(viewport, &event);
}

// A double click as the window system delivers it: the first click, then the second press that
// becomes the double click.
void doubleClickRow(NodeModelsWidget* palette, const QString& row) {
  // Worked out once, so that both events hit the same point.
  const QPoint pos = rowCentre(palette, row);
  QTest::mouseClick(treeOf(palette)->viewport(), Qt::LeftButton, {}, pos);
  QTest::mouseDClick(treeOf(palette)->viewport(), Qt::LeftButton, {}, pos);
}

// Menu entries as "text" (icon file name in brackets when the entry has one, "-" for a separator).
QStringList entries(QMenu& menu) {
  // An icon is recognised only if its file name is in this list; an entry with another icon comes
  // out as plain text, so new menu icons have to be added here.
  static const QStringList icons = {"note_add", "tree-delete", "pencil-2", "copy", "delete_bin"};
  QStringList out;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      out << "-";
      continue;
    }
    QString text = action->text();
    // The icon is drawn at 16 by 16 and compared with each candidate drawn at the same size, as an
    // action does not tell which file its icon came from. The null check matters: an entry without
    // an icon gives an empty image, which would equal that of a resource that failed to load.
    const QImage image = action->icon().pixmap(16, 16).toImage();
    for (const QString& icon : icons)
      if (!action->icon().isNull() && image == QIcon(":/resources/icons_svg/" + icon + ".svg").pixmap(16, 16).toImage())
        text += " [" + icon + "]";
    out << text;
  }
  return out;
}

// A palette that can be clicked: library loaded, laid out in the panel and shown. The height of
// 700 is meant to leave free space below the 16 rows, which the test for a click on empty space
// needs.
struct Fixture {
  Host host;
  Fixture() {
    host.addAll(modelhost::smallLibrary());
    host.panel.resize(300, 700);
    auto* layout = new QVBoxLayout(&host.panel);
    layout->addWidget(host.palette);
    host.panel.show();
  }
};

}  // namespace

class NodeModelsWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  void form() {
    Host host;
    NodeModelsWidget* palette = host.palette;
    QCOMPARE(palette->objectName(), QString("modelsWidget"));
    QCOMPARE(NodeModelsWidget(host.model, nullptr).objectName(), QString("NodeModelsWidget"));
    QCOMPARE(child<QLabel>(palette, "label")->text(), QString("Models"));
    QCOMPARE(child<QPushButton>(palette, "buttonCustomModel")->toolTip(), QString("Add Node Model"));
    QCOMPARE(child<QPushButton>(palette, "buttonImport")->toolTip(),
             QString("Import Models from file (don't load the BehaviorTrees)"));
    auto* filter = child<QLineEdit>(palette, "leFilter");
    QCOMPARE(filter->placeholderText(), QString("Filter"));
    QCOMPARE(filter->toolTip(), QString("Show only the models which contain this substring"));
    QVERIFY(filter->isClearButtonEnabled());
    QTreeView* tree = treeOf(palette);
    QVERIFY(tree->isHeaderHidden());
    QVERIFY(tree->dragEnabled());
    QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(tree->indentation(), 15);
    QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    for (const char* name : {"buttonCustomModel", "buttonImport"}) {
      auto* button = child<QPushButton>(palette, name);
      QVERIFY2(button->isFlat() && button->text().isEmpty() && !button->icon().isNull(), name);
    }
  }

  // Categories are expanded when the panel is built, and models added later show up in them.
  void categoriesStayExpanded() {
    Fixture f;
    QTreeView* tree = treeOf(f.host.palette);
    for (const QString& category : {"Action", "Condition", "Control", "Decorator", "SubTree"})
      QVERIFY2(tree->isExpanded(viewIndex(f.host.palette, category)), qPrintable(category));
    f.host.add({"Wait", NodeType::Action, false, true});
    // The rectangle is valid only for a row whose category is expanded, so this shows that Wait is
    // displayed and not just present in the model.
    QVERIFY(tree->visualRect(viewIndex(f.host.palette, "Wait")).isValid());
  }

  void filterText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    const QStringList categories = {"Action", "Condition", "Control", "Decorator", "SubTree"};
    QTest::newRow("empty") << ""
                           << QStringList{"Action",
                                          "Action/AlwaysSuccess",
                                          "Action/MoveBase",
                                          "Action/SaySomething",
                                          "Condition",
                                          "Condition/IsBatteryOk",
                                          "Control",
                                          "Control/Fallback",
                                          "Control/ReactiveSequence",
                                          "Control/Sequence",
                                          "Decorator",
                                          "Decorator/Inverter",
                                          "Decorator/Repeat",
                                          "SubTree",
                                          "SubTree/DockRobot",
                                          "SubTree/Patrol"};
    // A category whose own name contains the text shows all its models: "con" is in Condition and
    // Control, so Fallback and Sequence appear although their names do not contain it. The other
    // categories stay listed, but empty.
    QTest::newRow("category text") << "con"
                                   << QStringList{"Action",           "Condition",        "Condition/IsBatteryOk",
                                                  "Control",          "Control/Fallback", "Control/ReactiveSequence",
                                                  "Control/Sequence", "Decorator",        "SubTree"};
    QTest::newRow("nothing matches") << "zzz" << categories;
    QTest::newRow("case ignored") << "SEQ"
                                  << QStringList{"Action",           "Condition", "Control", "Control/ReactiveSequence",
                                                 "Control/Sequence", "Decorator", "SubTree"};
    QTest::newRow("category and names") << "sub"
                                        << QStringList{"Action",  "Condition",         "Control",       "Decorator",
                                                       "SubTree", "SubTree/DockRobot", "SubTree/Patrol"};
    QTest::newRow("inside names") << "ba"
                                  << QStringList{"Action",  "Action/MoveBase",  "Condition", "Condition/IsBatteryOk",
                                                 "Control", "Control/Fallback", "Decorator", "SubTree"};
  }
  void filterText() {
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    Fixture f;
    auto* filter = child<QLineEdit>(f.host.palette, "leFilter");
    QTest::keyClicks(filter, text);
    QCOMPARE(visibleRows(f.host.palette), rows);
    QVERIFY(f.host.requests.isEmpty());
    filter->clear();
    // Five categories and 11 models make the 16 rows of the full list.
    QCOMPARE(visibleRows(f.host.palette).size(), 16);
  }

  void contextMenu_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("menu");
    // Index into the menu's actions, separators included: in MoveBase's menu the separator is
    // entry 2, so Remove is 3.
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("request");
    QTest::newRow("Action category") << "Action" << QStringList{"Add Action Model [note_add]"} << 0 << "create(Action)";
    QTest::newRow("Decorator category") << "Decorator" << QStringList{"Add Decorator Model [note_add]"} << 0
                                        << "create(Decorator)";
    QTest::newRow("SubTree category") << "SubTree" << QStringList{"Remove orphans [tree-delete]"} << 0 << "orphans()";
    QTest::newRow("editable SubTree model")
        << "DockRobot" << QStringList{"Edit... [pencil-2]"} << 0 << "edit(DockRobot)";
    QTest::newRow("other SubTree model") << "Patrol" << QStringList{"View..."} << 0 << "view(Patrol)";
    // Two properties shape the menu of a model outside SubTree: an editable model gets Edit in
    // place of View, and a built-in one has no Remove. The separator goes with Remove, so it is
    // missing here as well.
    QTest::newRow("built-in Action") << "AlwaysSuccess" << QStringList{"View...", "Duplicate... [copy]"} << 1
                                     << "clone(AlwaysSuccess)";
    QTest::newRow("editable custom model")
        << "MoveBase" << QStringList{"Edit... [pencil-2]", "Duplicate... [copy]", "-", "Remove [delete_bin]"} << 3
        << "remove(MoveBase)";
    QTest::newRow("custom model, not editable")
        << "SaySomething" << QStringList{"View...", "Duplicate... [copy]", "-", "Remove [delete_bin]"} << 0
        << "view(SaySomething)";
    QTest::newRow("editable Condition, edit")
        << "IsBatteryOk" << QStringList{"Edit... [pencil-2]", "Duplicate... [copy]", "-", "Remove [delete_bin]"} << 0
        << "edit(IsBatteryOk)";
  }
  void contextMenu() {
    QFETCH(QString, row);
    QFETCH(QStringList, menu);
    QFETCH(int, chosen);
    QFETCH(QString, request);
    Fixture f;
    kxtest::ScriptedQuestionsScope questions;
    QStringList seen;
    // Plays the user: it is handed the menu and returns the action to take. The entries are noted
    // inside the call, while the menu is sure to exist. value() gives null for an index out of
    // range, which means no choice.
    questions->onMenu = [&](QMenu& m) -> QAction* {
      seen = entries(m);
      return m.actions().value(chosen);
    };
    rightClick(f.host.palette, rowCentre(f.host.palette, row));
    QCOMPARE(questions->menuCount, 1);
    QCOMPARE(seen, menu);
    QCOMPARE(f.host.requests, QStringList{request});
  }

  void rightClickOnEmptySpaceOffersNothing() {
    Fixture f;
    kxtest::ScriptedQuestionsScope questions;
    QTreeView* tree = treeOf(f.host.palette);
    // Three pixels above the lower edge of the viewport, which must lie below the last row. A
    // longer library or a lower panel could put a row there, and a menu would appear.
    rightClick(f.host.palette, QPoint(5, tree->viewport()->height() - 3));
    QCOMPARE(questions->menuCount, 0);
    QVERIFY(f.host.requests.isEmpty());
  }

  // Headless, the program's own menu question shows nothing and chooses nothing.
  void headlessMenuNeverBlocks() {
    Fixture f;
    // No scripted answer is installed here, so the program's own way of asking runs. MoveBase has
    // a menu to show, and the test would hang if that waited for a choice.
    rightClick(f.host.palette, rowCentre(f.host.palette, "MoveBase"));
    QVERIFY(f.host.requests.isEmpty());
  }

  void doubleClick_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("requests");
    // A double click asks for the same thing as the first entry of the model's context menu: edit
    // when editable, view otherwise.
    QTest::newRow("editable model") << "MoveBase" << QStringList{"edit(MoveBase)"};
    QTest::newRow("custom model, not editable") << "SaySomething" << QStringList{"view(SaySomething)"};
    QTest::newRow("built-in model") << "Sequence" << QStringList{"view(Sequence)"};
    QTest::newRow("editable SubTree") << "DockRobot" << QStringList{"edit(DockRobot)"};
    QTest::newRow("other SubTree") << "Patrol" << QStringList{"view(Patrol)"};
    QTest::newRow("category") << "Control" << QStringList{};
  }
  void doubleClick() {
    QFETCH(QString, row);
    QFETCH(QStringList, requests);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.host.panel));
    doubleClickRow(f.host.palette, row);
    QCOMPARE(f.host.requests, requests);
  }

  void buttons() {
    Fixture f;
    QTest::mouseClick(child<QPushButton>(f.host.palette, "buttonCustomModel"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(f.host.palette, "buttonImport"), Qt::LeftButton);
    // The button names no category, hence create() and not create(Action) as from a category's
    // menu. The extra parentheses keep the comma in the braces from splitting the macro's
    // arguments.
    QCOMPARE(f.host.requests, (QStringList{"create()", "import()"}));
  }

  // The popup reuses the panel without connectSignals: none of the requests may come from it.
  void withoutConnectSignalsNothingIsRequested() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.host.panel));
    // Shows the same filled model as the fixture's palette, but in a window of its own and without
    // the connectSignals() step. Declared after the fixture, it is destroyed before the host.
    NodeModelsWidget bare(f.host.model, nullptr);
    bare.resize(300, 700);
    bare.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bare));
    // QSignalSpy cannot be copied, so the vector holds pointers. The signals differ in their
    // parameters, which is why the loop goes over SIGNAL() strings; each string must match its
    // declaration, or its spy records nothing.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const char* signal : {SIGNAL(createCustomModelRequested(QString)), SIGNAL(cloneModelRequested(QString)),
                               SIGNAL(editModelRequested(QString)), SIGNAL(viewModelRequested(QString)),
                               SIGNAL(removeModelRequested(QString)), SIGNAL(removeSubtreeOrphansRequested()),
                               SIGNAL(importModelRequested())})
      spies.push_back(std::make_unique<QSignalSpy>(&bare, signal));
    kxtest::ScriptedQuestionsScope questions;
    // Picks the first entry of any menu, so that a menu which did open would also lead to a
    // request and be caught by the spies.
    questions->onMenu = [](QMenu& m) { return m.actions().value(0); };
    rightClick(&bare, rowCentre(&bare, "MoveBase"));
    rightClick(&bare, rowCentre(&bare, "Action"));
    doubleClickRow(&bare, "MoveBase");
    QTest::mouseClick(child<QPushButton>(&bare, "buttonCustomModel"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(&bare, "buttonImport"), Qt::LeftButton);
    QCOMPARE(questions->menuCount, 0);
    for (const auto& spy : spies) QCOMPARE(spy->count(), 0);
  }

  void dragPayloadThroughTheView_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("model") << "MoveBase" << QStringList{"ModelNameID"} << QByteArray("MoveBase");
    QTest::newRow("category") << "Action" << QStringList{} << QByteArray();
  }
  void dragPayloadThroughTheView() {
    QFETCH(QString, row);
    QFETCH(QStringList, formats);
    QFETCH(QByteArray, bytes);
    Fixture f;
    child<QLineEdit>(f.host.palette, "leFilter")->setText("move");  // the view's indexes are filtered ones
    const QModelIndex index = viewIndex(f.host.palette, row);
    QVERIFY(index.isValid());
    QAbstractItemModel* shown = treeOf(f.host.palette)->model();
    // Dragging is expected exactly for the rows that carry a payload, so the formats column serves
    // both checks.
    QCOMPARE(bool(shown->flags(index) & Qt::ItemIsDragEnabled), !formats.isEmpty());
    // mimeData() passes ownership to the caller, hence the unique_ptr. For the category the object
    // exists but has no formats, and data() then returns empty bytes.
    const std::unique_ptr<QMimeData> data(shown->mimeData({index}));
    QCOMPARE(data->formats(), formats);
    QCOMPARE(data->data("ModelNameID"), bytes);
  }

  void subtreeModelNames() {
    Host host;
    QCOMPARE(host.palette->subtreeModelNames(), std::set<QString>{});
    host.addAll(modelhost::smallLibrary());
    child<QLineEdit>(host.palette, "leFilter")->setText("zzz");  // the filter does not matter
    QCOMPARE(host.palette->subtreeModelNames(), (std::set<QString>{"DockRobot", "Patrol"}));
  }

  void selectModel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("current");  // "Category/Model", empty: none
    QTest::newRow("visible") << "Repeat"
                             << ""
                             << "Decorator/Repeat";
    QTest::newRow("filtered but shown") << "Repeat"
                                        << "rep"
                                        << "Decorator/Repeat";
    // A hidden model is not selected, and the filter is not cleared to reveal it.
    QTest::newRow("hidden by the filter") << "Repeat"
                                          << "zzz"
                                          << "";
    QTest::newRow("unknown") << "Nothing"
                             << ""
                             << "";
    // The test adds Twice to Decorator first and to Action second, yet Action wins: the order of
    // the categories decides, not the order of adding.
    QTest::newRow("name twice: first category") << "Twice"
                                                << ""
                                                << "Action/Twice";
    QTest::newRow("category text is no model") << "Control"
                                               << ""
                                               << "";
  }
  void selectModel() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, current);
    Fixture f;
    f.host.add({"Twice", NodeType::Decorator, false, true});
    f.host.add({"Twice", NodeType::Action, true, false});
    child<QLineEdit>(f.host.palette, "leFilter")->setText(filter);
    f.host.palette->selectModel(name);
    const QModelIndex index = treeOf(f.host.palette)->currentIndex();
    const QString got = index.isValid() ? index.parent().data().toString() + "/" + index.data().toString() : "";
    QCOMPARE(got, current);
    QCOMPARE(child<QLineEdit>(f.host.palette, "leFilter")->text(), filter);
  }

  // After an edit the mode removes the model under its old category, adds it anew and selects it.
  void changedModelMovesAndIsSelected() {
    Fixture f;
    // The old name and category say what to remove, the last argument what to add. Here both name
    // and category change, so the row moves from Action to Condition.
    f.host.change("MoveBase", NodeType::Action, {"MoveRobot", NodeType::Condition, false, true});
    QVERIFY(!viewIndex(f.host.palette, "MoveBase").isValid());
    const QModelIndex index = treeOf(f.host.palette)->currentIndex();
    QCOMPARE(index.data().toString(), QString("MoveRobot"));
    QCOMPARE(index.parent().data().toString(), QString("Condition"));
    // The slash in the pattern leaves out the category row "Condition" itself and keeps its two
    // models.
    QCOMPARE(visibleRows(f.host.palette).filter("Condition/"),
             (QStringList{"Condition/IsBatteryOk", "Condition/MoveRobot"}));
  }
};

KX_TEST(NodeModelsWidgetTest)
#include "tst_node_models_widget.moc"
